#pragma once
// The one way in which every command takes its arguments out of a call and answers it.
// Decoding failures read "invalid args `KEY` for command `NAME`: CAUSE".
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/app_handle.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"

namespace quorlex::main {

struct AppState;

// A call's arguments: a JSON value (normally an object), or a raw byte payload.
using Payload = std::variant<json::Value, json::Bytes>;

// One argument to be decoded: which command, which key, which payload.
struct ArgRequest {
  std::string_view command;
  std::string_view key;
  const Payload& payload;
};

// The value under the key, or the lookup error's cause (not yet wrapped in "invalid args").
Result<const json::Value*> lookup_arg_value(const ArgRequest& request);

// "invalid args `key` for command `command`: cause"
std::string invalid_args(const ArgRequest& request, std::string_view cause);

Result<std::string> decode_text_arg(const ArgRequest& request);
Result<std::optional<std::string>> decode_optional_text_arg(const ArgRequest& request);
Result<bool> decode_bool_arg(const ArgRequest& request);
Result<std::uint32_t> decode_u32_arg(const ArgRequest& request);

// A byte argument. A compacted array (how the shells read calls) is viewed where it lies
// in the call's arguments, so a file's content is never copied on its way in; an array
// kept element by element is decoded into bytes of its own. Lives no longer than the call.
class BytesArg {
 public:
  explicit BytesArg(std::span<const std::uint8_t> view) : held_(view) {}
  explicit BytesArg(json::Bytes owned) : held_(std::move(owned)) {}

  std::span<const std::uint8_t> bytes() const {
    if (const auto* view = std::get_if<std::span<const std::uint8_t>>(&held_)) return *view;
    return std::get<json::Bytes>(held_);
  }
  operator std::span<const std::uint8_t>() const { return bytes(); }
  std::size_t size() const { return bytes().size(); }
  bool empty() const { return bytes().empty(); }
  friend bool operator==(const BytesArg& a, const json::Bytes& b) { return std::ranges::equal(a.bytes(), b); }

 private:
  std::variant<std::span<const std::uint8_t>, json::Bytes> held_;
};
Result<BytesArg> decode_bytes_arg(const ArgRequest& request);

// An argument read by a JSON decoder (a record, or one of the kinds above): `read` turns
// the value into the result or a decoding error, whose message (without position) becomes
// the cause. A value too large to be copied out of the call fails as its argument, with
// the cause json::out_of_memory.
template <class Read>
auto decode_record_arg(const ArgRequest& request, Read&& read)
    -> Result<typename std::invoke_result_t<Read, const json::Value&>::value_type> {
  auto found = lookup_arg_value(request);
  if (!found) return fail(invalid_args(request, found.error()));
  try {
    auto record = read(**found);
    if (!record) return fail(invalid_args(request, record.error().message));
    return std::move(*record);
  } catch (const std::bad_alloc&) {
    return fail(invalid_args(request, json::out_of_memory));
  }
}

// The answer of a body's result: nothing becomes null, a value its JSON form (through a
// `to_json` overload found for its type, or json::Value's own constructors), an error its
// text unchanged.
inline Result<json::Value> answer_call(Result<void> result) {
  if (!result) return fail(std::move(result).error());
  return json::Value{};
}

template <class T>
Result<json::Value> answer_call(Result<T> result) {
  if (!result) return fail(std::move(result).error());
  if constexpr (std::is_constructible_v<json::Value, T>) {
    return json::Value(std::move(*result));
  } else {
    return to_json(*result);
  }
}

}  // namespace quorlex::main
