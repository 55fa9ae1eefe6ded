#include "ssh_client/root_scripts.hpp"

#include "ssh_client/shell_quote.hpp"

namespace quorlex::ssh_client {

namespace {

// The script's state and its messages. $2 is always the path as given; a tool's message names
// what it was given relative to the folder it runs in ("./data", "../<name>"), and `tell`
// writes those names as the paths they stand for.
constexpr std::string_view prologue = R"sh(trap drop EXIT
trap 'exit 1' HUP INT TERM
given=$2 verdict= follow= lenient= priv= priv_id= inside=
say() { printf '%s\n' "$1" >&2; }
stop() { say "$1"; exit 1; }
changed() { stop "$1 changed while it was checked: nothing was done"; }
swap() {
  s= r=$1
  while :; do
    case $r in *"$2"*) ;; *) break ;; esac
    s=$s${r%%"$2"*}$3
    r=${r#*"$2"}
  done
  s=$s$r
}
tell() {
  base=${at%/}/ s=$1 here=$at
  if [ -n "$inside" ]; then swap "$s" "'../" "'$base"; here=$base$priv; fi
  swap "$s" "'./" "'${here%/}/"
  swap "$s" "'.'" "'$here'"
  say "$s"
}
)sh";

// `look NAME`: the pinned folder, checked to be the one entered, and NAME in it, not followed,
// in one stat: its kind (none, dir, file, link, other), id (device:inode), uid, gid, raw mode,
// links and permission bits. `shared`: other users may rename names in the pinned folder (group
// or other write, no sticky bit). `by_name_only`: refuses unless nobody but root may change
// names there.
constexpr std::string_view looking = R"sh(look() {
  set -- $(stat -c '%d:%i %f %u %h %g %a' -- . "./$1" 2>/dev/null)
  [ "$pin" = - ] || [ "${1-}" = "$pin" ] || changed "$at"
  pin=$1 dir_mode=$2 dir_uid=$3 kind=none
  [ $# -ge 12 ] || return 0
  id=$7 mode=$8 uid=$9 links=${10} gid=${11} perm=${12}
  case $((0x$mode & 0xF000)) in 16384) kind=dir ;; 32768) kind=file ;; 40960) kind=link ;; *) kind=other ;; esac
}
shared() { [ $((0x$dir_mode & 0x12)) -ne 0 ] && [ $((0x$dir_mode & 0x200)) -eq 0 ]; }
by_name_only() {
  [ "$dir_uid" = 0 ] && [ $((0x$dir_mode & 0x12)) -eq 0 ] ||
    stop "$verdict$1 can only be $2 by its name, and other users may change names in $at"
}
)sh";

// The private folder: made by mktemp in the pinned folder, entered, and taken only when it is
// root's, 0700 (2700 where the folder hands its group down), empty and held by the pinned
// folder; anything else is a name that changed. `drop` empties it, goes back to the pinned
// folder and removes it by the id it was checked by, on every road (the EXIT trap). A step that
// fails in it ends in `fail_with`, which tells a folder taken away (no longer `held`) as a
// change. `second NAME`: a second name, ./data, of NAME in the pinned folder, checked to be the
// file looked at; false where none can be made (another mount, a file system without hard
// links).
constexpr std::string_view private_folder = R"sh(empty() {
  for e in * .[!.]* ..?*; do
    if [ -e "$e" ] || [ -L "$e" ]; then return 1; fi
  done
}
private() {
  made=$(mktemp -d -- "./$1" 2>&1) || return 1
  priv=${made#./}
  p=${at%/}/$priv
  cd -P -- "./$priv" 2>/dev/null || { priv=; changed "$p"; }
  inside=1
  set -- $(stat -c '%d:%i %u %a' -- . ..)
  want=700
  [ $((0x$dir_mode & 0x400)) -eq 0 ] || want=2700
  if [ "$2" = 0 ] && [ "$3" = "$want" ] && [ "$4" = "$pin" ] && empty; then priv_id=$1; return 0; fi
  priv= inside=
  changed "$p"
}
drop() {
  [ -n "$priv" ] || return 0
  if [ -e ./data ] || [ -L ./data ]; then rm -rf -- ./data 2>/dev/null; fi
  if held; then cd -P .. && rmdir -- "./$priv" 2>/dev/null
  else cd -P .. && find . -mindepth 1 -maxdepth 1 -inum "${priv_id#*:}" -user 0 -type d -exec rmdir -- {} \; 2>/dev/null
  fi
  priv= priv_id= inside=
}
held() { [ . -ef "../$priv" ]; }
fail_with() {
  [ -z "$inside" ] || held || changed "$target"
  tell "$1"
  exit 1
}
second() {
  if ! { ln -P -- "../$1" ./data || ln -- "../$1" ./data; } 2>/dev/null; then
    { [ -e "../$1" ] || [ -L "../$1" ]; } && held || changed "${at%/}/$1"
    return 1
  fi
  set -- "${at%/}/$1" $(stat -c '%d:%i %f' -- ./data)
  [ "$2" = "$id" ] && [ $((0x$3 & 0xF000)) -eq $((0x$mode & 0xF000)) ] || changed "$1"
}
)sh";

