#include "ssh_client/sudo.hpp"

#include <optional>
#include <utility>

#include "ssh_client/exec.hpp"
#include "ssh_client/sftp.hpp"
#include "ssh_client/transfer.hpp"

namespace quorlex::ssh_client {

namespace {

constexpr std::string_view write_prefix = "quorlex_upload_";
constexpr std::string_view upload_prefix = "quorlex_sudo_";
// The one file or folder inside the private folder.
constexpr std::string_view item_name = "data";

// The private folder (mode 0700, a name nobody can guess) that holds the data until sudo
// takes it: no other local user can read it or plant a link in its place.
class PrivateDir {
 public:
  static Result<PrivateDir> make(SshClient& client, std::string_view prefix) {
    auto output = TRY(exec_checked(client, private_dir_line(prefix)));
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    if (output.empty() || output.front() != '/' || output.find('\n') != std::string::npos)
      return fail("mktemp named no folder: " + output);
    return PrivateDir(client, std::move(output));
  }
  PrivateDir(PrivateDir&& other) noexcept : client_(other.client_), path_(std::exchange(other.path_, std::nullopt)) {}
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  ~PrivateDir() { remove(); }

  const std::string& path() const { return *path_; }
  std::string item() const { return *path_ + "/" + std::string(item_name); }
  // The folder is gone already (a command line removed it).
  void forget() { path_.reset(); }
  // Removes the folder with what is left in it; the result is not looked at.
  void remove() {
    if (path_) (void)exec_command(*client_, remove_tree_line(*std::exchange(path_, std::nullopt)));
  }

