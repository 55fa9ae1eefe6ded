#pragma once
// What the reader and the decoders share and nobody else needs.
#include <string>
#include <string_view>

#include "platform/json.hpp"

namespace quorlex::platform::json::detail {

// "<message> at line L column C", the form of every reader and decoding error.
std::string with_position(std::string_view message, Position at);

}  // namespace quorlex::platform::json::detail
