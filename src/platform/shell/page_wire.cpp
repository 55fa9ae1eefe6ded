#include "platform/shell/page_wire.hpp"

namespace quorlex::platform::shell {

Result<IncomingCall> parse_call(std::string_view text) {
  auto value = json::parse(text, json::ReadOptions{.compact_byte_arrays = true});
  if (!value) return fail("invalid command call: " + value.error());
  const json::Value* cmd = value->find("cmd");
  if (!cmd || !cmd->is_string()) return fail("invalid command call: no command name");
  IncomingCall call{cmd->as_string(), json::Value(json::Object{})};
  if (const json::Value* args = value->find("args"); args && !args->is_null()) call.args = *args;
  return call;
}

std::string encode_reply(const Result<json::Value>& answer) {
  if (answer) return json::write(json::Value::object({{"ok", *answer}}));
  return json::write(json::Value::object({{"err", answer.error()}}));
}

std::uint64_t EventRegistry::listen(std::string event, std::uint64_t handler) {
  std::uint64_t id = next_id_++;
  by_id_.emplace(id, std::make_pair(std::move(event), handler));
  return id;
}

void EventRegistry::unlisten(std::uint64_t event_id) { by_id_.erase(event_id); }

std::vector<EventRegistry::Listener> EventRegistry::listeners(std::string_view event) const {
  std::vector<Listener> out;
  for (const auto& [id, entry] : by_id_)
    if (entry.first == event) out.push_back(Listener{id, entry.second});
  return out;
}

std::string event_delivery_script(std::string_view event, std::string_view payload_json,
                                  const std::vector<EventRegistry::Listener>& listeners) {
  std::string script = "window.__QUORLEX_IPC__&&window.__QUORLEX_IPC__.deliver(";
  script += json::write(json::Value(event));
  script += ",";
  script += payload_json;
  script += ",[";
  for (std::size_t i = 0; i < listeners.size(); ++i) {
    if (i) script += ",";
    script += "[" + std::to_string(listeners[i].handler) + "," + std::to_string(listeners[i].event_id) + "]";
  }
  script += "])";
  return script;
}

std::string_view page_interface_script() {
  // Callbacks are kept by id so that the native side only ever names numbers.
  static constexpr std::string_view script = R"js((() => {
  if (window.__QUORLEX_IPC__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorlex;
  const callbacks = new Map();
  let nextCallback = 1;
  const invoke = (cmd, args) => {
    if (!handler) return Promise.reject('The native side is not available');
    let text;
    try { text = JSON.stringify({ cmd, args: args === undefined ? {} : args }); }
    catch (e) { return Promise.reject(String(e && e.message || e)); }
    return handler.postMessage(text).then((answer) => {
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
