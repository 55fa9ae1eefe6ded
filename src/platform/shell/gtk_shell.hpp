#pragma once
// Shared between the GTK back end's files: the one shell object of the process, which owns
// the window, its web view and the queue to the main loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "platform/shell/page_calls.hpp"
#include "platform/shell/page_wire.hpp"
#include "platform/shell/shell.hpp"

namespace quorlex::platform::shell {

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
  CommandHandler handler;
  CommandRegistry commands;
  MainQueue queue;
  EventRegistry events;
  std::shared_ptr<AppHandle> app_handle;
  const WindowConfig* window_config = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool page_is_local = false;  // the committed document is one the application serves

  // Main thread: hands one emission to the page's listeners of that event.
  void deliver_event(const std::string& event, const std::string& payload_json);
};

// The page's own scheme, secure and CORS-enabled, answered from the embedded files.
void register_app_scheme(Shell& shell, WebKitWebContext* web_context);

// The core set: app, event, window and web-view queries.
void register_core_commands(CommandRegistry& registry);

}  // namespace quorlex::platform::shell
