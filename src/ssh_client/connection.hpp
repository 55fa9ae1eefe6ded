#pragma once
// The two connections of a session id: the interactive shell and the exec connection.
#include <libssh2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

namespace quorlex::ssh_client {

// Where and as whom to connect. The key file is tried first, then the password.
struct ConnectRequest {
  std::string host;
  std::uint16_t port = 22;
  std::string user;
  std::optional<std::string> password;
  std::optional<std::string> key_path;
};

// The host key that a server presented in the handshake.
struct HostKey {
  std::string_view host;  // the host text as the caller gave it
  std::uint16_t port = 22;
  int type = LIBSSH2_HOSTKEY_TYPE_UNKNOWN;  // LIBSSH2_HOSTKEY_TYPE_*
  std::string_view blob;  // SSH wire format
};

// Runs after the handshake and before authentication; an error refuses the connection.
using HostKeyCheck = std::function<Result<void>(LIBSSH2_SESSION*, const HostKey&)>;

// The interactive shell connection of one session id: the login shell on an
// "xterm-256color" pseudo-terminal, in non-blocking mode. Released (channel closed, the
// session freed, the socket closed) when destroyed.
struct ShellSession {
  LIBSSH2_SESSION* session = nullptr;
  LIBSSH2_CHANNEL* channel = nullptr;
  std::optional<std::string> fingerprint;  // the host key blob as "00:00:00:0b:..."
  platform::unique_fd socket;
  // Unique among the process's shell connections: tells a terminal reader whether its slot
  // still holds the shell it was started for.
  std::uint64_t serial = 0;

  ShellSession() = default;
  ShellSession(ShellSession&& other) noexcept;
  ShellSession& operator=(ShellSession&& other) noexcept;
  ShellSession(const ShellSession&) = delete;
  ShellSession& operator=(const ShellSession&) = delete;
  ~ShellSession();

 private:
  void release() noexcept;
};

// Whether a libssh2 result says that a wait on the host ran out of time.
bool is_time_out(int code);

// Every block that libssh2 takes for one session (defined in connection.cpp).
class SessionMemory;

// The exec connection of one session id: a blocking SSH session for one-shot commands
// and SFTP work. Released (session freed, socket closed) when destroyed.
class SshClient {
 public:
  SshClient();
  SshClient(LIBSSH2_SESSION* session, platform::unique_fd socket, std::unique_ptr<SessionMemory> memory);
  SshClient(SshClient&& other) noexcept;
  SshClient& operator=(SshClient&& other) noexcept;
  SshClient(const SshClient&) = delete;
  SshClient& operator=(const SshClient&) = delete;
  ~SshClient();

  LIBSSH2_SESSION* session() const { return session_; }
  // The connection's socket, for waiting on it while the session is briefly non-blocking.
  int socket_fd() const { return socket_.get(); }
  // Whether the host has sent any byte since `when`.
  bool heard_since(std::chrono::steady_clock::time_point when) const;

  // Once a wait on the host has timed out the connection is dead: libssh2 stopped in the
  // middle of an exchange, and every further wait on the silent host would take the whole
  // limit again. The first time-out's text is kept and the socket is shut, so that nothing
  // on the connection waits any more; its channels and handles are then dropped without a
  // word to the host and freed with the session. Only a new connection revives the id.
  void mark_dead(std::string text);
  // Marks the connection dead with the SSH error text of `code` when it is a time-out.
  void note_result(int code);
  bool dead() const { return dead_.has_value(); }
  // Fails at once, with the time-out's text, once the connection is dead.
  Result<void> check_alive() const;

 private:
  void release() noexcept;
  // Declared before the session: it outlives it, and frees what the session left behind.
  std::unique_ptr<SessionMemory> memory_;
  LIBSSH2_SESSION* session_ = nullptr;
  platform::unique_fd socket_;
  std::optional<std::string> dead_;
};


// Opens a channel on the exec connection with `open` (which gives null on failure). A host
// that caps the channels of a connection (sshd's MaxSessions) still counts a closed one
// until it has finished its turn after the close, so an open sent right behind a close
// may be refused; the refusal comes after that turn, and the open asked once more is taken.
template <class Open>
auto open_channel(LIBSSH2_SESSION* session, Open&& open) {
  auto opened = open();
  if (!opened && libssh2_session_last_errno(session) == LIBSSH2_ERROR_CHANNEL_FAILURE) opened = open();
  return opened;
}

Result<ShellSession> connect_shell(const ConnectRequest& request, const HostKeyCheck& check);
Result<SshClient> connect_exec(const ConnectRequest& request, const HostKeyCheck& check);

// Each byte as two lower-case hexadecimal digits, joined by ":".
std::string fingerprint_text(std::string_view blob);

}  // namespace quorlex::ssh_client
