#pragma once
// What a command may ask of the application that owns the calling window: emit an event
// to the page, and find the per-user application folder. The desktop window and the
// headless ipc shell each provide one.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/json.hpp"
#include "platform/result.hpp"

namespace quorlex::platform {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Hands the event to the page without waiting for it. Names are made of letters,
  // digits, "-", "/", ":" and "_"; any other name is refused with an error text.
  virtual Result<void> emit(std::string_view event, const json::Value& payload) = 0;

  // The per-user application folder (not created here), or "unknown path".
  virtual Result<std::filesystem::path> app_data_dir() const;
};

// The answer of a call whose answer could not be built (out of memory for a large file's
// content, say): the call is still answered, once, with the cause.
std::string unbuilt_answer_text(std::string_view cause);

// True when an event name consists only of the characters the page's bridge accepts.
bool is_valid_event_name(std::string_view name);

// $XDG_DATA_HOME when absolute, else $HOME/.local/share, joined with the identifier;
// "unknown path" when neither is set.
Result<std::filesystem::path> default_app_data_dir();

}  // namespace quorlex::platform
