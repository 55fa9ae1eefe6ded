#pragma once
// The one state object of the process: the two session tables and the local
// system-information reader. Every lock here is a plain mutex, and no path holds two of
// them at once: a table is locked for one lookup, insertion or removal only, and always
// released before the caller locks the slot it got.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/sysinfo.hpp"

namespace quorlex::ssh_client {
struct ShellSession;
class SshClient;
}  // namespace quorlex::ssh_client

namespace quorlex::main {

// The shared, lockable, optional connection that a table holds for one session id.
template <class Connection>
struct SessionSlot {
  std::mutex mutex;
  std::optional<Connection> connection;
};

template <class Connection>
using SlotRef = std::shared_ptr<SessionSlot<Connection>>;

// String hashing with a per-table random seed.
struct SeededHash {
  std::size_t seed;
  std::size_t operator()(std::string_view s) const noexcept;
};

template <class Connection>
struct SessionTable {
  SessionTable();
  std::mutex mutex;
  std::unordered_map<std::string, SlotRef<Connection>, SeededHash> map;
};

struct SystemInfoGuard {
  std::mutex mutex;
  platform::SystemInfo info;  // built with its first full reading
};

struct AppState {
  AppState();
  SessionTable<ssh_client::ShellSession> shell_sessions;
  SessionTable<ssh_client::SshClient> exec_sessions;
  SystemInfoGuard system_info;
};

std::optional<SlotRef<ssh_client::ShellSession>> find_shell_slot(AppState& state, std::string_view session_id);
std::optional<SlotRef<ssh_client::SshClient>> find_exec_slot(AppState& state, std::string_view session_id);
SlotRef<ssh_client::ShellSession> get_or_create_shell_slot(AppState& state, std::string_view session_id);
SlotRef<ssh_client::SshClient> get_or_create_exec_slot(AppState& state, std::string_view session_id);

// Removes the id from one table; the table's reference is dropped under the table lock.
void remove_shell_slot(AppState& state, std::string_view session_id);
void remove_exec_slot(AppState& state, std::string_view session_id);

}  // namespace quorlex::main
