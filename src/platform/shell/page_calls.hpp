#pragma once
// Which document may call what, and where each call of the page goes. The window hands
// every call of the page to route_page_call and only supplies the two ends: the shell's
// own commands and the program's handler. Nothing here needs GTK, so the native tests
// reach every decision.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.hpp"
#include "platform/result.hpp"
#include "platform/shell/page_wire.hpp"
#include "platform/shell/permissions.hpp"
#include "platform/shell/shell.hpp"

namespace quorlex::platform::shell {

struct Shell;

using ShellCommand = std::function<void(Shell& shell, const json::Value& args, Reply reply)>;

// The shell's own commands, by full name ("plugin:<plugin>|<command>").
class CommandRegistry {
 public:
  void add(std::string full_name, ShellCommand command) { commands_[std::move(full_name)] = std::move(command); }
  const ShellCommand* find(std::string_view full_name) const {
    auto it = commands_.find(full_name);
    return it == commands_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, ShellCommand, std::less<>> commands_;
};

// The part of an address under the application's own origin: "" for the origin itself,
// else beginning with "/", "?" or "#". Nothing for any other address.
std::optional<std::string_view> app_origin_rest(std::string_view uri);

// Whether the document at `uri` is one the application serves itself: its own origin, and
// in a development build the development server too.
bool is_local_page(std::string_view uri, bool development_build, std::string_view development_url);

// The view never leaves the page for a local file (a file dragged onto it, say).
bool navigation_allowed(std::string_view uri);

// The document that sent a call.
struct Caller {
  std::string_view window_label;
  bool local_page = false;
};

struct PageCallRoutes {
  const PermissionAuthority& permissions;
  // Runs the shell's own command of the call's name, which answers through the reply;
  // false when the shell has no such command.
  std::function<bool(const IncomingCall& call, const Reply& reply)> shell_command;
  // The program's commands.
  std::function<void(IncomingCall call, Reply reply)> program_command;
};

// Answers one call of the page (as parse_call read it), or hands it on with its reply: a
// shell command only when the window's grant allows it, a program command only from a page
// the application serves itself. A failure thrown by a shell command is its answer, and so
// is running out of memory while the call is handed to the program.
void route_page_call(Result<IncomingCall> call, const Caller& caller, const PageCallRoutes& routes, Reply reply);

// An optional member of a shell command's options object; the fallback when it is absent
// or of another type.
std::string text_option(const json::Value& options, std::string_view key, std::string_view fallback = {});
bool bool_option(const json::Value& options, std::string_view key, bool fallback = false);

}  // namespace quorlex::platform::shell
