#include "ai_provider/stream_readers.hpp"

#include "ai_provider/messages.hpp"
#include "platform/fs.hpp"

namespace quorlex::ai_provider {

namespace {

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// The code point that starts at `i` in valid UTF-8, and its length.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, n};
}

// Where the code point that ends just before `end` starts.
std::size_t previous_start(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

constexpr std::string_view data_prefix = "data: ";

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    auto [cp, n] = code_point_at(text, 0);
    if (!is_white_space(cp)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    std::size_t start = previous_start(text, text.size());
    if (!is_white_space(code_point_at(text, start).first)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

bool ChatStreamReader::feed(std::string_view piece) {
  if (ended_) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = piece.find('\n', start);
    if (lf == std::string_view::npos) break;
    std::string_view tail = piece.substr(start, lf - start);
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
  buffer_.append(piece.substr(start));
  return true;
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
