#pragma once
// The terminal of a session: the reader thread that sends the shell's output to the page
// as "ssh-output:<id>" events, and the input and size that the page sends back.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/app_handle.hpp"
#include "platform/result.hpp"
#include "ssh_client/connection.hpp"

namespace quorlex::ssh_client {

using namespace std::chrono_literals;

inline constexpr auto reader_poll = 10ms;
inline constexpr std::size_t reader_chunk_bytes = 8192;
// How long input or a resize may wait in all for a shell that cannot take it yet.
inline constexpr auto shell_write_limit = 5s;
// How long a call may go on finishing a packet that libssh2 has begun to send; a connection
// whose socket has not taken it by then counts as dead and is shut.
inline constexpr auto shell_stall_limit = 30s;

// Runs `body` on the shell of the reader's slot under the slot's lock; false when the
// slot is empty (the session was closed) or holds another shell (the session was started
// again, with a reader of its own).
using ShellAccess = std::function<bool(const std::function<void(ShellSession&)>& body)>;

// The reader loop: one non-blocking read of at most 8192 bytes and its event under the
// slot's lock (a window adjustment the read began is sent whole first), then 10 ms of sleep
// without it; ends when the slot is empty or holds another shell, or a read fails.
void terminal_reader(std::shared_ptr<platform::AppHandle> app, std::string session_id, ShellAccess access);

// Starts `terminal_reader` on a detached thread that holds its own reference to the slot
// and reads the shell numbered `shell_serial` only.
template <class Slot>
void start_terminal_reader(std::string session_id, std::shared_ptr<Slot> slot,
                           std::shared_ptr<platform::AppHandle> app, std::uint64_t shell_serial);

// Writes every byte of `input` to the shell, waiting for the socket when the shell cannot
// take more yet, at most 5 s in all; a packet begun by then is still finished.
Result<void> write_input(ShellSession& shell, std::string_view input);

// One window-change request for cols by rows character cells.
Result<void> resize_pty(ShellSession& shell, std::uint32_t cols, std::uint32_t rows);

void start_reader_thread(std::shared_ptr<platform::AppHandle> app, std::string session_id, ShellAccess access);

template <class Slot>
void start_terminal_reader(std::string session_id, std::shared_ptr<Slot> slot,
                           std::shared_ptr<platform::AppHandle> app, std::uint64_t shell_serial) {
  start_reader_thread(std::move(app), std::move(session_id),
                      [slot = std::move(slot), shell_serial](const std::function<void(ShellSession&)>& body) {
                        std::lock_guard lock(slot->mutex);
                        if (!slot->connection || slot->connection->serial != shell_serial) return false;
                        body(*slot->connection);
                        return true;
                      });
}

}  // namespace quorlex::ssh_client