 private:
  PrivateDir(SshClient& client, std::string path) : client_(&client), path_(std::move(path)) {}
  SshClient* client_;
  std::optional<std::string> path_;
};

}  // namespace

std::string private_dir_line(std::string_view prefix) {
  return "mktemp -d -t " + shell_quote(std::string(prefix) + "XXXXXXXXXX");
}

std::string sudo_replace_line(std::string_view file, std::string_view target) {
  // As root, with the paths as the script's arguments, never part of its text. A target
  // with one link gets a new file beside it (the file a link names) with the target's owner
  // and mode (a new target those of the copied file), put in place by one rename. Where that
  // road is closed (no new file in the folder, as in /proc/sys; a refused rename, as of a
  // bind-mounted file; other hard links), the old content is copied to the private folder
  // and the new one written into the target, which keeps its owner, mode and links; a
  // failed write puts the copy back. No copy, no write.
  static const std::string script = std::string(root_resolve_lines()) +
      "if [ -e \"$real\" ] && [ ! -f \"$real\" ]; then printf '%s\\n' \"Not a regular file: $2\" >&2; exit 1; fi\n"
      "case $real in */*) dir=${real%/*}/ ;; *) dir=./ ;; esac\n"
      "if [ ! -e \"$real\" ] || [ \"$(stat -c %h -- \"$real\")\" = 1 ]; then\n"
      "  if tmp=$(mktemp -p \"$dir\" -- .quorlex-save-XXXXXXXXXX 2>/dev/null); then\n"
      "    if [ -e \"$real\" ]; then from=$real; else from=$1; fi\n"
      "    if { cp -T -- \"$1\" \"$tmp\" && { [ \"$from\" = \"$1\" ] || chown --reference=\"$real\" -- \"$tmp\"; } &&\n"
      "         chmod --reference=\"$from\" -- \"$tmp\" && mv -f -T -- \"$tmp\" \"$real\"; } 2>/dev/null; then exit 0; fi\n"
      "    rm -f -- \"$tmp\"\n"
      "  fi\n"
      "fi\n"
      "if [ ! -e \"$real\" ]; then\n"
      "  if err=$(cat -- \"$1\" 2>&1 >\"$real\"); then exit 0; fi\n"
      "  rm -f -- \"$real\"; printf '%s\\n' \"$err\" >&2; exit 1\n"
      "fi\n"
      "if ! old=$(mktemp -p \"${1%/*}\" -- old.XXXXXXXXXX 2>&1) || ! err=$(cat -- \"$real\" 2>&1 >\"$old\"); then\n"
      "  printf '%s\\n' \"Not saved: the old content could not be kept: ${err:-$old}\" >&2; exit 1\n"
      "fi\n"
      "if err=$(cat -- \"$1\" 2>&1 >\"$real\"); then exit 0; fi\n"
      "if again=$(cat -- \"$old\" 2>&1 >\"$real\"); then printf '%s\\n' \"$err; the old content was put back\" >&2\n"
      "else printf '%s\\n' \"$err; the old content could not be put back: $again\" >&2; fi\n"
      "exit 1\n";
  return "sudo -n sh -c " + shell_quote(script) + " sh " + shell_quote(file) + " " + shell_quote(target);
}

std::string then_remove_line(std::string_view line, std::string_view dir) {
  static constexpr std::string_view script = "eval \"$1\"; status=$?; rm -rf -- \"$2\"; exit $status";
  return "sh -c " + shell_quote(script) + " sh " + shell_quote(line) + " " + shell_quote(dir);
}

std::string sudo_move_line(std::string_view item, std::string_view remote) {
  // As root, with the paths as the script's arguments. An existing target (the file a link
  // names, as the sudo save resolves it) gives the upload its owner, group and mode first, so
  // the file keeps what it is, and a link stays a link; a new path takes the upload as mv
  // leaves it. A path that leads through links is used as it was resolved, so that the links
  // that were looked at are the only ones followed. The upload first moves into a private
  // folder beside the target (a copy where it lies on another disk, or another mount of the
  // same one), so that the last step is one rename in the target's folder: mv onto the
  // target itself would, across mounts, remove it before its copy is whole. A step that fails refuses the move with its own text and leaves
  // the target as it was; the upload is removed as root then, since it may belong to the
  // target's owner by now.
  static const std::string script = std::string(root_resolve_lines()) +
      "if [ \"$hops\" -gt 0 ]; then to=$real; else to=$2; fi\n"
      "base=${to%\"${to##*[!/]}\"}\n"
      "case $base in */*) dir=${base%/*}/ ;; *) dir=./ ;; esac\n"
      "stage=$(mktemp -d -p \"$dir\" -- .quorlex-upload-XXXXXXXXXX) || { rm -rf -- \"$1\" 2>/dev/null; exit 1; }\n"
      "item=$stage/data\n"
      "if mv -T -- \"$1\" \"$item\" &&\n"
      "   { [ ! -e \"$real\" ] || { chown --reference=\"$real\" -- \"$item\" && chmod --reference=\"$real\" -- \"$item\"; }; } &&\n"
      "   mv -f -T -- \"$item\" \"$to\"; then\n"
      "  rmdir -- \"$stage\"\n"
      "  exit 0\n"
      "fi\n"
      "rm -rf -- \"$stage\" \"$1\" 2>/dev/null\n"
      "exit 1\n";
  return "sudo -n sh -c " + shell_quote(script) + " sh " + shell_quote(item) + " " + shell_quote(remote);
}

std::string remove_tree_line(std::string_view path) { return "rm -rf -- " + shell_quote(path); }

Result<void> write_sudo(SshClient& client, std::string_view target, std::span<const std::uint8_t> content) {
  TRY(check_remote_path(target));
  auto dir = TRY(PrivateDir::make(client, write_prefix));
  std::string file_path = dir.item();
  {
    // The channel is shut down before the copy runs.
    auto channel = TRY(SftpChannel::open(client));
    auto file = TRY(open_remote_file(channel, file_path, sftp_open_replace));
    TRY(write_remote(channel, file,
                     std::span<const char>(reinterpret_cast<const char*>(content.data()), content.size())));
    TRY(file.close());
  }
  // The private folder goes in the same channel: a host that allows one channel at a time
  // might refuse another for its removal.
  TRY(exec_checked(client, then_remove_line(sudo_replace_line(file_path, target), dir.path())));
  dir.forget();
  return {};
}

Result<void> upload_sudo(SshClient& client, platform::AppHandle& app, std::string_view local_path,
                         std::string_view remote_path) {
  std::string name = root_name_of(local_path);
  std::optional<PrivateDir> dir;
  // The steps before the move fail as the upload does, with its "error" event; the
  // channel is shut down before the move runs.
  auto uploaded = [&]() -> Result<void> {
    TRY(check_remote_path(remote_path));
    dir.emplace(TRY(PrivateDir::make(client, upload_prefix)));
    auto channel = TRY(SftpChannel::open(client));
    return local_path_is_dir(local_path) ? upload_dir(client, app, channel, local_path, dir->item(), name)
                                         : upload_file(app, channel, local_path, dir->item(), name, name);
  }();
  if (!uploaded) {
    emit_failure(app, name, "Upload failed: ", uploaded.error());
    return uploaded;
  }
  auto moved = exec_checked(client, then_remove_line(sudo_move_line(dir->item(), remote_path), dir->path()));
  if (moved) dir->forget();
  dir->remove();
  if (!moved) {
    emit_failure(app, name, "Sudo move failed: ", moved.error());
    return fail("Sudo move failed: " + moved.error());
  }
  TransferProgress done;
  done.root_name = name;
  done.filename = name;
  done.status = "finished";
  done.progress = 1.0;
  done.details = "Uploaded " + name + " (with sudo)";
  emit_progress(app, done);
  return {};
}

}  // namespace quorlex::ssh_client
