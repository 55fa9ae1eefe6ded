#pragma once
// The session-bound frame of the remote commands: the id's exec slot, looked up and then
// locked for the whole operation, so that one session's operations run one at a time.
#include <mutex>
#include <string_view>

#include "main/app_state.hpp"
#include "main/dispatcher.hpp"
#include "ssh_client/connection.hpp"

namespace quorlex::main {

template <class Operation>
Result<json::Value> with_exec_session(const Invocation& in, std::string_view session_id, Operation&& operation) {
  auto slot = find_exec_slot(*in.state, session_id);
  if (!slot) return fail("No exec session found");
  std::lock_guard lock((*slot)->mutex);
  if (!(*slot)->connection) return fail("No active exec session");
  return operation(*(*slot)->connection);
}

}  // namespace quorlex::main
