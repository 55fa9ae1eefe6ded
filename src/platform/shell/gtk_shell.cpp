#include "platform/shell/gtk_shell.hpp"

#include <glib-unix.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <unistd.h>

namespace quorlex::platform::shell {

namespace {

// The page's answer channel for one call; answered on the main thread only.
//
// The reply's value is built in the JavaScriptCore context that the page's message arrived
// in. That context belongs to the web view's own virtual machine on the main thread; a
// context of our own would be a second virtual machine with its own heap and collector
// threads, and handing its values to the web view corrupts the engine's allocator under
// load (the window died inside JavaScriptCore). The context is kept alive until the answer
// is given, because the web view may drop its own once the message has been read.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> answered{false};

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    if (!reply && !context) return;
    // Dropped unanswered, possibly on a worker: both belong to the main thread.
    struct Held {
      WebKitScriptMessageReply* reply;
      JSCContext* context;
    };
    g_idle_add(
        [](gpointer p) -> gboolean {
          auto* held = static_cast<Held*>(p);
          if (held->reply) webkit_script_message_reply_unref(held->reply);
          if (held->context) g_object_unref(held->context);
          delete held;
          return G_SOURCE_REMOVE;
        },
        new Held{reply, context});
  }

  // Main thread: answers with `text` as a string value, or, for a byte-array answer, with
  // {base64: text}; then lets go of the reply and context.
  void answer(const std::string& text, bool bytes) {
    WebKitScriptMessageReply* r = std::exchange(reply, nullptr);
    JSCContext* c = std::exchange(context, nullptr);
    if (!r) return;
    // From the text's bytes and length, not a C string: the engine then takes ASCII text as
    // it is instead of widening it to UTF-16 first, which made this the costliest step of a
    // file's Base64 answer on the main thread.
    GBytes* view = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(c, view);
    g_bytes_unref(view);
    if (bytes) {
      JSCValue* string = value;
      value = jsc_value_new_object(c, nullptr, nullptr);
      jsc_value_object_set_property(value, "base64", string);
      g_object_unref(string);
    }
    webkit_script_message_reply_return_value(r, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(r);
    g_object_unref(c);
  }
};

Reply make_reply(Shell& shell, JSCValue* message, WebKitScriptMessageReply* raw) {
  auto pending = std::make_shared<PendingReply>(raw, jsc_value_get_context(message));
  return [&shell, pending](Result<json::Value> answer) {
    if (pending->answered.exchange(true)) return;
    std::string text;
    // The web view hands the page a string or an object cheaply, but an array element by
    // element, and no typed array at all: a file's bytes go as Base64 text.
    bool bytes = answer && answer->kind() == json::Kind::bytes;
    try {
      text = bytes ? encode_bytes_reply(answer->as_bytes()) : encode_reply(answer);
    } catch (const std::exception& e) {
      answer = {};  // lets go of the value that could not be encoded
      bytes = false;
      text = encode_reply(fail(unbuilt_answer_text(e.what())));
    }
    answer = {};  // the content is not held while the answer waits for the main loop
    shell.queue.post([pending, bytes, text = std::move(text)] { pending->answer(text, bytes); });
  };
}

class WindowAppHandle final : public AppHandle {
 public:
  explicit WindowAppHandle(Shell& shell) : shell_(shell) {}
  Result<void> emit(std::string_view event, const json::Value& payload) override {
    if (!is_valid_event_name(event)) return fail(std::string(invalid_event_name_text));
    shell_.queue.post([&shell = shell_, name = std::string(event), text = json::write(payload)] {
      shell.deliver_event(name, text);
    });
    return {};
  }

 private:
  Shell& shell_;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* raw_reply,
                           gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  Reply reply = make_reply(shell, message, raw_reply);
  char* raw_text = jsc_value_to_string(message);
  auto call = parse_call(raw_text ? raw_text : "");
  g_free(raw_text);
  const PageCallRoutes routes{
      shell.context.permissions,
      [&shell](const IncomingCall& call, const Reply& reply) {
        const ShellCommand* command = shell.commands.find(call.name);
        if (!command) return false;
        (*command)(shell, call.args, reply);
        return true;
      },
      [&shell](IncomingCall call, Reply reply) {
        shell.handler(ShellCall{std::move(call.name), std::move(call.args), shell.app_handle, std::move(reply)});
      },
  };
  route_page_call(std::move(call), Caller{shell.window_config->label, shell.page_is_local}, routes, std::move(reply));
  return TRUE;
}

// alert, confirm and prompt stay synchronous for the page, shown as native dialogs.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (webkit_web_view_is_controlled_by_automation(view)) return FALSE;  // WebDriver answers it
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(shell.window), GTK_DIALOG_MODAL,
                                          question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                          type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM
                                              ? "Leave this page?"
                                              : webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), shell.window_config->title.c_str());
  GtkWidget* entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), entry);
    gtk_widget_show(entry);
  }
  const bool ok = gtk_dialog_run(GTK_DIALOG(box)) == GTK_RESPONSE_OK;
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, ok);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && ok)
    webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(entry)));
  gtk_widget_destroy(box);
  return TRUE;
}

