#include "ssh_client/exec.hpp"

#include <memory>

#include "platform/fs.hpp"
#include "platform/utf8.hpp"
#include "ssh_client/error.hpp"

namespace quorlex::ssh_client {

namespace {

constexpr std::size_t read_chunk_bytes = 32768;

struct CommandOutput {
  std::string out;
  std::string err;
  int exit_status = 0;
  std::string exit_signal;  // the signal's name ("KILL") when the command was killed
};

std::string exit_signal_name(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel) {
  char* name = nullptr;
  std::size_t length = 0;
  if (libssh2_channel_get_exit_signal(channel, &name, &length, nullptr, nullptr, nullptr, nullptr) != 0 || !name)
    return {};
  std::string text(name, length);
  libssh2_free(session, name);
  return text;
}

struct ChannelGuard {
  LIBSSH2_CHANNEL* channel;
  ~ChannelGuard() {
    if (channel) libssh2_channel_free(channel);
  }
};

// Reads one stream of the channel to its end; the error is libssh2's message alone.
Result<void> read_stream(SshClient& client, LIBSSH2_CHANNEL* channel, int stream, std::string& into) {
  char buffer[read_chunk_bytes];
  for (;;) {
    ssize_t n = read_channel(client, channel, stream, buffer, sizeof buffer);
    if (n == 0) return {};
    if (n < 0) return fail(last_ssh_error_message(client.session()));
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

Result<CommandOutput> run_command(SshClient& client, std::string_view command, bool keep_stderr) {
  if (command.find('\0') != std::string_view::npos)
    return fail("The command line contains a NUL character and was not sent");
  LIBSSH2_SESSION* session = client.session();
  ChannelGuard guard{libssh2_channel_open_ex(session, "session", 7, LIBSSH2_CHANNEL_WINDOW_DEFAULT,
                                             LIBSSH2_CHANNEL_PACKET_DEFAULT, nullptr, 0)};
  if (!guard.channel) return fail(last_ssh_error_text(session));
  // Unread standard error would fill the channel's window and stall the command.
  if (!keep_stderr) libssh2_channel_handle_extended_data2(guard.channel, LIBSSH2_CHANNEL_EXTENDED_DATA_IGNORE);
  int rc = libssh2_channel_process_startup(guard.channel, "exec", 4, command.data(),
                                           static_cast<unsigned>(command.size()));
  if (rc != 0) return fail(ssh_error_text(session, rc));
  // A command that asks a question gets end of file instead of waiting for ever.
  libssh2_channel_send_eof(guard.channel);

  CommandOutput output;
  TRY(read_stream(client, guard.channel, 0, output.out));
  if (keep_stderr) TRY(read_stream(client, guard.channel, SSH_EXTENDED_DATA_STDERR, output.err));
  if (!platform::is_valid_utf8(output.out)) return fail("stream did not contain valid UTF-8");
  libssh2_channel_wait_closed(guard.channel);
  output.exit_status = libssh2_channel_get_exit_status(guard.channel);
  output.exit_signal = exit_signal_name(session, guard.channel);
  return output;
}

std::string trim(std::string text) {
  const char* blanks = " \t\r\n";
  auto end = text.find_last_not_of(blanks);
  if (end == std::string::npos) return {};
  text.erase(end + 1);
  text.erase(0, text.find_first_not_of(blanks));
  return text;
}

Result<void> refuse_nul(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail("The path contains a NUL character and was not sent");
  return {};
}

}  // namespace

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  quoted += '\'';
  return quoted;
}

Result<std::string> exec_command(SshClient& client, std::string_view command) {
  auto output = TRY(run_command(client, command, false));
  return std::move(output.out);
}

Result<std::string> exec_checked(SshClient& client, std::string_view command) {
  auto output = TRY(run_command(client, command, true));
  // A command killed by a signal has no exit status: libssh2 then reports 0.
  if (output.exit_status != 0 || !output.exit_signal.empty()) {
    std::string err = trim(platform::to_valid_utf8(output.err));
    if (!err.empty()) return fail(err);
    if (!output.exit_signal.empty()) return fail("killed by signal " + platform::to_valid_utf8(output.exit_signal));
    return fail("exit status " + std::to_string(output.exit_status));
  }
  return std::move(output.out);
}

Result<std::string> upgrade_access_line(std::string_view path, std::string_view action) {
  if (action == "exec") return "chmod +x -- " + shell_quote(path);
  if (action == "full") return "chmod 777 -- " + shell_quote(path);
  if (action == "own") return "sudo -n chown $USER:$USER -- " + shell_quote(path);
  if (action == "sudoer") return std::string("sudo -n usermod -aG sudo $USER || sudo -n usermod -aG wheel $USER");
  return fail("Invalid upgrade action");
}

std::string get_permissions_line(std::string_view path) { return "ls -ld -- " + shell_quote(path); }

std::string run_zip_line(std::string_view src, std::string_view dest) {
  return "zip -r " + shell_quote(dest) + " " + shell_quote(src);
}

std::string run_unzip_line(std::string_view src, std::string_view dest) {
  return "unzip " + shell_quote(src) + " -d " + shell_quote(dest);
}

std::string delete_sudo_line(std::string_view path, bool is_dir) {
  return std::string(is_dir ? "sudo -n rm -rf -- " : "sudo -n rm -f -- ") + shell_quote(path);
}

Result<std::string> upgrade_access(SshClient& client, std::string_view path, std::string_view action) {
  auto line = TRY(upgrade_access_line(path, action));
  if (action != "sudoer") TRY(refuse_nul(path));
  return exec_checked(client, line);
}

Result<std::string> get_permissions(SshClient& client, std::string_view path) {
  TRY(refuse_nul(path));
  return exec_checked(client, get_permissions_line(path));
}

Result<std::string> run_zip(SshClient& client, std::string_view src, std::string_view dest) {
  TRY(refuse_nul(src));
  TRY(refuse_nul(dest));
  return exec_checked(client, run_zip_line(src, dest));
}

Result<std::string> run_unzip(SshClient& client, std::string_view src, std::string_view dest) {
  TRY(refuse_nul(src));
  TRY(refuse_nul(dest));
  return exec_checked(client, run_unzip_line(src, dest));
}

Result<void> delete_sudo(SshClient& client, std::string_view path, bool is_dir) {
  TRY(refuse_nul(path));
  TRY(exec_checked(client, delete_sudo_line(path, is_dir)));
  return {};
}

}  // namespace quorlex::ssh_client
