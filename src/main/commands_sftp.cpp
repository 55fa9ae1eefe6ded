// The remote file commands and the transfer commands, each bound to a session id.
#include <sys/stat.h>

#include <mutex>
#include <string>

#include "main/app_state.hpp"
#include "main/dispatcher.hpp"
#include "main/session_frame.hpp"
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
  table.add("sftp_list", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    auto path = TRY(decode_text_arg(in.arg("path")));
    return with_exec_session(in, session_id, [&](ssh_client::SshClient& client) -> Result<json::Value> {
      auto entries = TRY(ssh_client::list_files(client, path));
      return platform::to_json(std::span<const platform::FileEntry>(entries));
    });
  });

  table.add("sftp_read", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    auto path = TRY(decode_text_arg(in.arg("path")));
    return with_exec_session(in, session_id,
                             [&](ssh_client::SshClient& client) { return answer_call(ssh_client::read_file(client, path)); });
  });

  table.add("sftp_write", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    auto path = TRY(decode_text_arg(in.arg("path")));
    auto content = TRY(decode_bytes_arg(in.arg("content")));
    return with_exec_session(
        in, session_id, [&](ssh_client::SshClient& client) { return answer_call(ssh_client::write_file(client, path, content)); });
  });

  table.add("sftp_write_sudo", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    auto path = TRY(decode_text_arg(in.arg("path")));
    auto content = TRY(decode_bytes_arg(in.arg("content")));
    return with_exec_session(
        in, session_id, [&](ssh_client::SshClient& client) { return answer_call(ssh_client::write_sudo(client, path, content)); });
  });

  table.add("sftp_create_file", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    auto path = TRY(decode_text_arg(in.arg("path")));
    return with_exec_session(in, session_id,
                             [&](ssh_client::SshClient& client) { return answer_call(ssh_client::create_file(client, path)); });
  });

  table.add("sftp_create_dir", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    auto path = TRY(decode_text_arg(in.arg("path")));
    return with_exec_session(in, session_id,
                             [&](ssh_client::SshClient& client) { return answer_call(ssh_client::create_dir(client, path)); });
  });

  table.add("sftp_rename", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    auto old_path = TRY(decode_text_arg(in.arg("oldPath")));
    auto new_path = TRY(decode_text_arg(in.arg("newPath")));
    return with_exec_session(in, session_id, [&](ssh_client::SshClient& client) {
      return answer_call(ssh_client::rename_path(client, old_path, new_path));
    });
  });

  table.add("sftp_delete", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    auto path = TRY(decode_text_arg(in.arg("path")));
    auto is_dir = TRY(decode_bool_arg(in.arg("isDir")));
    return with_exec_session(
        in, session_id, [&](ssh_client::SshClient& client) { return answer_call(ssh_client::delete_path(client, path, is_dir)); });
  });

  table.add("sftp_upload", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    auto local_path = TRY(decode_text_arg(in.arg("localPath")));
    auto remote_path = TRY(decode_text_arg(in.arg("remotePath")));
    return with_exec_session(in, session_id, [&](ssh_client::SshClient& client) {
      return answer_call(ssh_client::upload_path(client, *in.app, local_path, remote_path));
    });
  });

  table.add("sftp_upload_sudo", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    auto local_path = TRY(decode_text_arg(in.arg("localPath")));
    auto remote_path = TRY(decode_text_arg(in.arg("remotePath")));
    return with_exec_session(in, session_id, [&](ssh_client::SshClient& client) {
      return answer_call(ssh_client::upload_sudo(client, *in.app, local_path, remote_path));
    });
  });

  table.add("sftp_download", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    auto remote_path = TRY(decode_text_arg(in.arg("remotePath")));
    auto local_path = TRY(decode_text_arg(in.arg("localPath")));
    return with_exec_session(in, session_id, [&](ssh_client::SshClient& client) {
      return answer_call(ssh_client::download_path(client, *in.app, remote_path, local_path));
    });
  });

  table.add("check_path_exists", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_optional_text_arg(in.arg("sessionId")));
    auto mode = TRY(decode_text_arg(in.arg("mode")));
    auto path = TRY(decode_text_arg(in.arg("path")));
    if (mode == "local") return json::Value(local_path_exists(path));
    return json::Value(remote_path_exists(*in.state, session_id, path));
  });
}

}  // namespace quorlex::main
