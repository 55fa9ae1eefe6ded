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

  std::string item() const { return *path_ + "/" + std::string(item_name); }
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
  // As root: the copy goes to a new file beside the target (the file a link names), takes
  // the target's owner and mode (a new target those of the copied file), and one rename
  // puts it in place; any failure removes it and leaves the target as it was. The paths
  // are the script's arguments, never part of its text.
  static constexpr std::string_view script =
      "set -e\n"
      "if real=$(readlink -f -- \"$2\" && echo .); then real=${real%??}; else real=$2; fi\n"
      "if [ -e \"$real\" ] && [ ! -f \"$real\" ]; then printf '%s\\n' \"Not a regular file: $2\" >&2; exit 1; fi\n"
      "case $real in */*) dir=${real%/*}/ ;; *) dir=./ ;; esac\n"
      "tmp=$(mktemp -p \"$dir\" -- .quorlex-save-XXXXXXXXXX)\n"
      "trap 'rm -f -- \"$tmp\"' EXIT\n"
      "cp -T -- \"$1\" \"$tmp\"\n"
      "if [ -e \"$real\" ]; then from=$real; chown --reference=\"$real\" -- \"$tmp\"; else from=$1; fi\n"
      "chmod --reference=\"$from\" -- \"$tmp\"\n"
      "mv -f -T -- \"$tmp\" \"$real\"\n"
      "trap - EXIT\n";
  return "sudo -n sh -c " + shell_quote(script) + " sh " + shell_quote(file) + " " + shell_quote(target);
}

std::string sudo_move_line(std::string_view item, std::string_view remote) {
  return "sudo -n " + move_over_line(item, remote);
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
  TRY(exec_checked(client, sudo_replace_line(file_path, target)));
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
  auto moved = exec_checked(client, sudo_move_line(dir->item(), remote_path));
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
