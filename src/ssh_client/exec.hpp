#pragma once
// One-shot remote commands on the exec connection, and the fixed command lines that the
// native side builds around quoted paths.
#include <libssh2.h>

#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "ssh_client/connection.hpp"
#include "ssh_client/root_scripts.hpp"
#include "ssh_client/shell_quote.hpp"

namespace quorlex::ssh_client {

// While it lives, the blocking exec session answers "would block" instead of waiting.
class NonBlockingSession {
 public:
  explicit NonBlockingSession(LIBSSH2_SESSION* session) : session_(session) { libssh2_session_set_blocking(session, 0); }
  ~NonBlockingSession() { libssh2_session_set_blocking(session_, 1); }
  NonBlockingSession(const NonBlockingSession&) = delete;
  NonBlockingSession& operator=(const NonBlockingSession&) = delete;

 private:
  LIBSSH2_SESSION* session_;
};

// Waits until the socket is ready in the direction libssh2 waits for; false when the
// session's own time limit (none when 0) passed first.
bool wait_for_socket(LIBSSH2_SESSION* session, int socket);

// Runs the command line on a new channel (its input closed at once) and returns its
// standard output; the exit status and standard error are not examined.
Result<std::string> exec_command(SshClient& client, std::string_view command);

// The fixed command lines below fail when the command exits non-zero or is killed, with
// its standard error (its first 64 KiB, trimmed), else "exit status N" or "killed by
// signal NAME". sudo never asks: it runs as "sudo -n". `upgrade_access` changes nothing
// on a symbolic link (chmod and chown would change its target): it fails with
// "Not changed: <path> is a symbolic link". `delete_sudo` of a folder refuses what every
// folder delete refuses (`platform::check_folder_delete_path`) and names the path without
// its trailing slashes, so that a link goes itself and the folder it names stays. The sudo
// delete and "own" are root's scripts (ssh_client/root_scripts), which act only on what they
// checked; the others look at the item over SFTP first.
Result<std::string> upgrade_access(SshClient& client, std::string_view path, std::string_view action);
Result<std::string> get_permissions(SshClient& client, std::string_view path);
Result<std::string> run_zip(SshClient& client, std::string_view src, std::string_view dest);
Result<std::string> run_unzip(SshClient& client, std::string_view src, std::string_view dest);
Result<void> delete_sudo(SshClient& client, std::string_view path, bool is_dir);

// The exact line each helper sends (for `upgrade_access`, fails on an unknown action).
Result<std::string> upgrade_access_line(std::string_view path, std::string_view action);
std::string get_permissions_line(std::string_view path);
std::string run_zip_line(std::string_view src, std::string_view dest);
std::string run_unzip_line(std::string_view src, std::string_view dest);
// unzip reads the last part of its archive's name as a pattern when it holds *, ? or [:
// that part written so that it matches only itself.
std::string unzip_archive_pattern(std::string_view archive);

// Runs a command line and fails on a non-zero exit status as the fixed lines do.
Result<std::string> exec_checked(SshClient& client, std::string_view command);

// Runs a command line and tells whether it exited with status 0; fails only when the
// channel that carries it does.
Result<bool> exec_succeeded(SshClient& client, std::string_view command);

}  // namespace quorlex::ssh_client
