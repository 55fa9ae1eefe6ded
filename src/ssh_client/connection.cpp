#include "ssh_client/connection.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/fs.hpp"
#include "ssh_client/error.hpp"

namespace quorlex::ssh_client {

using namespace std::chrono_literals;

// libssh2 frees an SFTP handle only when it is closed, and a close waits for the host's
// answer: a connection whose host fell silent drops its handles unclosed. Every block that
// libssh2 takes for an exec session is kept on this list, so that what the session leaves
// behind when it is freed goes with it.
class SessionMemory {
 public:
  SessionMemory() { head_.prev = head_.next = &head_; }
  SessionMemory(const SessionMemory&) = delete;
  SessionMemory& operator=(const SessionMemory&) = delete;
  ~SessionMemory() {
    while (head_.next != &head_) {
      Block* block = head_.next;
      unlink(block);
      std::free(block);
    }
  }

  static void* allocate(std::size_t bytes, void** abstract) {
    auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + bytes));
    if (!block) return nullptr;
    of(abstract).link(block);
    return block + 1;
  }
  static void release(void* data, void** abstract) {
    if (!data) return;
    // The session's own block holds `*abstract`: it is read before the block goes.
    SessionMemory& memory = of(abstract);
    Block* block = static_cast<Block*>(data) - 1;
    memory.unlink(block);
    std::free(block);
  }
  static void* reallocate(void* data, std::size_t bytes, void** abstract) {
    if (!data) return allocate(bytes, abstract);
    SessionMemory& memory = of(abstract);
    Block* block = static_cast<Block*>(data) - 1;
    memory.unlink(block);
    auto* moved = static_cast<Block*>(std::realloc(block, sizeof(Block) + bytes));
    memory.link(moved ? moved : block);
    return moved ? moved + 1 : nullptr;
  }

 private:
  // Keeps the data behind it aligned as malloc's own.
  struct alignas(std::max_align_t) Block {
    Block* prev;
    Block* next;
  };

  static SessionMemory& of(void** abstract) { return *static_cast<SessionMemory*>(*abstract); }
  void link(Block* block) {
    block->prev = &head_;
    block->next = head_.next;
    head_.next->prev = block;
    head_.next = block;
  }
  static void unlink(Block* block) {
    block->prev->next = block->next;
    block->next->prev = block->prev;
  }

  Block head_;
};

namespace {

constexpr auto tcp_connect_timeout = 10s;
constexpr auto socket_io_timeout = 30s;

void init_libssh2_once() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

enum class Kind { shell, exec };

struct SessionGuard {
  LIBSSH2_SESSION* session = nullptr;
  ~SessionGuard() {
    if (session) libssh2_session_free(session);
  }
  LIBSSH2_SESSION* release() { return std::exchange(session, nullptr); }
};

Result<sockaddr_storage> resolve(const ConnectRequest& request, socklen_t& length) {
  sockaddr_storage address{};
  const std::string& host = request.host;
  // The resolver would see only the text before the NUL: another host than the one named.
  if (host.find('\0') != std::string::npos)
    return fail("DNS resolution failed for " + host + ": the host name contains a NUL character");
  // Numeric forms first: an IPv4 address, or an IPv6 address in square brackets.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(request.port);
    length = sizeof(sockaddr_in);
    return address;
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    std::string inner = host.substr(1, host.size() - 2);
    if (inet_pton(AF_INET6, inner.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(request.port);
      length = sizeof(sockaddr_in6);
      return address;
    }
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string port = std::to_string(request.port);
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    std::string cause = rc == EAI_SYSTEM ? platform::os_error_text(errno) : std::string(gai_strerror(rc));
    return fail("DNS resolution failed for " + host + ": " + cause);
  }
  if (!found) return fail("Could not resolve host: " + host);
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  length = found->ai_addrlen;
  freeaddrinfo(found);
  return address;
}

// A TCP connection bounded by the connect time-out; the error is the system's text.
Result<platform::unique_fd> tcp_connect(const sockaddr_storage& address, socklen_t length) {
  platform::unique_fd socket(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return fail(platform::os_error_text(errno));
  int flags = fcntl(socket.get(), F_GETFL);
  fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (errno != EINPROGRESS) return fail(platform::os_error_text(errno));
    pollfd waiter{socket.get(), POLLOUT, 0};
    int ready;
    do {
      ready = poll(&waiter, 1, static_cast<int>(std::chrono::milliseconds(tcp_connect_timeout).count()));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return fail(platform::os_error_text(errno));
    if (ready == 0) return fail(platform::os_error_text(ETIMEDOUT));
    int error = 0;
    socklen_t error_length = sizeof error;
    getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &error_length);
    if (error != 0) return fail(platform::os_error_text(error));
  }
  fcntl(socket.get(), F_SETFL, flags);
  timeval io_timeout{static_cast<time_t>(std::chrono::seconds(socket_io_timeout).count()), 0};
  setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &io_timeout, sizeof io_timeout);
  setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &io_timeout, sizeof io_timeout);
  return socket;
}

