// The commands that start, drive and close SSH sessions and run remote commands on them.
#include <optional>
#include <string>
#include <utility>

#include "main/app_state.hpp"
#include "main/dispatcher.hpp"
#include "main/session_frame.hpp"
#include "ssh_client/connection.hpp"
#include "ssh_client/exec.hpp"
#include "ssh_client/known_hosts.hpp"
#include "ssh_client/terminal.hpp"
#include "profile_manager/profiles.hpp"

namespace quorlex::main {

namespace {

// Every connection goes to port 22: a profile's stored port is kept but never used.
constexpr std::uint16_t ssh_port = 22;

Result<ssh_client::HostKeyCheck> host_key_check(const platform::AppHandle& app) {
  auto dir = TRY(app.app_data_dir());
  return ssh_client::known_hosts_check(dir / ssh_client::known_hosts_file_name);
}

// Opens both connections, and only then stores them under the id and starts the reader:
// a failed exec connection leaves whatever the id had before untouched.
Result<json::Value> start_session(const Invocation& in, const std::string& session_id,
                                  const ssh_client::ConnectRequest& request) {
  auto check = TRY(host_key_check(*in.app));
  auto shell = TRY(ssh_client::connect_shell(request, check));
  auto exec = TRY(ssh_client::connect_exec(request, check));
  std::string fingerprint = shell.fingerprint.value_or("");
  const std::uint64_t shell_serial = shell.serial;

  auto shell_slot = get_or_create_shell_slot(*in.state, session_id);
  std::optional<ssh_client::ShellSession> old_shell;
  {
    std::lock_guard lock(shell_slot->mutex);
    old_shell = std::exchange(shell_slot->connection, std::move(shell));
  }
  old_shell.reset();

  auto exec_slot = get_or_create_exec_slot(*in.state, session_id);
  std::optional<ssh_client::SshClient> old_exec;
  {
    std::lock_guard lock(exec_slot->mutex);
    old_exec = std::exchange(exec_slot->connection, std::move(exec));
  }
  old_exec.reset();

  // The reader of an earlier start on this id ends at its next cycle: it finds another shell.
  ssh_client::start_terminal_reader(session_id, std::move(shell_slot), in.app, shell_serial);
  return json::Value(std::move(fingerprint));
}

// The stored profile's host, user, key file and stored password.
Result<ssh_client::ConnectRequest> profile_connect_request(const platform::AppHandle& app, std::string_view profile_id) {
  auto path = TRY(profile_manager::profiles_path(app));
  auto profile = TRY(profile_manager::find_profile(path, profile_id));
  auto password = profile_manager::stored_password(profile.id);
  if (!password && !profile.private_key_path) return fail("Password not found and no private key provided");
  return ssh_client::ConnectRequest{std::move(profile.ip), ssh_port, std::move(profile.user), std::move(password),
                             std::move(profile.private_key_path)};
}

void close_ssh_session(AppState& state, std::string_view session_id) {
  auto shell_slot = find_shell_slot(state, session_id);
  remove_shell_slot(state, session_id);
  if (shell_slot) {
    std::optional<ssh_client::ShellSession> taken;
    {
      std::lock_guard lock((*shell_slot)->mutex);
      taken = std::exchange((*shell_slot)->connection, std::nullopt);
    }
  }
  remove_exec_slot(state, session_id);
}

}  // namespace

void register_ssh_commands(CommandTable& table) {
  table.add("start_ssh_session", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    auto ip = TRY(decode_text_arg(in.arg("ip")));
    auto user = TRY(decode_text_arg(in.arg("user")));
    auto password = TRY(decode_optional_text_arg(in.arg("password")));
    auto private_key = TRY(decode_optional_text_arg(in.arg("privateKey")));
    return start_session(in, session_id,
                         ssh_client::ConnectRequest{std::move(ip), ssh_port, std::move(user), std::move(password),
                                             std::move(private_key)});
  });

  table.add("connect_to_profile", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto profile_id = TRY(decode_text_arg(in.arg("profileId")));
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    auto request = TRY(profile_connect_request(*in.app, profile_id));
    return start_session(in, session_id, request);
  });

  table.add("close_ssh_session", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    close_ssh_session(*in.state, session_id);
    return json::Value{};
  });

  table.add("send_ssh_input", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    auto input = TRY(decode_text_arg(in.arg("input")));
    auto slot = find_shell_slot(*in.state, session_id);
    if (!slot) return fail("No session found");
    std::lock_guard lock((*slot)->mutex);
    if (!(*slot)->connection) return fail("No active SSH session");
    TRY(ssh_client::write_input(*(*slot)->connection, input));
    return json::Value{};
  });

  table.add("resize_terminal", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    auto cols = TRY(decode_u32_arg(in.arg("cols")));
    auto rows = TRY(decode_u32_arg(in.arg("rows")));
    auto slot = find_shell_slot(*in.state, session_id);
    if (!slot) return json::Value{};
    std::lock_guard lock((*slot)->mutex);
    if (!(*slot)->connection) return json::Value{};
    TRY(ssh_client::resize_pty(*(*slot)->connection, cols, rows));
    return json::Value{};
  });

  table.add("exec_ssh_command", Route::task, session_command(ssh_client::exec_command, text_arg("command")));
  table.add("get_remote_user_info", Route::task, session_command([](ssh_client::SshClient& client) {
              return ssh_client::exec_command(client, "whoami; id; groups");
            }));
  table.add("upgrade_remote_access", Route::task,
            session_command(ssh_client::upgrade_access, text_arg("path"), text_arg("action")));
}

}  // namespace quorlex::main
