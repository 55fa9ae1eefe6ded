#pragma once
// Which of the shell's own commands ("plugin:<plugin>|<command>") a window may call. The
// grant is fixed at build time: window "main" may call the shell's default set and the
// file dialogs, 93 commands; the program's own commands are never checked here.
#include <set>
#include <vector>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quorlex::platform::shell {

inline constexpr std::string_view shell_command_prefix = "plugin:";

bool is_shell_command(std::string_view name);

// Matches a window label against a glob pattern ("*" any run, "?" one character).
bool glob_match(std::string_view pattern, std::string_view text);

struct Grant {
  std::string command;         // full name
  std::string window_pattern;  // "main"
  bool local_pages_only = true;
};

class PermissionAuthority {
 public:
  // The program's grant.
  static PermissionAuthority program_grant();

  // Nothing for an allowed call, else "Command <name> not allowed by ACL". `local_page`
  // tells whether the calling page is one the application serves itself.
  Result<void> check(std::string_view command, std::string_view window_label, bool local_page) const;

  const std::set<std::string, std::less<>>& allowed_commands() const { return names_; }

 private:
  std::vector<Grant> grants_;
  std::set<std::string, std::less<>> names_;
};

}  // namespace quorlex::platform::shell
