#include "ssh_client/terminal.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/utf8.hpp"
#include "ssh_client/error.hpp"

namespace quorlex::ssh_client {

namespace {

using Clock = std::chrono::steady_clock;

// Whether libssh2 holds a packet it has begun to send. Until the rest is out, no other call
// may send: libssh2 refuses another packet (LIBSSH2_ERROR_BAD_USE), and the channel's next
// write would take the old packet's completion for its own bytes.
bool half_sent(const ShellSession& shell) {
  return (libssh2_session_block_directions(shell.session) & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0;
}

// Waits until the session's socket is ready in the direction libssh2 waits for (only for
// room to send while a packet is half sent), or until `until`.
void wait_for_socket(const ShellSession& shell, bool sending, Clock::time_point until) {
  auto now = Clock::now();
  if (now >= until) return;
  int directions = libssh2_session_block_directions(shell.session);
  short events = 0;
  if (sending) {
    events = POLLOUT;
  } else {
    if (directions & LIBSSH2_SESSION_BLOCK_INBOUND) events |= POLLIN;
    if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) events |= POLLOUT;
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
  if (events == 0 || !shell.socket) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 1)));
    return;
  }
  pollfd waiter{shell.socket.get(), events, 0};
  poll(&waiter, 1, static_cast<int>(left));
}

// Repeats a non-blocking libssh2 call while it answers "would block", waiting for the
// socket, until `deadline`; gives the last result. A packet the call has begun to send is
// finished even past the deadline, so that the slot is never let go with half a packet
// out; one still unfinished at the stall limit shuts the connection.
template <class Call>
long long repeat_while_blocked(const ShellSession& shell, Clock::time_point deadline, Call&& call) {
  const auto stall_deadline = Clock::now() + shell_stall_limit;
  for (;;) {
    long long rc = call();
    if (rc != LIBSSH2_ERROR_EAGAIN) return rc;
    const bool sending = half_sent(shell);
    const auto now = Clock::now();
    if (!sending && now >= deadline) return rc;
    if (sending && now >= stall_deadline) {
      // Every later call fails with the socket's error instead of sending out of turn.
      ::shutdown(shell.socket.get(), SHUT_RDWR);
      return rc;
    }
    wait_for_socket(shell, sending, sending ? stall_deadline : deadline);
  }
}

}  // namespace

void terminal_reader(std::shared_ptr<platform::AppHandle> app, std::string session_id, ShellAccess access) {
  const std::string output_event = "ssh-output:" + session_id;
  const std::string error_event = "ssh-error:" + session_id;
  std::vector<char> buffer(reader_chunk_bytes, 0);
  std::size_t carried = 0;  // bytes of an incomplete character at the front of the buffer
  bool running = true;
  while (running) {
    bool open = access([&](ShellSession& shell) {
      // A read may begin a window adjustment: it is finished before the slot is let go.
      auto n = static_cast<ssize_t>(repeat_while_blocked(shell, Clock::now(), [&] {
        return static_cast<long long>(
            libssh2_channel_read_ex(shell.channel, 0, buffer.data() + carried, buffer.size() - carried));
      }));
      if (n > 0) {
        std::string_view bytes(buffer.data(), carried + static_cast<std::size_t>(n));
        std::size_t tail = platform::incomplete_utf8_tail(bytes);
        std::string text = platform::to_valid_utf8(bytes.substr(0, bytes.size() - tail));
        std::memmove(buffer.data(), bytes.data() + bytes.size() - tail, tail);
        carried = tail;
        if (!text.empty()) (void)app->emit(output_event, json::Value(std::move(text)));
      } else if (n == 0) {
        // The shell has ended: what was held back will never be completed.
        if (carried > 0 && libssh2_channel_eof(shell.channel)) {
          (void)app->emit(output_event, json::Value(platform::to_valid_utf8({buffer.data(), carried})));
          carried = 0;
        }
      } else if (n != LIBSSH2_ERROR_EAGAIN) {
        (void)app->emit(error_event, json::Value(ssh_error_text(shell.session, static_cast<int>(n))));
        running = false;
      }
    });
    if (!open || !running) break;
    std::this_thread::sleep_for(reader_poll);
  }
}

void start_reader_thread(std::shared_ptr<platform::AppHandle> app, std::string session_id, ShellAccess access) {
  std::thread(terminal_reader, std::move(app), std::move(session_id), std::move(access)).detach();
}

Result<void> write_input(ShellSession& shell, std::string_view input) {
  const auto deadline = Clock::now() + shell_write_limit;
  std::size_t written = 0;
  while (written < input.size()) {
    // Past the limit no new packet is begun; the one begun before has been finished.
    if (written > 0 && Clock::now() >= deadline) return fail(ssh_error_text(shell.session, LIBSSH2_ERROR_EAGAIN));
    auto rc = repeat_while_blocked(shell, deadline, [&] {
      return static_cast<long long>(
          libssh2_channel_write_ex(shell.channel, 0, input.data() + written, input.size() - written));
    });
    if (rc == 0) return fail("failed to write whole buffer");
    if (rc < 0) return fail(ssh_error_text(shell.session, static_cast<int>(rc)));
    written += static_cast<std::size_t>(rc);
  }
  return {};
}

Result<void> resize_pty(ShellSession& shell, std::uint32_t cols, std::uint32_t rows) {
  const auto deadline = Clock::now() + shell_write_limit;
  auto rc = repeat_while_blocked(shell, deadline, [&] {
    return static_cast<long long>(
        libssh2_channel_request_pty_size_ex(shell.channel, static_cast<int>(cols), static_cast<int>(rows), 0, 0));
  });
  if (rc != 0) return fail(ssh_error_text(shell.session, static_cast<int>(rc)));
  return {};
}

}  // namespace quorlex::ssh_client
