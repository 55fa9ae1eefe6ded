/*
 * Converts between the page's JSON messages and native calls and answers, and keeps the page's
 * event listeners. parse_call turns a message into an IncomingCall. encode_reply and
 * encode_bytes_reply produce the text, or the Base64 object, that the page's invoke resolves.
 * event_delivery_script pairs each listener's event id with the callback id the page got from
 * transformCallback, so that deliver can find the callback. All of these are addressed to
 * window.__QUORLEX_IPC__, which page_interface_script installs.
 */
#include "platform/shell/page_wire.hpp"

#include <openssl/evp.h>

#include <new>

namespace quorlex::platform::shell {

std::string invalid_call(std::string_view cause) { return "invalid command call: " + std::string(cause); }

Result<IncomingCall> parse_call(std::string_view text) {
  auto value = json::parse(text, json::request_read_options);
  if (!value) return fail(invalid_call(value.error()));
  const json::Value* cmd = value->find("cmd");
  if (!cmd || !cmd->is_string()) return fail(invalid_call("no command name"));
  try {
    IncomingCall call{cmd->as_string(), json::Value(json::Object{})};
    // Moved out of the message, not copied: the arguments may hold a whole file.
    for (auto& member : value->as_object())
      if (member.key == "args") {
        // Only the first "args" member counts, and a null or missing one leaves the empty object.
        if (!member.value.is_null()) call.args = std::move(member.value);
        break;
      }
    return call;
  } catch (const std::bad_alloc&) {
    return fail(invalid_call(json::out_of_memory));
  }
}

std::string encode_reply(const Result<json::Value>& answer) {
  if (!answer) return json::write(json::Value::object({{"err", answer.error()}}));
  // Written around the answer in place: a file's content is not copied into a new value.
  std::string text = "{\"ok\":";
  json::write_to(text, *answer);
  text += '}';
  return text;
}

std::string encode_bytes_reply(std::span<const std::uint8_t> bytes) {
  std::string text;
  // OpenSSL encodes at most INT_MAX bytes a call; a whole number of three-byte groups per
  // call keeps the pieces' texts joinable.
  constexpr std::size_t step = std::size_t{3} << 28;
  // The buffer holds four characters per started three-byte group, plus one for the NUL that
  // EVP_EncodeBlock writes: 5 bytes need 8 characters in a 9-character buffer. Returning `written`
  // keeps that NUL outside the string's size.
  text.resize_and_overwrite((bytes.size() + 2) / 3 * 4 + 1, [&](char* out, std::size_t) {
    std::size_t written = 0;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      std::size_t n = std::min(step, bytes.size() - at);
      written += static_cast<std::size_t>(
          EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out + written), bytes.data() + at, static_cast<int>(n)));
    }
    return written;
  });
  return text;
}

std::uint64_t EventRegistry::listen(std::string event, std::uint64_t handler) {
  // Ids start at 1 and only grow, and clear() keeps next_id_, so an id from an old document never
  // names a new listener.
  std::uint64_t id = next_id_++;
  by_id_.emplace(id, std::make_pair(std::move(event), handler));
  return id;
}

void EventRegistry::unlisten(std::uint64_t event_id) { by_id_.erase(event_id); }

std::vector<EventRegistry::Listener> EventRegistry::listeners(std::string_view event) const {
  std::vector<Listener> out;
  // The map is ordered by id, so listeners come out in the order they subscribed.
  for (const auto& [id, entry] : by_id_)
    if (entry.first == event) out.push_back(Listener{id, entry.second});
  return out;
}

std::string event_delivery_script(std::string_view event, std::string_view payload_json,
                                  const std::vector<EventRegistry::Listener>& listeners) {
  std::string script = "window.__QUORLEX_IPC__&&window.__QUORLEX_IPC__.deliver(";
  // The event name is written as a JSON string, while the payload is inserted as given.
  script += json::write(json::Value(event));
  script += ",";
  script += payload_json;
  script += ",[";
  // Each target is written as [handler, event id], the order in which deliver destructures it.
  for (std::size_t i = 0; i < listeners.size(); ++i) {
    if (i) script += ",";
    script += "[" + std::to_string(listeners[i].handler) + "," + std::to_string(listeners[i].event_id) + "]";
  }
  script += "])";
  return script;
}

// A second run in the same document returns early. invoke sends missing args as {} and reads a
// non-string answer as encode_bytes_reply's Base64 object. An own 'err' member rejects the promise
// even when its value is falsy. deliver skips callbacks that were unregistered, and logs one that
// throws without stopping the rest.
std::string_view page_interface_script() {
  // Callbacks are kept by id so that the native side only ever names numbers.
  static constexpr std::string_view script = R"js((() => {
  if (window.__QUORLEX_IPC__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorlex;
  const callbacks = new Map();
  let nextCallback = 1;
  // A byte-array answer's Base64 text as the plain number array its JSON would have been;
  // filled in place, the fastest of the ways the engine offers for many millions.
  const plainArray = (base64) => {
    const bytes = Uint8Array.fromBase64 ? Uint8Array.fromBase64(base64) : null;
    const binary = bytes ? null : atob(base64);
    const length = bytes ? bytes.length : binary.length;
    const array = new Array(length).fill(0);
    if (bytes) for (let i = 0; i < length; i++) array[i] = bytes[i];
    else for (let i = 0; i < length; i++) array[i] = binary.charCodeAt(i);
    return array;
  };
  const invoke = (cmd, args) => {
    if (!handler) return Promise.reject('The native side is not available');
    let text;
    try { text = JSON.stringify({ cmd, args: args === undefined ? {} : args }); }
    catch (e) { return Promise.reject(String(e && e.message || e)); }
    return handler.postMessage(text).then((answer) => {
      if (typeof answer !== 'string') return plainArray(answer.base64);
      const reply = JSON.parse(answer);
      if (Object.prototype.hasOwnProperty.call(reply, 'err')) throw reply.err;
      return reply.ok;
    });
  };
  const transformCallback = (fn) => { const id = nextCallback++; callbacks.set(id, fn); return id; };
  const unregisterCallback = (id) => { callbacks.delete(id); };
  const deliver = (event, payload, targets) => {
    for (const [handlerId, eventId] of targets) {
      const fn = callbacks.get(handlerId);
      if (!fn) continue;
      try { fn({ event, id: eventId, payload }); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, '__QUORLEX_IPC__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, deliver }),
  });
})();)js";
  return script;
}

}  // namespace quorlex::platform::shell
