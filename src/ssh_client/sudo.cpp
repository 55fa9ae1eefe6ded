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

std::string then_remove_line(std::string_view line, std::string_view dir) {
  static constexpr std::string_view script = "eval \"$1\"; status=$?; rm -rf -- \"$2\"; exit $status";
  return "sh -c " + shell_quote(script) + " sh " + shell_quote(line) + " " + shell_quote(dir);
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
