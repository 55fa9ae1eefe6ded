// The native dialog plug-in: file choosers through the desktop portal where there is one
// (GtkFileChooserNative), message boxes as GTK message dialogs. Each answers when the user
// closes it, without blocking the main loop.
#include "platform/shell/gtk_shell.hpp"

namespace quorlex::platform::shell {

namespace {

using json::Value;

// The page passes its options either whole or under "options".
const Value& options_of(const Value& args) {
  // The page's options are read from the nested "options" object when args is an object holding
  // one, and from args itself otherwise; for example {"options":{"title":"A"}} yields the inner
  // object, while {"title":"A"} or {"options":5} yields args unchanged.
  const Value* nested = args.is_object() ? args.find("options") : nullptr;
  return nested && nested->is_object() ? *nested : args;
}

// Each entry of the "filters" array becomes one named filter, with one glob per string extension;
// a filter with no usable extensions is still added, just without patterns.
void add_filters(GtkFileChooser* chooser, const Value& options) {
  const Value* filters = options.find("filters");
  if (!filters || !filters->is_array() || filters->kind() != json::Kind::array) return;
  for (const Value& f : filters->as_array()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_option(f, "name").c_str());
    if (const Value* extensions = f.find("extensions"); extensions && extensions->kind() == json::Kind::array) {
      for (const Value& ext : extensions->as_array()) {
        if (!ext.is_string()) continue;
        // A bare "*" stays a match-all glob, and any other extension gets a "*." prefix, so "png"
        // becomes "*.png".
        std::string pattern = ext.as_string() == "*" ? "*" : "*." + ext.as_string();
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Carries one dialog's reply across the asynchronous wait; it is allocated when the dialog is
// shown and freed by the response handler.
struct ChooserRequest {
  Reply reply;
  bool multiple;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes ownership of the request, so it is freed when this handler returns.
  std::unique_ptr<ChooserRequest> request(static_cast<ChooserRequest*>(data));
  Value answer;
  // Cancel, or any response other than accept, replies with a default-constructed Value.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json::Array paths;
    // Each returned file name is freed after it is turned into a Value, and the list itself is
    // freed after the loop.
    for (GSList* it = files; it; it = it->next) {
      paths.push_back(Value(static_cast<const char*>(it->data)));
      g_free(it->data);
    }
    g_slist_free(files);
    // A multiple-selection request always answers with an array, even for one file; a
    // single-selection request answers with the first path, or the default Value if none came
    // back.
    if (request->multiple) answer = Value(std::move(paths));
    else if (!paths.empty()) answer = std::move(paths.front());
  }
  request->reply(std::move(answer));
  // Drops the reference taken by gtk_file_chooser_native_new, after the reply has been sent.
  g_object_unref(dialog);
}

// Saving always picks a single file and ignores "directory"; otherwise "directory" switches to
// folder selection and "multiple" allows several picks.
void show_chooser(Shell& shell, const Value& args, Reply reply, bool save) {
  const Value& options = options_of(args);
  const bool directory = bool_option(options, "directory");
  const bool multiple = !save && bool_option(options, "multiple");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text_option(options, "title", save ? "Save File" : directory ? "Open Folder" : "Open File");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(shell.window), action,
                                                              save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options);
  // An existing directory becomes the start folder. When saving to a file path such as
  // "/home/u/report.txt", the folder "/home/u" is used if it exists and "report.txt" is prefilled
  // as the name. When opening, the path is preselected as a file.
  if (std::string start = text_option(options, "defaultPath"); !start.empty()) {
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
    } else if (save) {
      gchar* folder = g_path_get_dirname(start.c_str());
      gchar* name = g_path_get_basename(start.c_str());
      if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, folder);
      gtk_file_chooser_set_current_name(chooser, name);
      g_free(folder);
      g_free(name);
    } else {
      gtk_file_chooser_set_filename(chooser, start.c_str());
    }
  }
  // Ownership of the request passes to on_chooser_response through the signal's user data.
  auto* request = new ChooserRequest{std::move(reply), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), request);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

enum class Buttons { ok, ok_cancel, yes_no };

struct MessageRequest {
  Reply reply;
  bool answers_boolean;
};

// Only the accept button answers true; the reject button and any other way of closing the box
// answer false. A plain message answers with a default Value.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageRequest> request(static_cast<MessageRequest*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (request->answers_boolean) request->reply(Value(response == GTK_RESPONSE_ACCEPT));
  else request->reply(Value{});
}

void show_message(Shell& shell, const Value& args, Reply reply, Buttons buttons) {
  const Value& options = options_of(args);
  // A top-level "message" in args takes precedence over one inside options.
  std::string message = text_option(args, "message", text_option(options, "message"));
  std::string kind = text_option(options, "kind", "info");
  // An explicit warning or error kind wins; otherwise a plain message shows as info, and ask or
  // confirm shows as a question.
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                        : kind == "error" ? GTK_MESSAGE_ERROR
                        : buttons == Buttons::ok ? GTK_MESSAGE_INFO
                                                 : GTK_MESSAGE_QUESTION;
  // The "%s" format keeps any percent signs in the message from being read as format directives.
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(shell.window), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                             message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), text_option(options, "title", shell.window_config->title).c_str());
  const char* ok = buttons == Buttons::yes_no ? "Yes" : "OK";
  const char* cancel = buttons == Buttons::yes_no ? "No" : "Cancel";
  // Only ask and confirm get a reject button; both labels can be replaced through cancelLabel and
  // okLabel.
  if (buttons != Buttons::ok)
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_option(options, "cancelLabel", cancel).c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), text_option(options, "okLabel", ok).c_str(), GTK_RESPONSE_ACCEPT);
  // Pressing Enter chooses the accept button.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto* request = new MessageRequest{std::move(reply), buttons != Buttons::ok};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), request);
  gtk_widget_show(dialog);
}

}  // namespace

Plugin dialog_plugin() {
  return Plugin{"dialog", [](CommandRegistry& registry) {
                  registry.add("plugin:dialog|open", [](Shell& s, const Value& a, Reply r) {
                    show_chooser(s, a, std::move(r), false);
                  });
                  registry.add("plugin:dialog|save", [](Shell& s, const Value& a, Reply r) {
                    show_chooser(s, a, std::move(r), true);
                  });
                  registry.add("plugin:dialog|message", [](Shell& s, const Value& a, Reply r) {
                    show_message(s, a, std::move(r), Buttons::ok);
                  });
                  registry.add("plugin:dialog|ask", [](Shell& s, const Value& a, Reply r) {
                    show_message(s, a, std::move(r), Buttons::yes_no);
                  });
                  registry.add("plugin:dialog|confirm", [](Shell& s, const Value& a, Reply r) {
                    show_message(s, a, std::move(r), Buttons::ok_cancel);
                  });
                }};
}

}  // namespace quorlex::platform::shell
