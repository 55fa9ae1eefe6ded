#pragma once
// The wire between the page and the native side. A call arrives as the JSON text
// {"cmd": name, "args": {...}} and is answered with the text {"ok": value} or {"err": text},
// or, when the value is a byte array, with an object holding its Base64 text; events go to
// the page as one script that hands the payload to each listener.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.hpp"
#include "platform/result.hpp"

namespace quorlex::platform::shell {

struct IncomingCall {
  std::string name;
  json::Value args;  // an object ({} when the page sent none)
};

// A call's message as the page sent it; a message that is no call, or too large to be read,
// is the error "invalid command call: " and the cause.
Result<IncomingCall> parse_call(std::string_view text);
// "invalid command call: " and the cause.
std::string invalid_call(std::string_view cause);
std::string encode_reply(const Result<json::Value>& answer);
// A byte-array answer (a file's content) travels as its Base64 text, about a third of the
// JSON numbers' length and decoded by the engine itself; the page's interface gives the
// caller the same plain number array that the JSON text would have given.
std::string encode_bytes_reply(std::span<const std::uint8_t> bytes);

// The page's listeners, by event name. Lives on the main thread.
class EventRegistry {
 public:
  struct Listener {
    std::uint64_t event_id;
    std::uint64_t handler;  // the page's callback id
  };

  std::uint64_t listen(std::string event, std::uint64_t handler);
  void unlisten(std::uint64_t event_id);
  // A new document has none of the old one's callbacks.
  void clear() { by_id_.clear(); }
  std::vector<Listener> listeners(std::string_view event) const;

 private:
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> by_id_;
};

// The answer to an emit or a subscription whose event name the page's bridge would not accept.
inline constexpr std::string_view invalid_event_name_text =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// The script that delivers one emission (payload already JSON text) to the listeners.
std::string event_delivery_script(std::string_view event, std::string_view payload_json,
                                  const std::vector<EventRegistry::Listener>& listeners);

// Run at the start of every page load: the page's interface to the native side.
std::string_view page_interface_script();

inline constexpr std::string_view message_handler_name = "quorlex";

}  // namespace quorlex::platform::shell
