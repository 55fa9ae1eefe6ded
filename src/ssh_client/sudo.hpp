#pragma once
// Writes and uploads to places the SSH user may not write: the data goes to a private
// folder that mktemp makes on the host, and sudo copies or moves it into place. On the way to
// the target (its name and every folder of its path) root follows only links of root's, of
// the SSH user's or of the owner of the folder that holds them; another user's link is
// refused before anything is written, "<link> is a link of another user (<owner>): root does
// not follow it" (the owner's name, or the number of an id without one). Root's steps act
// only on what they checked (ssh_client/root_scripts): a name that changes under them ends
// the step before anything is written.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/app_handle.hpp"
#include "platform/result.hpp"
#include "ssh_client/connection.hpp"
#include "ssh_client/root_scripts.hpp"

namespace quorlex::ssh_client {

// Replaces the target's content as root so that a failure (a full disk) leaves the old
// content: in one rename on the host where it can, else in place with the old content
// kept aside and put back on failure. An existing target keeps its owner, mode and links.
// A refused sudo fails with its own text ("sudo: a password is required"). The private
// folder is removed on every road.
Result<void> write_sudo(SshClient& client, std::string_view target, std::span<const std::uint8_t> content);

// Uploads a local file or folder to the private folder, then, as root, moves it into a second
// private folder beside the target and from there onto the target by one rename, so that a
// failure on the way (a full disk, another mount) leaves the target as it was; a target whose
// folder takes no new folder is refused. An existing target keeps its owner, group and mode
// (a folder: its top folder's), and a link stays a link while the file it names takes the
// upload; a new path belongs to the SSH user, with the upload's modes.
// Every failure sends one "error" event: "Upload failed: " and the reason for the steps
// up to the upload (the private folder and the SFTP channel too), and a failed move fails
// with "Sudo move failed: " and the reason.
Result<void> upload_sudo(SshClient& client, platform::AppHandle& app, std::string_view local_path,
                         std::string_view remote_path);

// The command lines, with every path quoted.
std::string private_dir_line(std::string_view prefix);  // "mktemp -d -t <prefix>XXXXXXXXXX"
std::string remove_tree_line(std::string_view path);
// Runs `line`, then removes the private folder `dir` in the same channel, and exits with
// the line's status.
std::string then_remove_line(std::string_view line, std::string_view dir);

}  // namespace quorlex::ssh_client
