#include "platform/shell/page_calls.hpp"

#include <exception>
#include <new>
#include <utility>

namespace quorlex::platform::shell {

std::optional<std::string_view> app_origin_rest(std::string_view uri) {
  if (!uri.starts_with(app_origin)) return std::nullopt;
  std::string_view rest = uri.substr(app_origin.size());
  if (!rest.empty() && std::string_view("/?#").find(rest.front()) == std::string_view::npos) return std::nullopt;
  return rest;
}

bool is_local_page(std::string_view uri, bool development_build, std::string_view development_url) {
  return app_origin_rest(uri) || (development_build && uri.starts_with(development_url));
}

bool navigation_allowed(std::string_view uri) { return !uri.starts_with("file:"); }

void route_page_call(Result<IncomingCall> call, const Caller& caller, const PageCallRoutes& routes, Reply reply) {
  if (!call) return reply(fail(call.error()));
  if (is_shell_command(call->name)) {
    if (auto allowed = routes.permissions.check(call->name, caller.window_label, caller.local_page); !allowed)
      return reply(fail(allowed.error()));
    // A failure inside a command is its answer, never the end of the process.
    try {
      if (routes.shell_command(*call, reply)) return;
    } catch (const std::exception& e) {
      return reply(fail("Command " + call->name + " failed: " + e.what()));
    }
    return reply(fail("Command " + call->name + " is not available in this shell"));
  }
  // The program's commands reach the local machine and the hosts: only the page that the
  // application serves itself may call them.
  if (!caller.local_page) return reply(fail("Command " + call->name + " not allowed by ACL"));
  // A call that memory cannot hold on its way to the program is answered as one that memory
  // could not hold while it was read; the window goes on.
  try {
    routes.program_command(std::move(*call), reply);
  } catch (const std::bad_alloc&) {
    reply(fail(invalid_call(json::out_of_memory)));
  }
}

std::string text_option(const json::Value& options, std::string_view key, std::string_view fallback) {
  const json::Value* v = options.is_object() ? options.find(key) : nullptr;
  return v && v->is_string() ? v->as_string() : std::string(fallback);
}

bool bool_option(const json::Value& options, std::string_view key, bool fallback) {
  const json::Value* v = options.is_object() ? options.find(key) : nullptr;
  return v && v->kind() == json::Kind::boolean ? v->as_bool() : fallback;
}

}  // namespace quorlex::platform::shell
