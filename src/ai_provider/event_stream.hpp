#pragma once
// The binary event stream of Bedrock's streamed replies: frames of a 12-byte prelude
// (total length, headers length, prelude CRC-32), typed headers, a payload and the
// message CRC-32, all integers big-endian.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace quorlex::ai_provider::event_stream {

inline constexpr std::size_t min_frame_bytes = 16;
inline constexpr std::size_t max_frame_bytes = 16 * 1024 * 1024;

struct Uuid {
  std::uint8_t bytes[16];
  friend bool operator==(const Uuid&, const Uuid&) = default;
};
struct Timestamp {
  std::int64_t millis;
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};
// The ten header value types, by their type byte: 0/1 true/false, 2 byte, 3 short,
// 4 integer, 5 long, 6 byte array, 7 string, 8 timestamp, 9 UUID. A byte array is kept
// as std::vector so it is not mistaken for a string.
using HeaderValue = std::variant<bool, std::int8_t, std::int16_t, std::int32_t, std::int64_t,
                                 std::vector<std::uint8_t>, std::string, Timestamp, Uuid>;

struct Header {
  std::string name;
  HeaderValue value;
};

struct Message {
  std::vector<Header> headers;
  std::string payload;
  // The string value of the header, or nothing.
  std::optional<std::string_view> text_header(std::string_view name) const;
};

// Turns the pieces of a body into whole messages; a message cut by a piece boundary is
// completed by the following pieces.
class Decoder {
 public:
  // Adds bytes; every message now complete is appended to `out`. A fault (CRC mismatch,
  // a length out of bounds, a malformed header) fails, and the decoder stays failed.
  Result<void> feed(std::string_view bytes, std::vector<Message>& out);
  // True when bytes of an unfinished message are waiting.
  bool has_partial() const { return !buffer_.empty(); }

 private:
  std::string buffer_;
  std::optional<std::string> failed_;
};

}  // namespace quorlex::ai_provider::event_stream
