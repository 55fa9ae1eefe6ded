#pragma once
// Everything root runs on the host, in one room: the command lines of the sudo save, upload,
// delete and "own", each a POSIX sh script run by "sudo -n sh -c" that takes every path as an
// argument, never as part of its text.
//
// Root acts only on what it checked. The script walks the path from "/" itself, entering each
// folder with "cd -P" and comparing the folder it landed in with the one it looked at (device
// and inode), and acts from that folder by the last name alone, so that no later step resolves
// the path again. On the way (the last name too where the file a link names is meant), root
// follows only links of root's, of the user sudo runs for and of the owner of the folder that
// holds them; another user's link is refused before anything is touched: "<link> is a link of
// another user (<owner>): root does not follow it". New content is made in a private folder of
// root's that the script makes beside the target and checks (root's, 0700, empty, held by the
// pinned folder), and renamed from there onto the target's name; a file is written in place
// through a second name of it made there. A name that changes under the walk ends the script
// before anything is written, removed or changed: "<path> changed while it was checked:
// nothing was done". Where neither a private folder nor a second name can be made, root acts
// on the name only in a folder where nobody but root may change names.
#include <string>
#include <string_view>

namespace quorlex::ssh_client {

// Puts the content of `file` (the SSH user's own) at `target`, which keeps its owner, mode and
// links: by one rename where the target has one name, else in place with the old content kept
// aside and put back on a failure.
std::string sudo_replace_line(std::string_view file, std::string_view target);
// Moves the uploaded `item` (a file or folder of the SSH user's) onto `remote` by one rename
// from the private folder; an existing target's owner, group and mode go to the upload first.
std::string sudo_move_line(std::string_view item, std::string_view remote);
// Removes the last name of `path` (never followed) from the folder that holds it.
std::string delete_sudo_line(std::string_view path, bool is_dir);
// Gives `path` (never a link at its last name) to the SSH user, "$USER:$USER".
std::string own_line(std::string_view path);

}  // namespace quorlex::ssh_client
