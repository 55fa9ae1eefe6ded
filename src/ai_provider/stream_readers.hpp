#pragma once
// The readers of streamed replies over HTTP: newline-delimited JSON (the local model
// server) and server-sent events (OpenAI-compatible services and Gemini). Both split the
// body at line-feed bytes and decode each line on its own, so a line or a character cut
// by a network chunk is read whole once its line feed has come, and a line that is not
// UTF-8 costs only itself.
#include <functional>
#include <string>
#include <string_view>

#include "platform/json.hpp"
#include "platform/result.hpp"

namespace quorlex::ai_provider {

inline constexpr std::string_view chunk_event = "ai-response-chunk";
inline constexpr std::string_view done_event = "ai-response-done";

// Hands an event to the page; its failure is ignored by the readers.
using EmitEvent = std::function<void(std::string_view event, const json::Value& payload)>;

// Text with Unicode White_Space removed at both ends.
std::string_view trim_white_space(std::string_view text);

class ChatStreamReader {
 public:
  enum class Format { ollama, openai, gemini };
  ChatStreamReader(Format format, EmitEvent emit) : format_(format), emit_(std::move(emit)) {}

  // The next piece of the body; false once the reply is complete or has failed, after
  // which the rest of the body is not needed.
  bool feed(std::string_view piece);
  // The call's outcome once reading has ended: by the reader itself, at the end of the
  // body (`body_complete`), or because the body broke off.
  Result<void> finish(bool body_complete);

 private:
  // Handles one line; false ends the reading.
  bool line(std::string_view bytes);
  bool ollama_line(std::string_view text);
  bool event_line(std::string_view text);

  Format format_;
  EmitEvent emit_;
  std::string buffer_;  // bytes after the last line feed
  bool ended_ = false;
  bool done_ = false;
  std::string error_;
};

}  // namespace quorlex::ai_provider