// The walk from "/": `hop` follows a link by the rule (its owner and text read from a second
// name of it where others may rename names in its folder, so that the link checked is the link
// read), `enter` goes into a folder of the pinned one, `up` to the folder it came from, each
// checked by the next look. It ends in the folder that holds the last name (`name`, empty when
// the path names that folder itself); a link at the last name is followed only with `follow`.
// A chain that does not reach its end fails before anything is made, except for a delete
// (`lenient`), which then has nothing to remove.
constexpr std::string_view walking = R"sh(hop() {
  link=${at%/}/$1
  if [ "$uid" != 0 ] && [ "$uid" != "${SUDO_UID-}" ] && [ "$uid" != "$dir_uid" ]; then
    who=$(getent passwd "$uid" | cut -d: -f1)
    stop "$link is a link of another user (${who:-$uid}): root does not follow it"
  fi
  hops=$((hops + 1))
  [ "$hops" -le 40 ] || stop "$given: Too many levels of symbolic links"
  if shared; then
    private .quorlex-link-XXXXXXXXXX && second "$1" ||
      stop "$verdict$link can only be read by its name, and other users may change names in $at"
    aim=$(readlink -- ./data && echo .) || changed "$link"
    drop
  else
    aim=$(readlink -- "./$1" && echo .) || changed "$link"
  fi
  aim=${aim%??}
  case $aim in /*) cd / || exit 1; at=/ pin=- ids= ;; esac
  rest=$aim${rest:+/$rest}
}
enter() {
  cd -P -- "./$1" 2>/dev/null || changed "${at%/}/$1"
  ids="$ids $pin"
  pin=$id at=${at%/}/$1
}
up() {
  [ -n "$ids" ] || return 0
  cd -P .. || changed "$at"
  pin=${ids##* } ids=${ids% *} at=${at%/*}
  at=${at:-/}
}
walk() {
  case $given in
    /*) rest=$given ;;
    '') stop ": No such file or directory" ;;
    *) rest=$(pwd -P && echo .) && rest=${rest%??}/$given || exit 1 ;;
  esac
  cd / || exit 1
  at=/ pin=- ids= hops=0
  while :; do
    rest=${rest#"${rest%%[!/]*}"}
    if [ -z "$rest" ]; then name=; look .; return 0; fi
    part=${rest%%/*}
    rest=${rest#"$part"}
    rest=${rest#"${rest%%[!/]*}"}
    case $part in
      .) continue ;;
      ..) up; continue ;;
    esac
    look "$part"
    if [ "$kind" = link ] && { [ -n "$rest" ] || [ -n "$follow" ]; }; then hop "$part"; continue; fi
    if [ -z "$rest" ]; then name=$part; return 0; fi
    case $kind in
      dir) enter "$part" ;;
      none) [ -z "$lenient" ] || exit 0; stop "$given: No such file or directory" ;;
      *) [ -z "$lenient" ] || exit 0; stop "$given: Not a directory" ;;
    esac
  done
}
)sh";

std::string root_script(std::string_view body) {
  return std::string(prologue) + std::string(looking) + std::string(private_folder) + std::string(walking) +
         std::string(body);
}

// `first` stands in the line as it is (quoted by the caller where it is a path).
std::string root_line(const std::string& script, std::string_view first, std::string_view path) {
  return "sudo -n sh -c " + shell_quote(script) + " sh " + std::string(first) + " " + shell_quote(path);
}

// The save, $1 the new content: a new target is made in the private folder with the mode of
// $1; a target of one name gets a new file there with its owner and mode, renamed onto it;
// where that road is closed (no new file in the folder, as in /proc/sys; a refused rename, as of
// a bind-mounted file; other hard links), the old content is kept beside $1 and the new one
// written through a second name of the target, and a failed write puts the old content back.
constexpr std::string_view save_body = R"sh(src=$1 verdict='Not saved: ' follow=1
walk
if [ -z "$name" ] || { [ "$kind" != none ] && [ "$kind" != file ]; }; then stop "Not a regular file: $given"; fi
target=${at%/}/$name
private .quorlex-save-XXXXXXXXXX || priv=
if [ "$kind" = none ]; then
  if [ -n "$priv" ]; then
    if err=$(cat -- "$src" 2>&1 >./data) && err=$(chmod --reference="$src" -- ./data 2>&1) &&
      err=$(mv -f -T -- ./data "../$name" 2>&1); then exit 0; fi
    fail_with "$err"
  fi
  by_name_only "$target" written
  if err=$(cat -- "$src" 2>&1 >"./$name"); then exit 0; fi
  rm -f -- "./$name"
  tell "$err"
  exit 1
fi
if [ -n "$priv" ] && [ "$links" = 1 ]; then
  if { install -o "$uid" -g "$gid" -m "00$perm" -- "$src" ./data && mv -f -T -- ./data "../$name"; } 2>/dev/null
  then exit 0; fi
  rm -f -- ./data
fi
if [ -n "$priv" ] && second "$name"; then file=./data
else
  drop
  by_name_only "$target" written
  file=./$name
fi
err=
if ! old=$(mktemp -p "${src%/*}" -- old.XXXXXXXXXX 2>&1) || ! err=$(cat -- "$file" 2>&1 >"$old"); then
  stop "Not saved: the old content could not be kept: ${err:-$old}"
fi
if err=$(cat -- "$src" 2>&1 >"$file"); then exit 0; fi
if again=$(cat -- "$old" 2>&1 >"$file"); then tell "$err; the old content was put back"
else tell "$err; the old content could not be put back: $again"; fi
exit 1
)sh";

// The upload, $1 the uploaded item: it moves into the private folder (a copy from another disk
// or mount), takes an existing target's owner, group and mode, and is renamed onto the target,
// so that a failure on the way leaves the target as it was; a folder that takes no private
// folder refuses the move (with mktemp's reason where nobody but root may change names there).
// The item is removed as root on a failure, since it may be the target owner's by then.
constexpr std::string_view upload_body = R"sh(src=$1 follow=1
walk
[ -n "$name" ] || stop "$given: Is a directory"
target=${at%/}/$name
if ! private .quorlex-upload-XXXXXXXXXX; then
  rm -rf -- "$src" 2>/dev/null
  by_name_only "$target" written
  tell "$made"
  exit 1
fi
if err=$(mv -T -- "$src" ./data 2>&1) &&
  { [ "$kind" = none ] || err=$(chown -h -- "$uid:$gid" ./data 2>&1 && chmod -- "00$perm" ./data 2>&1); } &&
  err=$(mv -f -T -- ./data "../$name" 2>&1); then exit 0; fi
rm -rf -- "$src" 2>/dev/null
fail_with "$err"
)sh";

// The delete, $1 "-rf" or "-f": rm of the last name from the folder that holds it. As rm -f
// would, a path that leads nowhere has nothing to remove.
constexpr std::string_view delete_body = R"sh(verdict='Not deleted: ' lenient=1
walk
[ -n "$name" ] || stop "rm: refusing to remove '.' or '..' directory: skipping '$given'"
case $given in
  */) if [ -d "./$name" ]; then stop "rm: cannot remove '$given': Is a directory"; fi; exit 0 ;;