struct Opened {
  LIBSSH2_SESSION* session;
  platform::unique_fd socket;
  std::optional<std::string> fingerprint;
  std::unique_ptr<SessionMemory> memory;
};

// Address, TCP connection, handshake, host-key check and authentication.
Result<Opened> open_authenticated(const ConnectRequest& request, const HostKeyCheck& check, Kind kind) {
  init_libssh2_once();
  socklen_t length = 0;
  auto address = TRY(resolve(request, length));
  auto connected = tcp_connect(address, length);
  if (!connected) {
    if (kind == Kind::exec) return fail("Exec connection timed out or failed: " + connected.error());
    return fail("Connection to " + request.host + " timed out or failed: " + connected.error());
  }
  platform::unique_fd socket = std::move(*connected);

  // The exec connection's memory is kept track of, for the handles it may drop; the shell's
  // one channel is always freed before its session.
  std::unique_ptr<SessionMemory> memory;
  if (kind == Kind::exec) memory = std::make_unique<SessionMemory>();
  SessionGuard session{memory ? libssh2_session_init_ex(SessionMemory::allocate, SessionMemory::release,
                                                        SessionMemory::reallocate, memory.get())
                              : libssh2_session_init_ex(nullptr, nullptr, nullptr, nullptr)};
  if (!session.session)
    return fail("Failed to create SSH session: [Session(-2147483648)] no other error listed");
  // libssh2 waits on its socket itself and ignores the socket's time-outs: without a limit
  // of its own, a peer that falls silent holds every blocking call, the handshake first.
  libssh2_session_set_timeout(session.session,
                              static_cast<long>(std::chrono::milliseconds(socket_io_timeout).count()));
  int rc = libssh2_session_handshake(session.session, socket.get());
  if (rc != 0) return fail("SSH handshake failed: " + ssh_error_text(session.session, rc));

  std::size_t key_length = 0;
  int key_type = LIBSSH2_HOSTKEY_TYPE_UNKNOWN;
  const char* key = libssh2_session_hostkey(session.session, &key_length, &key_type);
  // Without a host key there is nothing to check the server against.
  if (!key || key_length == 0) return fail("The host " + request.host + " presented no host key");
  std::string_view blob(key, key_length);
  TRY(check(session.session, HostKey{request.host, request.port, key_type, blob}));
  std::optional<std::string> fingerprint;
  if (kind == Kind::shell) fingerprint = fingerprint_text(blob);

  const std::string& user = request.user;
  auto user_length = static_cast<unsigned>(user.size());
  bool done = false;
  // A key path holding a NUL would name another file: it counts as a refused key.
  if (request.key_path && request.key_path->find('\0') == std::string::npos) {
    done = libssh2_userauth_publickey_fromfile_ex(session.session, user.c_str(), user_length, nullptr,
                                                  request.key_path->c_str(), nullptr) == 0;
  }
  if (!done && request.password) {
    rc = libssh2_userauth_password_ex(session.session, user.c_str(), user_length, request.password->c_str(),
                                      static_cast<unsigned>(request.password->size()), nullptr);
    if (rc != 0) return fail("Authentication failed: " + ssh_error_text(session.session, rc));
    done = true;
  }
  if (!done || !libssh2_userauth_authenticated(session.session))
    return fail("Authentication failed: No valid method succeeded.");
  return Opened{session.release(), std::move(socket), std::move(fingerprint), std::move(memory)};
}

}  // namespace

std::string fingerprint_text(std::string_view blob) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(blob.size() * 3);
  for (unsigned char byte : blob) {
    if (!text.empty()) text += ':';
    text += digits[byte >> 4];
    text += digits[byte & 0xf];
  }
  return text;
}

Result<ShellSession> connect_shell(const ConnectRequest& request, const HostKeyCheck& check) {
  auto opened = TRY(open_authenticated(request, check, Kind::shell));
  static std::atomic<std::uint64_t> last_serial = 0;
  ShellSession shell;
  shell.serial = ++last_serial;
  shell.session = opened.session;
  shell.socket = std::move(opened.socket);
  shell.fingerprint = std::move(opened.fingerprint);
  shell.channel = libssh2_channel_open_ex(shell.session, "session", 7, LIBSSH2_CHANNEL_WINDOW_DEFAULT,
                                          LIBSSH2_CHANNEL_PACKET_DEFAULT, nullptr, 0);
  if (!shell.channel) return fail(last_ssh_error_text(shell.session));
  static constexpr std::string_view term = "xterm-256color";
  int rc = libssh2_channel_request_pty_ex(shell.channel, term.data(), term.size(), nullptr, 0, 80, 24, 0, 0);
  if (rc != 0) return fail(ssh_error_text(shell.session, rc));
  rc = libssh2_channel_process_startup(shell.channel, "shell", 5, nullptr, 0);
  if (rc != 0) return fail(ssh_error_text(shell.session, rc));
  libssh2_session_set_blocking(shell.session, 0);
  return shell;
}