// The view's address changes as soon as a load starts, while the old document still runs
// and can post messages; the committed address is the one of the document that calls.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  shell.page_is_local =
      uri && is_local_page(uri, shell.context.development_build, shell.context.development_url);
  shell.events.clear();
}

// A file dragged from the desktop onto the view would otherwise replace the page with
// that file; the page is never meant to leave for a local file.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && !navigation_allowed(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell.context.identity.product_name.c_str());
  webkit_application_info_set_version(info, shell.context.package.version.major, shell.context.package.version.minor,
                                      shell.context.package.version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), &shell);
}

[[noreturn]] void exit_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

// Set by a signal handled before the main loop runs.
bool quit_before_loop = false;

gboolean on_quit_signal(gpointer) {
  if (gtk_main_level() > 0) gtk_main_quit();
  else quit_before_loop = true;
  return G_SOURCE_REMOVE;
}

Result<void> open_window(Shell& shell, const WindowConfig& config) {
  shell.window_config = &config;
  WebKitWebContext* web_context = webkit_web_context_new();
  register_app_scheme(shell, web_context);
  if (shell.options.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(
      content, webkit_user_script_new(std::string(page_interface_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  g_signal_connect(content, ("script-message-with-reply-received::" + std::string(message_handler_name)).c_str(),
                   G_CALLBACK(on_script_message), &shell);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, std::string(message_handler_name).c_str(), nullptr))
    return fail("cannot register the page's message handler");

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, shell.context.development_build);

  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            shell.options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(shell.view, "script-dialog", G_CALLBACK(on_script_dialog), &shell);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(shell.window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(shell.window), config.width, config.height);
  if (config.centered) gtk_window_set_position(GTK_WINDOW(shell.window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  g_signal_connect_swapped(shell.view, "close", G_CALLBACK(gtk_widget_destroy), shell.window);
  g_signal_connect(shell.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  std::string address = shell.context.development_build ? shell.context.development_url
                                                        : std::string(app_origin) + "/" + config.page;
  webkit_web_view_load_uri(shell.view, address.c_str());
  gtk_widget_show_all(shell.window);
  gtk_widget_grab_focus(GTK_WIDGET(shell.view));
  return {};
}

}  // namespace

void MainQueue::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
  }
}

gboolean MainQueue::drain(gpointer self) {
  auto* queue = static_cast<MainQueue*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue->mutex_);
    batch.swap(queue->jobs_);
    queue->scheduled_ = false;
  }
  for (auto& job : batch) job();
  return G_SOURCE_REMOVE;
}

Shell::Shell(Builder builder, AppContext ctx, RunOptions opts)
    : context(std::move(ctx)),
      options(opts),
      handler(std::move(builder.handler_)) {
  register_core_commands(commands);
  for (auto& plugin : builder.plugins_) plugin.setup(commands);
  if (!handler) handler = [](ShellCall call) { call.reply(fail("Command " + call.name + " not found")); };
}

void Shell::deliver_event(const std::string& event, const std::string& payload_json) {
  auto listeners = events.listeners(event);
  if (listeners.empty() || !view) return;
  std::string script = event_delivery_script(event, payload_json, listeners);
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

Result<void> run(Builder builder, AppContext context, RunOptions options) {
  // The window's class and the desktop entry's StartupWMClass are the short name.
  g_set_prgname(context.package.short_name.c_str());
  g_set_application_name(context.identity.product_name.c_str());
  // A closed terminal (SIGHUP) ends the program as a closed window does. Taken before the
  // window is built, so that a signal during start-up ends it so too once the loop runs.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) g_unix_signal_add(signal, on_quit_signal, nullptr);
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display for the window");
  // Lives until the process exits; nothing is torn down at the end.
  auto* shell = new Shell(std::move(builder), std::move(context), options);
  shell->app_handle = std::make_shared<WindowAppHandle>(*shell);

  const WindowIcon& icon = shell->context.default_icon;
  if (!icon.rgba.empty()) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }
  for (const auto& window : shell->context.windows) {
    if (!window.create_at_startup) continue;
    TRY(open_window(*shell, window));
    break;  // the program configures one window
  }
  if (!shell->window) return fail("no window is configured");

  if (!quit_before_loop) gtk_main();
  exit_process(0);
}

}  // namespace quorlex::platform::shell
