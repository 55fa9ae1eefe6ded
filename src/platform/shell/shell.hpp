#pragma once
// The desktop window of the program: a GTK window with one web view showing the page
// from the embedded files. The start-up assembles a Builder (plug-ins, the command
// handler), builds the configuration context, and hands both to run(), which opens the
// window and runs the main loop until the last window closes.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"
#include "platform/shell/embedded.hpp"
#include "platform/shell/permissions.hpp"

namespace quorlex::platform::shell {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct WindowConfig {
  std::string label;
  std::string page;  // resolved against the embedded files
  std::string title;
  int width = 0;  // logical pixels, content area
  int height = 0;
  bool centered = false;
  bool create_at_startup = true;
};

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string short_name;
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // rows from the top, 8 bits per channel
};

inline constexpr std::string_view content_security_policy =
    "default-src 'self'; connect-src 'self' http://127.0.0.1:* http://localhost:* https://* http://*; "
    "style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'; img-src 'self' asset: data:";
static_assert(content_security_policy.size() == 193, "the window's content policy is one fixed text");

// The page's own origin, and where a development build loads the page instead.
inline constexpr std::string_view app_origin = "quorlex://localhost";
inline constexpr std::string_view development_url = "http://localhost:3000/";

struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;
  std::string development_url;
  bool development_build = false;
  const EmbeddedTable* assets = nullptr;
  WindowIcon default_icon;
  PackageInfo package;
  PermissionAuthority permissions;
};

// Assembles the fixed configuration; run once, on the start-up's context thread.
AppContext create_app_context();

using Reply = std::function<void(Result<json::Value>)>;

// One call of a program command from the page. `reply` may be called from any thread,
// once; later calls are ignored.
struct ShellCall {
  std::string name;
  json::Value args;
  std::shared_ptr<AppHandle> app;
  Reply reply;
};
using CommandHandler = std::function<void(ShellCall)>;

class CommandRegistry;  // the shell's own commands, by full name

struct Plugin {
  std::string name;
  std::function<void(CommandRegistry&)> setup;
};

// The native file and message dialogs: "plugin:dialog|open", save, message, ask, confirm.
Plugin dialog_plugin();

class Builder {
 public:
  Builder() = default;  // no plug-ins, a handler that answers nothing

  Builder& plugin(Plugin plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
  }
  Builder& invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
  }

 private:
  friend struct Shell;
  std::vector<Plugin> plugins_;
  CommandHandler handler_;
};

struct RunOptions {
  bool automation = false;  // lets WebDriver attach through the web view's automation
};

// Creates the configured windows and runs the main loop. Returns only with an error
// before the loop runs; when the last window closes the process exits with code 0.
Result<void> run(Builder builder, AppContext context, RunOptions options);

}  // namespace quorlex::platform::shell
