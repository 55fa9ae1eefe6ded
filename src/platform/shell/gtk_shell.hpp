#pragma once
// Shared between the GTK back end's files: the one shell object of the process and the
// registry of the shell's own commands.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/shell/ipc.hpp"
#include "platform/shell/shell.hpp"

namespace quorlex::platform::shell {

struct Shell;

using ShellCommand = std::function<void(Shell& shell, const json::Value& args, Reply reply)>;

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

// Work handed to the main loop from any thread, run in the order it was handed over:
// a command's events are always queued before its reply.
class MainQueue {
 public:
  void post(std::function<void()> job);

 private:
  static gboolean drain(gpointer self);
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool scheduled_ = false;
};

struct Shell {
  Shell(Builder builder, AppContext context, RunOptions options);

  AppContext context;
  RunOptions options;
  std::map<std::type_index, std::shared_ptr<void>> managed;
  CommandHandler handler;
  CommandRegistry commands;
  MainQueue queue;
  EventRegistry events;
  std::shared_ptr<AppHandle> app_handle;
  const WindowConfig* window_config = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool always_on_top = false;
  bool page_is_local = false;  // the committed document is one the application serves

  // Main thread: hands one emission to the page's listeners of that event.
  void deliver_event(const std::string& event, const std::string& payload_json);
};

// The core set: app, event, window and web-view queries.
void register_core_commands(CommandRegistry& registry);

// Reads an optional text member of the options object.
std::string text_option(const json::Value& options, std::string_view key, std::string_view fallback = {});
bool bool_option(const json::Value& options, std::string_view key, bool fallback = false);

}  // namespace quorlex::platform::shell