esac
if err=$(rm "$1" -- "./$name" 2>&1); then exit 0; fi
tell "$err"
exit 1
)sh";

// "own", $1 the new owner: a folder is entered and checked, then chowned as "."; any other file
// through a second name of it; a link at the last name is refused.
constexpr std::string_view own_body = R"sh(verdict='Not changed: '
walk
target=${at%/}/$name
if [ -n "$name" ]; then
  case $kind in
    link) stop "Not changed: $given is a symbolic link" ;;
    none) stop "chown: cannot access '$given': No such file or directory" ;;
    dir) enter "$name"; name= ;;
  esac
fi
if [ -z "$name" ]; then
  look .
  if err=$(chown -- "$1" . 2>&1); then exit 0; fi
elif private .quorlex-own-XXXXXXXXXX && second "$name"; then
  if err=$(chown -h -- "$1" ./data 2>&1); then exit 0; fi
  fail_with "$err"
else
  drop
  by_name_only "$target" changed
  if err=$(chown -h -- "$1" "./$name" 2>&1); then exit 0; fi
fi
tell "$err"
exit 1
)sh";

}  // namespace

std::string sudo_replace_line(std::string_view file, std::string_view target) {
  static const std::string script = root_script(save_body);
  return root_line(script, shell_quote(file), target);
}

std::string sudo_move_line(std::string_view item, std::string_view remote) {
  static const std::string script = root_script(upload_body);
  return root_line(script, shell_quote(item), remote);
}

std::string delete_sudo_line(std::string_view path, bool is_dir) {
  static const std::string script = root_script(delete_body);
  return root_line(script, is_dir ? "-rf" : "-f", path);
}

std::string own_line(std::string_view path) {
  static const std::string script = root_script(own_body);
  // The login shell expands $USER to the SSH user's name before sudo runs.
  return root_line(script, "\"$USER:$USER\"", path);
}

}  // namespace quorlex::ssh_client
