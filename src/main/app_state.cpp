#include "main/app_state.hpp"

#include <functional>
#include <random>

#include "ssh_client/connection.hpp"

namespace quorlex::main {

std::size_t SeededHash::operator()(std::string_view s) const noexcept {
  return std::hash<std::string_view>{}(s) ^ (seed + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

namespace {
std::size_t random_seed() {
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard lock(mutex);
  return static_cast<std::size_t>(engine());
}

template <class C>
std::optional<SlotRef<C>> find_slot(SessionTable<C>& table, std::string_view id) {
  std::lock_guard lock(table.mutex);
  if (table.map.empty()) return std::nullopt;
  auto it = table.map.find(std::string(id));
  if (it == table.map.end()) return std::nullopt;
  return it->second;
}

template <class C>
SlotRef<C> get_or_create_slot(SessionTable<C>& table, std::string_view id) {
  std::lock_guard lock(table.mutex);
  auto [it, inserted] = table.map.try_emplace(std::string(id));
  if (inserted) it->second = std::make_shared<SessionSlot<C>>();
  return it->second;
}

template <class C>
void remove_slot(SessionTable<C>& table, std::string_view id) {
  std::lock_guard lock(table.mutex);
  auto it = table.map.find(std::string(id));
  if (it != table.map.end()) table.map.erase(it);
}
}  // namespace

template <class C>
SessionTable<C>::SessionTable() : map(0, SeededHash{random_seed()}) {}

AppState::AppState() = default;

std::optional<SlotRef<ssh_client::ShellSession>> find_shell_slot(AppState& state, std::string_view id) {
  return find_slot(state.shell_sessions, id);
}
std::optional<SlotRef<ssh_client::SshClient>> find_exec_slot(AppState& state, std::string_view id) {
  return find_slot(state.exec_sessions, id);
}
SlotRef<ssh_client::ShellSession> get_or_create_shell_slot(AppState& state, std::string_view id) {
  return get_or_create_slot(state.shell_sessions, id);
}
SlotRef<ssh_client::SshClient> get_or_create_exec_slot(AppState& state, std::string_view id) {
  return get_or_create_slot(state.exec_sessions, id);
}
void remove_shell_slot(AppState& state, std::string_view id) { remove_slot(state.shell_sessions, id); }
void remove_exec_slot(AppState& state, std::string_view id) { remove_slot(state.exec_sessions, id); }

template struct SessionTable<ssh_client::ShellSession>;
template struct SessionTable<ssh_client::SshClient>;

}  // namespace quorlex::main
