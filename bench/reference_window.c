/* The reference for the start-up benchmark: the smallest WebKitGTK window that loads one
 * static page and answers the page's calls through a script message handler with reply,
 * the same way the app does. WebDriver may attach, as to the app with --automation. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char *page =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Reference</title></head>"
    "<body><div id=\"root\"><div class=\"app-frame\"></div></div></body></html>";

static const char *page_interface =
    "window.__QUORLEX_IPC__ = { invoke: (cmd, args) => window.webkit.messageHandlers.quorlex"
    ".postMessage(JSON.stringify({ cmd, args })).then((t) => { const r = JSON.parse(t);"
    " if ('err' in r) throw r.err; return r.ok; }) };";

static gboolean on_message(WebKitUserContentManager *m, JSCValue *value, WebKitScriptMessageReply *reply,
                           gpointer data) {
  (void)m;
  (void)value;
  (void)data;
  JSCValue *answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":\"0.1.0\"}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static WebKitWebView *view;

static WebKitWebView *on_create_view(WebKitAutomationSession *s, gpointer d) {
  (void)s;
  (void)d;
  return view;
}

static void on_automation(WebKitWebContext *c, WebKitAutomationSession *session, gpointer d) {
  (void)c;
  (void)d;
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), NULL);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_new();
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation), NULL);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(
      content, webkit_user_script_new(page_interface, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL));
  g_signal_connect(content, "script-message-with-reply-received::quorlex", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quorlex", NULL);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "is-controlled-by-automation", TRUE, NULL));
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  webkit_web_view_load_html(view, page, "http://reference.invalid/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
