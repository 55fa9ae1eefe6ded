#include "platform/app_handle.hpp"

#include <cstdlib>

#include "platform/build_info.hpp"

namespace quorlex::platform {

Result<std::filesystem::path> AppHandle::app_data_dir() const { return default_app_data_dir(); }

std::string unbuilt_answer_text(std::string_view cause) {
  return "The answer could not be built: " + std::string(cause);
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<std::filesystem::path> default_app_data_dir() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return fail("unknown path");
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / app_identifier;
}

}  // namespace quorlex::platform
