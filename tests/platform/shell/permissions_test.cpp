/*
 * Tests the program's grant, in which check takes a command, a window label and whether the caller
 * is local, and refuses with one fixed ACL message. It also tests the plugin-name test for shell
 * commands and the glob matching of window labels.
 */
#include "platform/shell/permissions.hpp"

#include <gtest/gtest.h>

namespace quorlex::platform::shell {
namespace {

TEST(Permissions, MainMayCallExactlyTheGrantedShellCommands) {
  auto authority = PermissionAuthority::program_grant();
  // The grant holds exactly 93 commands, so adding or removing one must change this count.
  EXPECT_EQ(authority.allowed_commands().size(), 93u);
  for (std::string_view name : {"plugin:dialog|open", "plugin:dialog|confirm", "plugin:event|listen",
                                "plugin:event|unlisten", "plugin:window|title", "plugin:menu|set_as_app_menu",
                                "plugin:app|shell_version", "plugin:resources|close"})
    EXPECT_TRUE(authority.check(name, "main", true)) << name;

  // Refusals cover commands outside the grant, another window label, a non-local caller, and names
  // that differ only in case or by a trailing space, so matching is exact.
  struct Case {
    std::string_view command, label;
    bool local;
  } refused[] = {
      {"plugin:window|close", "main", true},        {"plugin:window|set_size", "main", true},
      {"plugin:webview|set_webview_size", "main", true}, {"plugin:fs|read_file", "main", true},
      {"plugin:dialog|open", "other", true},        {"plugin:dialog|open", "main", false},
      {"plugin:Dialog|open", "main", true},         {"plugin:dialog|open ", "main", true},
  };
  for (const auto& c : refused) {
    auto result = authority.check(c.command, c.label, c.local);
    ASSERT_FALSE(result) << c.command;
    EXPECT_EQ(result.error(), "Command " + std::string(c.command) + " not allowed by ACL");
  }
}

TEST(Permissions, ShellCommandsAreThePluginNames) {
  EXPECT_TRUE(is_shell_command("plugin:dialog|open"));
  EXPECT_FALSE(is_shell_command("local_list_files"));
  // The "plugin:" prefix is matched case-sensitively.
  EXPECT_FALSE(is_shell_command("Plugin:dialog|open"));
}

TEST(Permissions, WindowPatternsAreGlobs) {
  struct Case {
    std::string_view pattern, label;
    bool matches;
  } cases[] = {{"main", "main", true},   {"main", "main2", false}, {"main", "mai", false}, {"*", "x", true},
               {"m*n", "main", true},    {"m?in", "main", true},   {"m?n", "main", false}};
  // '*' matches any run of characters and '?' exactly one, and the whole label must match. "m?n"
  // fails on "main" because '?' takes one letter only.
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.label), c.matches) << c.pattern << " " << c.label;
}

}  // namespace
}  // namespace quorlex::platform::shell
