// The shell's own commands that the window can answer: the application's identity, the
// page's event subscriptions, and read-only queries of the window and its web view.
#include <cmath>

#include "platform/shell/gtk_shell.hpp"

namespace quorlex::platform::shell {

namespace {

using json::Value;

// Only a value of kind unsigned_integer is taken; a missing key, any other kind, or args that are
// not an object all give "missing or invalid `<key>`".
Result<std::uint64_t> id_arg(const Value& args, std::string_view key) {
  const Value* v = args.is_object() ? args.find(key) : nullptr;
  if (!v || v->kind() != json::Kind::unsigned_integer) return fail("missing or invalid `" + std::string(key) + "`");
  return v->as_unsigned();
}

// The name is read through text_option and must pass is_valid_event_name; otherwise the fixed
// invalid-name text is the answer.
Result<std::string> event_arg(const Value& args) {
  std::string event = text_option(args, "event");
  if (!is_valid_event_name(event)) return fail(std::string(invalid_event_name_text));
  return event;
}

// Window commands act on the calling window unless they name another label.
Result<void> check_label(const Shell& shell, const Value& args) {
  // With one window per shell, any label other than its own fails with "window not found", which
  // is what every window query answers then.
  std::string label = text_option(args, "label", shell.window_config->label);
  if (label != shell.window_config->label) return fail("window not found: " + label);
  return {};
}

// GTK's integer scale factor, widened to double so the size and position helpers can multiply and
// round.
double scale(const Shell& shell) { return gtk_widget_get_scale_factor(shell.window); }

// GTK reports logical pixels; they are multiplied by the window's scale and rounded to the nearest
// integer, so 500 by 350 logical at scale 2 answer 1000 by 700.
Value size_value(const Shell& shell, int width, int height) {
  return Value::object({{"width", static_cast<long long>(std::lround(width * scale(shell)))},
                        {"height", static_cast<long long>(std::lround(height * scale(shell)))}});
}

Value position_value(const Shell& shell, int x, int y) {
  return Value::object({{"x", static_cast<long long>(std::lround(x * scale(shell)))},
                        {"y", static_cast<long long>(std::lround(y * scale(shell)))}});
}

// Uses the monitor's own scale, not the window's: 1920 by 1080 logical at factor 2 reports 3840 by
// 2160. A null monitor answers a null value, not an error, and a monitor without a model gets a
// null name.
Value monitor_value(GdkMonitor* monitor) {
  if (!monitor) return Value{};
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int factor = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Value::object({{"name", model ? Value(model) : Value{}},
                        {"size", Value::object({{"width", area.width * factor}, {"height", area.height * factor}})},
                        {"position", Value::object({{"x", area.x * factor}, {"y", area.y * factor}})},
                        {"scaleFactor", static_cast<double>(factor)}});
}

// Before the window is realized it has no GdkWindow; the state is then empty, so every flag built
// on it reads false.
GdkWindowState window_state(const Shell& shell) {
  GdkWindow* gdk = gtk_widget_get_window(shell.window);
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

using Query = std::function<Result<Value>(Shell&, const Value&)>;

// Registers under "plugin:window|"; the label check runs first, and on a mismatch the query is
// never called.
void add_window_query(CommandRegistry& registry, std::string name, Query query) {
  registry.add("plugin:window|" + name, [query = std::move(query)](Shell& shell, const Value& args, Reply reply) {
    if (auto ok = check_label(shell, args); !ok) return reply(fail(ok.error()));
    reply(query(shell, args));
  });
}

// Wraps a boolean test as a window query, so flags get the label check too and answer a JSON
// boolean.
void add_flag(CommandRegistry& registry, std::string name, std::function<bool(Shell&)> flag) {
  add_window_query(registry, std::move(name), [flag = std::move(flag)](Shell& shell, const Value&) -> Result<Value> {
    return Value(flag(shell));
  });
}

}  // namespace

void register_core_commands(CommandRegistry& registry) {
  // Application identity.
  auto constant = [&registry](std::string name, std::function<Value(Shell&)> value) {
    registry.add("plugin:app|" + name, [value = std::move(value)](Shell& shell, const Value&, Reply reply) {
      reply(value(shell));
    });
  };
  constant("name", [](Shell& s) { return Value(s.context.package.name); });
  constant("version", [](Shell& s) { return Value(s.context.identity.version); });
  constant("identifier", [](Shell& s) { return Value(s.context.identity.identifier); });
  // Answers the same identity version as "version".
  constant("shell_version", [](Shell& s) { return Value(s.context.identity.version); });

  // Events: the page's subscriptions live on the main thread beside the window.
  registry.add("plugin:event|listen", [](Shell& shell, const Value& args, Reply reply) {
    auto event = event_arg(args);
    if (!event) return reply(fail(event.error()));
    auto handler = id_arg(args, "handler");
    if (!handler) return reply(fail(handler.error()));
    reply(Value(shell.events.listen(*event, *handler)));
  });
  // Once the id parses, the answer is always null: nothing from unlisten is passed back.
  registry.add("plugin:event|unlisten", [](Shell& shell, const Value& args, Reply reply) {
    auto id = id_arg(args, "eventId");
    if (!id) return reply(fail(id.error()));
    shell.events.unlisten(*id);
    reply(Value{});
  });
  // Held as a lambda so emit_to can forward to it after resolving its target. A missing payload
  // goes out as a null value, and a failure from the app handle's emit is passed back.
  auto emit = [](Shell& shell, const Value& args, Reply reply) {
    auto event = event_arg(args);
    if (!event) return reply(fail(event.error()));
    const Value* payload = args.find("payload");
    auto sent = shell.app_handle->emit(*event, payload ? *payload : Value{});
    if (!sent) return reply(fail(sent.error()));
    reply(Value{});
  };
  registry.add("plugin:event|emit", emit);
  registry.add("plugin:event|emit_to", [emit](Shell& shell, const Value& args, Reply reply) {
    // The target is a label or {kind, label}; only the one window exists.
    const Value* target = args.find("target");
    // No target means this window; a string is the label itself; an object supplies its "label"
    // field, defaulting to this window's label.
    std::string label = !target                ? shell.window_config->label
                        : target->is_string() ? target->as_string()
                                              : text_option(*target, "label", shell.window_config->label);
    // A target naming another window answers null and nothing is emitted, rather than failing.
    if (label != shell.window_config->label) return reply(Value{});
    emit(shell, args, std::move(reply));
  });

  // Window queries.
  add_window_query(registry, "title", [](Shell& s, const Value&) -> Result<Value> {
    return Value(gtk_window_get_title(GTK_WINDOW(s.window)));
  });
  add_window_query(registry, "inner_size", [](Shell& s, const Value&) -> Result<Value> {
    // Measured on the web view's allocation, which needs no realized window, unlike the outer size
    // below.
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(s.view), &a);
    return size_value(s, a.width, a.height);
  });
  add_window_query(registry, "outer_size", [](Shell& s, const Value&) -> Result<Value> {
    // Frame extents include the window manager's decorations and exist only once the window is
    // realized, hence the error before then.
    GdkWindow* gdk = gtk_widget_get_window(s.window);
    if (!gdk) return fail("the window is not shown");
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return size_value(s, frame.width, frame.height);
  });
  add_window_query(registry, "inner_position", [](Shell& s, const Value&) -> Result<Value> {
    GdkWindow* gdk = gtk_widget_get_window(s.window);
    if (!gdk) return fail("the window is not shown");
    int x = 0, y = 0;
    // The window's top-left on the screen in logical pixels, scaled like the sizes.
    gdk_window_get_origin(gdk, &x, &y);
    return position_value(s, x, y);
  });
  add_window_query(registry, "outer_position", [](Shell& s, const Value&) -> Result<Value> {
    GdkWindow* gdk = gtk_widget_get_window(s.window);
    if (!gdk) return fail("the window is not shown");
    GdkRectangle frame;
    // The frame rectangle's corner rather than the client origin, so the decorations are counted
    // in.
    gdk_window_get_frame_extents(gdk, &frame);
    return position_value(s, frame.x, frame.y);
  });
  add_window_query(registry, "scale_factor", [](Shell& s, const Value&) -> Result<Value> { return Value(scale(s)); });
  // Dark when GTK prefers a dark theme or the theme name ends in "-dark". g_object_get hands back
  // a copy of the name string, so it is freed here.
  add_window_query(registry, "theme", [](Shell&, const Value&) -> Result<Value> {
    gboolean dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme,
                 nullptr);
    if (theme && g_str_has_suffix(theme, "-dark")) dark = TRUE;
    g_free(theme);
    return Value(dark ? "dark" : "light");
  });
  add_window_query(registry, "get_all_windows", [](Shell& s, const Value&) -> Result<Value> {
    // Always the one label, since this shell has a single window.
    return Value(json::Array{Value(s.window_config->label)});
  });
  add_flag(registry, "is_focused", [](Shell& s) { return gtk_window_is_active(GTK_WINDOW(s.window)) != 0; });
  add_flag(registry, "is_maximized", [](Shell& s) { return gtk_window_is_maximized(GTK_WINDOW(s.window)) != 0; });
  add_flag(registry, "is_minimized", [](Shell& s) { return (window_state(s) & GDK_WINDOW_STATE_ICONIFIED) != 0; });
  add_flag(registry, "is_fullscreen", [](Shell& s) { return (window_state(s) & GDK_WINDOW_STATE_FULLSCREEN) != 0; });
  add_flag(registry, "is_resizable", [](Shell& s) { return gtk_window_get_resizable(GTK_WINDOW(s.window)) != 0; });
  // Maximizable simply follows resizable, and minimizable below is always true; no separate GTK
  // setting is read for either.
  add_flag(registry, "is_maximizable", [](Shell& s) { return gtk_window_get_resizable(GTK_WINDOW(s.window)) != 0; });
  add_flag(registry, "is_decorated", [](Shell& s) { return gtk_window_get_decorated(GTK_WINDOW(s.window)) != 0; });
  add_flag(registry, "is_closable", [](Shell& s) { return gtk_window_get_deletable(GTK_WINDOW(s.window)) != 0; });
  add_flag(registry, "is_minimizable", [](Shell&) { return true; });
  add_flag(registry, "is_visible", [](Shell& s) { return gtk_widget_get_visible(s.window) != 0; });
  add_flag(registry, "is_enabled", [](Shell& s) { return gtk_widget_get_sensitive(s.window) != 0; });
  add_flag(registry, "is_always_on_top", [](Shell& s) { return (window_state(s) & GDK_WINDOW_STATE_ABOVE) != 0; });
  add_window_query(registry, "internal_toggle_maximize", [](Shell& s, const Value&) -> Result<Value> {
    // A window of fixed size is left as it is and answers null; otherwise the maximized state is
    // flipped.
    if (!gtk_window_get_resizable(GTK_WINDOW(s.window))) return Value{};
    if (gtk_window_is_maximized(GTK_WINDOW(s.window))) gtk_window_unmaximize(GTK_WINDOW(s.window));
    else gtk_window_maximize(GTK_WINDOW(s.window));
    return Value{};
  });
  add_window_query(registry, "current_monitor", [](Shell& s, const Value&) -> Result<Value> {
    GdkWindow* gdk = gtk_widget_get_window(s.window);
    // Unlike the size queries, an unrealized window answers a null monitor rather than an error.
    if (!gdk) return Value{};
    return monitor_value(gdk_display_get_monitor_at_window(gtk_widget_get_display(s.window), gdk));
  });
  add_window_query(registry, "primary_monitor", [](Shell& s, const Value&) -> Result<Value> {
    return monitor_value(gdk_display_get_primary_monitor(gtk_widget_get_display(s.window)));
  });
  add_window_query(registry, "available_monitors", [](Shell& s, const Value&) -> Result<Value> {
    GdkDisplay* display = gtk_widget_get_display(s.window);
    json::Array monitors;
    // Monitors in the display's index order, each scaled by its own factor through monitor_value.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      monitors.push_back(monitor_value(gdk_display_get_monitor(display, i)));
    return Value(std::move(monitors));
  });
  add_window_query(registry, "monitor_from_point", [](Shell& s, const Value& args) -> Result<Value> {
    const Value* x = args.find("x");
    const Value* y = args.find("y");
    auto is_number = [](const Value* v) {
      return v && (v->kind() == json::Kind::unsigned_integer || v->kind() == json::Kind::signed_integer ||
                   v->kind() == json::Kind::floating);
    };
    // Integers of either sign and floats are taken. The point comes in device pixels and is
    // divided by the window's scale before GDK looks it up: (3000, 400) at scale 2 asks for (1500,
    // 200), and the cast truncates toward zero.
    if (!is_number(x) || !is_number(y)) return fail("missing or invalid `x` or `y`");
    const double f = scale(s);
    return monitor_value(gdk_display_get_monitor_at_point(gtk_widget_get_display(s.window),
                                                          static_cast<int>(x->as_double() / f),
                                                          static_cast<int>(y->as_double() / f)));
  });
  add_window_query(registry, "cursor_position", [](Shell& s, const Value&) -> Result<Value> {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(s.window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return fail("no pointer device");
    int x = 0, y = 0;
    // The null screen argument drops that output; only the coordinates are kept and scaled like
    // window positions.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return position_value(s, x, y);
  });

  // The web view fills the window.
  auto add_webview_query = [&registry](std::string name, Query query) {
    registry.add("plugin:webview|" + name, [query = std::move(query)](Shell& shell, const Value& args, Reply reply) {
      reply(query(shell, args));
    });
  };
  add_webview_query("get_all_webviews", [](Shell& s, const Value&) -> Result<Value> {
    // One web view, labeled the same as the window it fills.
    return Value(json::Array{Value::object({{"label", s.window_config->label}, {"windowLabel", s.window_config->label}})});
  });
  add_webview_query("webview_size", [](Shell& s, const Value&) -> Result<Value> {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(s.view), &a);
    return size_value(s, a.width, a.height);
  });
  add_webview_query("webview_position", [](Shell& s, const Value&) -> Result<Value> {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(s.view), &a);
    // The view's place within the window, taken from its allocation and scaled like the window's
    // positions.
    return position_value(s, a.x, a.y);
  });
  add_webview_query("internal_toggle_devtools", [](Shell& s, const Value&) -> Result<Value> {
    // Only a context with development_build set, which create_app_context sets under
    // QUORLEX_DEVELOPMENT_BUILD, can open the inspector. An open inspector has a web view of its
    // own, which is how the toggle tells open from closed.
    if (!s.context.development_build) return fail("Developer tools are not available in this build");
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(s.view);
    if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
    else webkit_web_inspector_show(inspector);
    return Value{};
  });
}

}  // namespace quorlex::platform::shell
