#pragma once
// The session-bound frame of the remote commands: the id's exec slot, looked up and then
// locked for the whole operation, so that one session's operations run one at a time.
#include <mutex>
#include <string_view>
#include <type_traits>

#include "main/app_state.hpp"
#include "main/args.hpp"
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

// One argument of a session command: its key and its decoder.
template <class T>
struct SessionArg {
  std::string_view key;
  Result<T> (*decode)(const ArgRequest&);
};

inline SessionArg<std::string> text_arg(std::string_view key) { return {key, decode_text_arg}; }
inline SessionArg<bool> bool_arg(std::string_view key) { return {key, decode_bool_arg}; }
inline SessionArg<BytesArg> bytes_arg(std::string_view key) { return {key, decode_bytes_arg}; }

namespace detail {

// Decodes the arguments in order, stopping at the first failure, and hands all of them
// to `done`.
template <class Done>
Result<json::Value> decode_then(const Invocation&, Done&& done) {
  return done();
}

template <class Done, class T, class... Rest>
Result<json::Value> decode_then(const Invocation& in, Done&& done, const SessionArg<T>& first,
                                const SessionArg<Rest>&... rest) {
  T value = TRY(first.decode(in.arg(first.key)));
  return decode_then(in, [&](auto&... later) { return done(value, later...); }, rest...);
}

}  // namespace detail

// The body of a command on an existing session: decodes "sessionId" and then `args` in
// order, runs `operation` on the session's exec connection under its lock, and answers
// its result. The operation takes the connection, then the application handle when it
// asks for one, then the decoded arguments.
template <class Operation, class... Ts>
Body session_command(Operation operation, SessionArg<Ts>... args) {
  return [operation, args...](const Invocation& in) -> Result<json::Value> {
    auto session_id = TRY(decode_text_arg(in.arg("sessionId")));
    return detail::decode_then(
        in,
        [&](Ts&... values) {
          return with_exec_session(in, session_id, [&](ssh_client::SshClient& client) {
            if constexpr (std::is_invocable_v<Operation, ssh_client::SshClient&, platform::AppHandle&, Ts&...>) {
              return answer_call(operation(client, *in.app, values...));
            } else {
              return answer_call(operation(client, values...));
            }
          });
        },
        args...);
  };
}

}  // namespace quorlex::main