Result<SshClient> connect_exec(const ConnectRequest& request, const HostKeyCheck& check) {
  auto opened = TRY(open_authenticated(request, check, Kind::exec));
  libssh2_session_set_blocking(opened.session, 1);
  return SshClient(opened.session, std::move(opened.socket), std::move(opened.memory));
}

ShellSession::ShellSession(ShellSession&& other) noexcept
    : session(std::exchange(other.session, nullptr)),
      channel(std::exchange(other.channel, nullptr)),
      fingerprint(std::move(other.fingerprint)),
      socket(std::move(other.socket)),
      serial(std::exchange(other.serial, 0)) {}

ShellSession& ShellSession::operator=(ShellSession&& other) noexcept {
  if (this != &other) {
    release();
    session = std::exchange(other.session, nullptr);
    channel = std::exchange(other.channel, nullptr);
    fingerprint = std::move(other.fingerprint);
    socket = std::move(other.socket);
    serial = std::exchange(other.serial, 0);
  }
  return *this;
}

ShellSession::~ShellSession() { release(); }

void ShellSession::release() noexcept {
  // A shell whose terminal or shell request was refused is still blocking, and its peer
  // never ends a channel that runs nothing: the close must not wait for it.
  if (session) libssh2_session_set_blocking(session, 0);
  if (channel) {
    // One attempt each: the session is non-blocking, and a step that would wait is skipped.
    libssh2_channel_send_eof(channel);
    libssh2_channel_wait_eof(channel);
    libssh2_channel_close(channel);
    libssh2_channel_wait_closed(channel);
    // A close still waiting for the peer would make the frees below answer "would block"
    // and keep their memory; with the socket shut they complete at once.
    if (socket) ::shutdown(socket.get(), SHUT_RDWR);
    libssh2_channel_free(channel);
    channel = nullptr;
  }
  if (session) {
    if (socket) ::shutdown(socket.get(), SHUT_RDWR);
    libssh2_session_free(session);
    session = nullptr;
  }
  socket.reset();
}

bool is_time_out(int code) { return code == LIBSSH2_ERROR_TIMEOUT || code == LIBSSH2_ERROR_SOCKET_TIMEOUT; }

SshClient::SshClient() = default;

SshClient::SshClient(LIBSSH2_SESSION* session, platform::unique_fd socket, std::unique_ptr<SessionMemory> memory)
    : memory_(std::move(memory)), session_(session), socket_(std::move(socket)) {}

SshClient::SshClient(SshClient&& other) noexcept
    : memory_(std::move(other.memory_)),
      session_(std::exchange(other.session_, nullptr)),
      socket_(std::move(other.socket_)),
      dead_(std::exchange(other.dead_, std::nullopt)) {}

SshClient& SshClient::operator=(SshClient&& other) noexcept {
  if (this != &other) {
    release();
    memory_ = std::move(other.memory_);
    session_ = std::exchange(other.session_, nullptr);
    socket_ = std::move(other.socket_);
    dead_ = std::exchange(other.dead_, std::nullopt);
  }
  return *this;
}

SshClient::~SshClient() { release(); }

bool SshClient::heard_since(std::chrono::steady_clock::time_point when) const {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (!socket_ || getsockopt(socket_.get(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
  auto last_data = std::chrono::steady_clock::now() - std::chrono::milliseconds(info.tcpi_last_data_recv);
  return last_data >= when;
}

void SshClient::mark_dead(std::string text) {
  if (dead_) return;
  dead_ = std::move(text);
  // Every libssh2 call still to come in this operation, clean-up included, now fails at
  // once instead of waiting on the host.
  if (socket_) ::shutdown(socket_.get(), SHUT_RDWR);
}

void SshClient::note_result(int code) {
  if (is_time_out(code)) mark_dead(ssh_error_text(session_, code));
}

Result<void> SshClient::check_alive() const {
  if (dead_) return fail(*dead_);
  return {};
}

void SshClient::release() noexcept {
  if (session_) {
    // A dead connection's dropped channels are closed here, on a shut socket: at once.
    libssh2_session_free(session_);
    session_ = nullptr;
  }
  memory_.reset();
  socket_.reset();
  dead_.reset();
}

}  // namespace quorlex::ssh_client
