#include "ai_provider/stream_readers.hpp"

#include "ai_provider/messages.hpp"
#include "platform/utf8.hpp"

namespace quorlex::ai_provider {

namespace {

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

constexpr std::string_view data_prefix = "data: ";

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t next = 0;
    if (!is_white_space(platform::decode_utf8(text, next))) break;
    text.remove_prefix(next);
  }
  while (!text.empty()) {
    std::size_t start = platform::utf8_sequence_start(text, text.size());
    std::size_t at = start;
    if (!is_white_space(platform::decode_utf8(text, at))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

bool ChatStreamReader::feed(std::string_view piece) {
  if (ended_) return false;
  received_ += piece.size();
  if (received_ > reply_limit_bytes) return stop(reply_too_large_text);
  std::size_t start = 0;
  while (true) {
    std::size_t lf = piece.find('\n', start);
    if (lf == std::string_view::npos) break;
    std::string_view tail = piece.substr(start, lf - start);
    if (buffer_.size() + tail.size() > stream_line_limit_bytes) return stop(line_too_long_text);
    bool go_on;
    if (buffer_.empty()) {
      go_on = line(tail);
    } else {
      buffer_.append(tail);
      std::string whole = std::move(buffer_);
      buffer_.clear();
      go_on = line(whole);
    }
    if (!go_on) {
      ended_ = true;
      return false;
    }
    start = lf + 1;
  }
  if (buffer_.size() + (piece.size() - start) > stream_line_limit_bytes) return stop(line_too_long_text);
  buffer_.append(piece.substr(start));
  return true;
}

bool ChatStreamReader::stop(std::string_view error) {
  error_ = error;
  buffer_.clear();
  ended_ = true;
  return false;
}

bool ChatStreamReader::line(std::string_view bytes) {
  if (!platform::is_valid_utf8(bytes)) return true;
  return format_ == Format::ollama ? ollama_line(bytes) : event_line(bytes);
}

bool ChatStreamReader::ollama_line(std::string_view text) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (trim_white_space(text).empty()) return true;
  auto value = json::parse(text);
  if (!value) return true;
  if (auto reply = read_ollama_response(*value)) {
    if (reply->done) {
      emit_(done_event, json::Value());
      done_ = true;
      return false;
    }
    emit_(chunk_event, json::Value(std::move(reply->message.content)));
    return true;
  }
  if (const json::Value* error = value->find("error"); error && error->is_string()) {
    error_ = "Ollama error: " + error->as_string();
    return false;
  }
  return true;
}

bool ChatStreamReader::event_line(std::string_view text) {
  text = trim_white_space(text);
  if (text.empty()) return true;
  if (format_ == Format::openai && text == "data: [DONE]") {
    emit_(done_event, json::Value());
    done_ = true;
    return false;
  }
  if (!text.starts_with(data_prefix)) return true;
  auto value = json::parse(text.substr(data_prefix.size()));
  if (!value) return true;
  const json::Value* piece =
      value->pointer(format_ == Format::openai ? "/choices/0/delta/content" : "/candidates/0/content/parts/0/text");
  if (piece && piece->is_string()) emit_(chunk_event, *piece);
  return true;
}

Result<void> ChatStreamReader::finish(bool body_complete) {
  if (done_) return {};
  if (!error_.empty()) return fail(error_);
  if (!body_complete) return fail("request or response body error");
  if (format_ == Format::ollama) {
    // The last line may come without its line feed.
    if (!buffer_.empty()) {
      std::string last = std::move(buffer_);
      buffer_.clear();
      line(last);
      if (done_) return {};
      if (!error_.empty()) return fail(error_);
    }
    return fail("Ollama stream ended before the reply was complete");
  }
  emit_(done_event, json::Value());
  return {};
}

}  // namespace quorlex::ai_provider
