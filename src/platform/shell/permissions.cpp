/*
 * Decides which shell commands a window may call. program_grant expands the fixed table of plug-in
 * command sets into one grant per full command name. Every grant is for the window labelled "main"
 * and for local pages only, and the names are also kept in a set for listing. check walks the
 * grants and accepts the first one whose name, window pattern and page condition all fit.
 */
#include "platform/shell/permissions.hpp"

#include <initializer_list>
#include <utility>
#include <vector>

namespace quorlex::platform::shell {

namespace {

// The default sets of the shell's core plug-ins and of the dialog plug-in.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& granted_sets() {
  // The table is built on first use, and its views point at string literals, so they stay valid
  // for the life of the process.
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> sets = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
        "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
        "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "scale_factor", "theme", "title"}},
  };
  return sets;
}

}  // namespace

bool is_shell_command(std::string_view name) { return name.starts_with(shell_command_prefix); }

bool glob_match(std::string_view pattern, std::string_view text) {
  // star remembers the last '*' seen, and mark remembers how much text that star has swallowed so
  // far. On a mismatch, the match restarts just after the star with one more character swallowed.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match the empty rest, so "ma*" accepts "ma".
  return p == pattern.size();
}

PermissionAuthority PermissionAuthority::program_grant() {
  PermissionAuthority authority;
  for (const auto& [plugin, commands] : granted_sets()) {
    for (auto command : commands) {
      // For example, "plugin:" + "dialog" + "|" + "open" gives "plugin:dialog|open", the name the
      // page sends.
      std::string full = std::string(shell_command_prefix) + std::string(plugin) + "|" + std::string(command);
      authority.names_.insert(full);
      authority.grants_.push_back(Grant{std::move(full), "main", true});
    }
  }
  return authority;
}

Result<void> PermissionAuthority::check(std::string_view command, std::string_view window_label,
                                        bool local_page) const {
  // The scan is linear. The command must match exactly, while only the window label is matched as
  // a pattern, and a grant limited to local pages is skipped for any other page.
  for (const auto& grant : grants_) {
    if (grant.command != command) continue;
    if (!glob_match(grant.window_pattern, window_label)) continue;
    if (grant.local_pages_only && !local_page) continue;
    return {};
  }
  // This is the same text route_page_call returns for a program command sent from a page that is
  // not local.
  return fail("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace quorlex::platform::shell
