// The remote file commands and the transfer commands, each bound to a session id.
#include <sys/stat.h>

#include <mutex>
#include <string>

#include "main/app_state.hpp"
#include "main/dispatcher.hpp"
#include "main/session_frame.hpp"
#include "ssh_client/exec.hpp"
#include "ssh_client/save.hpp"
#include "ssh_client/sftp.hpp"
#include "ssh_client/sudo.hpp"
#include "ssh_client/transfer.hpp"

namespace quorlex::main {

namespace {

// Whether the local file system can read the path's metadata, following links.
bool local_path_exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The remote branch of check_path_exists: every lookup failure is a plain false.
bool remote_path_exists(AppState& state, const std::optional<std::string>& session_id, const std::string& path) {
  if (!session_id) return false;
  auto slot = find_exec_slot(state, *session_id);
  if (!slot) return false;
  std::lock_guard lock((*slot)->mutex);
  if (!(*slot)->connection) return false;
  return ssh_client::path_exists(*(*slot)->connection, path);
}

}  // namespace

void register_sftp_commands(CommandTable& table) {
  table.add("sftp_list", Route::task, session_command(ssh_client::list_files, text_arg("path")));
  table.add("sftp_read", Route::task, session_command(ssh_client::read_file, text_arg("path")));
  table.add("sftp_write", Route::task, session_command(ssh_client::write_file, text_arg("path"), bytes_arg("content")));
  table.add("sftp_write_sudo", Route::task,
            session_command(ssh_client::write_sudo, text_arg("path"), bytes_arg("content")));
  table.add("sftp_create_file", Route::task, session_command(ssh_client::create_file, text_arg("path")));
  table.add("sftp_create_dir", Route::task, session_command(ssh_client::create_dir, text_arg("path")));
  table.add("sftp_rename", Route::task,
            session_command(ssh_client::rename_path, text_arg("oldPath"), text_arg("newPath")));
  table.add("sftp_delete", Route::task, session_command(ssh_client::delete_path, text_arg("path"), bool_arg("isDir")));
  table.add("sftp_delete_sudo", Route::task,
            session_command(ssh_client::delete_sudo, text_arg("path"), bool_arg("isDir")));
  table.add("sftp_get_permissions", Route::task, session_command(ssh_client::get_permissions, text_arg("path")));
  table.add("sftp_zip", Route::task, session_command(ssh_client::run_zip, text_arg("src"), text_arg("dest")));
  table.add("sftp_unzip", Route::task, session_command(ssh_client::run_unzip, text_arg("src"), text_arg("dest")));
  table.add("sftp_upload", Route::task,
            session_command(ssh_client::upload_path, text_arg("localPath"), text_arg("remotePath")));
  table.add("sftp_upload_sudo", Route::task,
            session_command(ssh_client::upload_sudo, text_arg("localPath"), text_arg("remotePath")));
  table.add("sftp_download", Route::task,
            session_command(ssh_client::download_path, text_arg("remotePath"), text_arg("localPath")));

  table.add("check_path_exists", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_optional_text_arg(in.arg("sessionId")));
    auto mode = TRY(decode_text_arg(in.arg("mode")));
    auto path = TRY(decode_text_arg(in.arg("path")));
    if (mode == "local") return json::Value(local_path_exists(path));
    return json::Value(remote_path_exists(*in.state, session_id, path));
  });
}

}  // namespace quorlex::main
