#pragma once
// The readers of streamed replies over HTTP: newline-delimited JSON (the local model
// server) and server-sent events (OpenAI-compatible services and Gemini). Both split the
// body at line-feed bytes and decode each line on its own, so a line or a character cut
// by a network chunk is read whole once its line feed has come, and a line that is not
// UTF-8 costs only itself.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/json.hpp"
#include "platform/result.hpp"

namespace quorlex::ai_provider {

inline constexpr std::string_view chunk_event = "ai-response-chunk";
inline constexpr std::string_view done_event = "ai-response-done";

// A reply ends in a failure once one of its lines outgrows the line limit or the whole
// body the reply limit: a provider that never ends a line, or never ends its reply, would
// otherwise fill memory until the deadline.
inline constexpr std::size_t stream_line_limit_bytes = std::size_t{1} << 20;
inline constexpr std::size_t reply_limit_bytes = std::size_t{16} << 20;
inline constexpr std::string_view line_too_long_text = "A line of the provider's reply is longer than 1 MiB";
inline constexpr std::string_view reply_too_large_text = "The provider's reply is larger than 16 MiB";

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
  // Ends the reading with the failure text.
  bool stop(std::string_view error);
  // Handles one line; false ends the reading.
  bool line(std::string_view bytes);
  bool ollama_line(std::string_view text);
  bool event_line(std::string_view text);

  Format format_;
  EmitEvent emit_;
  std::string buffer_;  // bytes after the last line feed
  std::size_t received_ = 0;
  bool ended_ = false;
  bool done_ = false;
  std::string error_;
};

}  // namespace quorlex::ai_provider
