#pragma once
// Failures are values: a function that can fail returns Result<T>, whose error is the
// message text the user sees. TRY propagates a failure to the caller.
#include <expected>
#include <string>
#include <utility>

namespace quorlex::platform {

template <class T>
using Result = std::expected<T, std::string>;

// The error side of a Result: `return fail("No session found");`
inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace quorlex::platform

// Results are the vocabulary of every layer, so the whole tree names them unqualified.
namespace quorlex {
using platform::fail;
using platform::Result;
}  // namespace quorlex

// Evaluates a Result; on failure returns its error from the enclosing function,
// otherwise yields the value (nothing for Result<void>).
#define TRY(expression)                                                    \
  ({                                                                       \
    auto&& _quorlex_try = (expression);                                    \
    if (!_quorlex_try.has_value())                                         \
      return ::quorlex::fail(std::move(_quorlex_try).error());             \
    std::move(_quorlex_try).value();                                       \
  })
