/*
 * Assembles the AppContext the shell starts from: identity and package version from the build
 * information, one main window, the page's security policy and development URL, the embedded file
 * table, the program's permission grant and a built-in 16 by 16 RGBA icon. Everything comes from
 * compile-time constants, so each call builds the same context.
 */
#include <array>

#include "platform/build_info.hpp"
#include "platform/shell/shell.hpp"

namespace quorlex::platform::shell {

namespace {

// 16 by 16 pixels, RGBA, rows from the top: the 16-pixel image of the packaging icons.
constexpr std::array<std::uint8_t, 16 * 16 * 4> default_icon_rgba = {
#include "platform/shell/default_icon.inc"
};

}  // namespace

AppContext create_app_context() {
  AppContext context;
  context.identity = Identity{"Quorlex", std::string(app_version), std::string(app_identifier)};
  context.windows.push_back(WindowConfig{"main", "index.html", "Quorlex", 1000, 700, true, true});
  context.content_security_policy = std::string(content_security_policy);
  context.development_url = std::string(development_url);
#ifdef QUORLEX_DEVELOPMENT_BUILD
  // Stays false in other builds, and the devtools toggle among the core commands then refuses to
  // open the inspector.
  context.development_build = true;
#endif
  context.assets = &embedded_table();
  context.package = PackageInfo{"Quorlex", SemanticVersion{app_version_major, app_version_minor, app_version_patch},
                                "", "", "quorlex"};
  context.permissions = PermissionAuthority::program_grant();
  context.default_icon = WindowIcon{16, 16, default_icon_rgba};
  return context;
}

}  // namespace quorlex::platform::shell
