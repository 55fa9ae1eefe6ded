#include "ssh_client/exec.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "platform/fs.hpp"
#include "platform/utf8.hpp"
#include "ssh_client/error.hpp"
#include "ssh_client/sftp.hpp"

namespace quorlex::ssh_client {

namespace {

constexpr std::size_t read_chunk_bytes = 32768;
// Enough of a failing command's standard error for its message; the rest is read and dropped.
constexpr std::size_t kept_stderr_bytes = 64 * 1024;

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

// A dead connection's channel is left to the session, which frees it without waiting.
struct ChannelGuard {
  SshClient& client;
  LIBSSH2_CHANNEL* channel;
  ~ChannelGuard() {
    if (channel && !client.dead()) client.note_result(libssh2_channel_free(channel));
  }
};

}  // namespace

bool wait_for_socket(LIBSSH2_SESSION* session, int socket) {
  int directions = libssh2_session_block_directions(session);
  short events = 0;
  if (directions & LIBSSH2_SESSION_BLOCK_INBOUND) events |= POLLIN;
  if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) events |= POLLOUT;
  if (events == 0) events = POLLIN;
  long limit_ms = libssh2_session_get_timeout(session);
  pollfd waiter{socket, events, 0};
  int ready;
  do {
    ready = poll(&waiter, 1, limit_ms > 0 ? static_cast<int>(limit_ms) : -1);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

namespace {

// Reads standard output to its end and, when asked, standard error beside it, keeping
// the first `kept_stderr_bytes` of it and reading the rest only to let the command go on.
// Errors are libssh2's message alone.
Result<void> read_streams(SshClient& client, LIBSSH2_CHANNEL* channel, bool keep_stderr, CommandOutput& output) {
  LIBSSH2_SESSION* session = client.session();
  NonBlockingSession non_blocking(session);
  std::vector<char> buffer(read_chunk_bytes);
  bool out_open = true;
  bool err_open = keep_stderr;
  std::optional<std::chrono::steady_clock::time_point> asked;
  while (out_open || err_open) {
    bool progressed = false;
    for (int stream : {0, SSH_EXTENDED_DATA_STDERR}) {
      bool& open = stream == 0 ? out_open : err_open;
      if (!open) continue;
      ssize_t n = libssh2_channel_read_ex(channel, stream, buffer.data(), buffer.size());
      if (n == LIBSSH2_ERROR_EAGAIN) continue;
      if (n < 0) return fail(last_ssh_error_message(session));
      if (n == 0) {
        open = false;
        continue;
      }
      progressed = true;
      auto count = static_cast<std::size_t>(n);
      if (stream == 0) output.out.append(buffer.data(), count);
      else output.err.append(buffer.data(), std::min(count, kept_stderr_bytes - output.err.size()));
    }
    if (progressed || !(out_open || err_open) || wait_for_socket(session, client.socket_fd())) continue;
    // A whole period without a byte. A command may rightly stay silent longer than the
    // limit, so the host is asked for an answer (a keep-alive that wants a reply) and the
    // read goes on; it ends only when the host, too, stayed silent for a whole period.
    if (asked && !client.heard_since(*asked)) {
      client.mark_dead("Timed out waiting on socket");
      return fail("Timed out waiting on socket");
    }
    // The kernel keeps the time of the last arrival in clock ticks: a loopback answer can
    // seem to come a few milliseconds before the question.
    asked = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    libssh2_keepalive_config(session, 1, 1);
    int next = 0;
    int rc = libssh2_keepalive_send(session, &next);
    if (rc != 0 && rc != LIBSSH2_ERROR_EAGAIN) return fail(last_ssh_error_message(session));
  }
  return {};
}

Result<CommandOutput> run_command(SshClient& client, std::string_view command, bool keep_stderr) {
  if (command.find('\0') != std::string_view::npos)
    return fail("The command line contains a NUL character and was not sent");
  TRY(client.check_alive());
  LIBSSH2_SESSION* session = client.session();
  ChannelGuard guard{client, open_channel(session, [&] {
                       return libssh2_channel_open_ex(session, "session", 7, LIBSSH2_CHANNEL_WINDOW_DEFAULT,
                                                      LIBSSH2_CHANNEL_PACKET_DEFAULT, nullptr, 0);
                     })};
  if (!guard.channel) {
    client.note_result(libssh2_session_last_errno(session));
    return fail(last_ssh_error_text(session));
  }
  // Unread standard error would fill the channel's window and stall the command.
  if (!keep_stderr) libssh2_channel_handle_extended_data2(guard.channel, LIBSSH2_CHANNEL_EXTENDED_DATA_IGNORE);
  int rc = libssh2_channel_process_startup(guard.channel, "exec", 4, command.data(),
                                           static_cast<unsigned>(command.size()));
  if (rc != 0) {
    client.note_result(rc);
    return fail(ssh_error_text(session, rc));
  }
  // A command that asks a question gets end of file instead of waiting for ever.
  libssh2_channel_send_eof(guard.channel);

  CommandOutput output;
  TRY(read_streams(client, guard.channel, keep_stderr, output));
  if (!platform::is_valid_utf8(output.out)) return fail("stream did not contain valid UTF-8");
  client.note_result(libssh2_channel_wait_closed(guard.channel));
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

// chmod and chown act on what a symbolic link points to: a change meant for the listed
// link would land on its target, a file the user may never have meant to open up. The
// item itself is looked at without following it (a trailing "/" would follow it too). Where
// root looks again (`root_looks_too`, root's "own" walks the path itself), an item the SSH
// user cannot look at is left to root.
Result<void> refuse_link(SshClient& client, std::string_view path, bool root_looks_too) {
  std::string_view item = path;
  while (item.size() > 1 && item.back() == '/') item.remove_suffix(1);
  auto channel = TRY(SftpChannel::open(client));
  LIBSSH2_SFTP_ATTRIBUTES attributes{};
  int rc = libssh2_sftp_stat_ex(channel.sftp(), item.data(), static_cast<unsigned>(item.size()), LIBSSH2_SFTP_LSTAT,
                                &attributes);
  if (rc != 0) return root_looks_too ? Result<void>{} : fail(channel.error_text(rc));
  if (attributes_are_link(attributes)) return fail("Not changed: " + std::string(path) + " is a symbolic link");
  return {};
}

}  // namespace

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

Result<bool> exec_succeeded(SshClient& client, std::string_view command) {
  auto output = TRY(run_command(client, command, false));
  return output.exit_status == 0 && output.exit_signal.empty();
}

Result<std::string> upgrade_access_line(std::string_view path, std::string_view action) {
  if (action == "exec") return "chmod +x -- " + shell_quote(path);
  if (action == "full") return "chmod 777 -- " + shell_quote(path);
  if (action == "own") return own_line(path);
  if (action == "sudoer") return std::string("sudo -n usermod -aG sudo $USER || sudo -n usermod -aG wheel $USER");
  return fail("Invalid upgrade action");
}

std::string get_permissions_line(std::string_view path) { return "ls -ld -- " + shell_quote(path); }

std::string run_zip_line(std::string_view src, std::string_view dest) {
  return "zip -r " + shell_quote(dest) + " " + shell_quote(src);
}

std::string unzip_archive_pattern(std::string_view archive) {
  auto slash = archive.rfind('/');
  std::size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view name = archive.substr(name_at);
  // Without a wildcard, unzip opens the name as it is, backslashes included.
  if (name.find_first_of("*?[") == std::string_view::npos) return std::string(archive);
  std::string pattern(archive.substr(0, name_at));
  for (char c : name) {
    switch (c) {
      case '[': pattern += "[[]"; break;
      case '*': pattern += "[*]"; break;
      case '?': pattern += "[?]"; break;
      case '\\': pattern += "\\\\"; break;
      default: pattern += c;
    }
  }
  return pattern;
}

std::string run_unzip_line(std::string_view src, std::string_view dest) {
  return "unzip " + shell_quote(unzip_archive_pattern(src)) + " -d " + shell_quote(dest);
}

Result<std::string> upgrade_access(SshClient& client, std::string_view path, std::string_view action) {
  auto line = TRY(upgrade_access_line(path, action));
  if (action != "sudoer") {
    TRY(refuse_nul(path));
    TRY(refuse_link(client, path, action == "own"));
  }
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
  std::string_view named = path;
  if (is_dir) {
    // As the plain delete: rm follows a trailing slash through a link and would empty the
    // folder it names, so the link is named without it and goes alone.
    TRY(platform::check_folder_delete_path(path));
    named = platform::without_trailing_slashes(path);
  }
  TRY(exec_checked(client, delete_sudo_line(named, is_dir)));
  return {};
}

}  // namespace quorlex::ssh_client
