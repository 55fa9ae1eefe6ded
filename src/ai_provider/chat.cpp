#include "ai_provider/chat.hpp"

#include <cstdlib>
#include <optional>

#include "ai_provider/bedrock.hpp"
#include "platform/http.hpp"

namespace quorlex::ai_provider {

namespace http = platform::http;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds once_limit{60'000};
constexpr milliseconds stream_limit{120'000};
constexpr milliseconds ollama_test_limit{5'000};
constexpr milliseconds test_limit{10'000};

std::string without_trailing_slashes(std::string address) {
  while (address.ends_with('/')) address.pop_back();
  return address;
}

std::string env_or(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string(fallback);
}

std::string bearer(std::string_view key) { return "Bearer " + std::string(key); }

http::Request json_post(std::string address, const json::Value& body, milliseconds limit) {
  http::Request request;
  request.method = "POST";
  request.url = std::move(address);
  request.timeout = limit;
  request.set_json_body(json::write(body));
  return request;
}

http::Request get(std::string address, milliseconds limit) {
  http::Request request;
  request.url = std::move(address);
  request.timeout = limit;
  return request;
}

std::string decode_error() {
  http::Failure failure;
  failure.kind = http::FailureKind::decode;
  return failure.text();
}

// What one request to an HTTP provider came to.
struct Outcome {
  std::optional<http::Head> head;  // the reply's head, once it arrived
  std::string body;                // a 2xx body when collected, or the text of another
  std::optional<http::Failure> failure;
  bool too_large = false;  // the collected body reached the reply limit and was left unread

  bool success() const { return head && http::is_success(head->status); }
  std::string status() const { return http::status_text(head->status); }
};

// A 2xx body goes to `on_body` when one is given and is collected otherwise; the body of
// another status is read as text only when `read_error_body` (a cut one, or one beyond the
// reply limit, counts as empty).
Outcome run(const http::Request& request, bool read_error_body, const http::BodySink* on_body = nullptr) {
  Outcome out;
  auto done = http::exchange(
      request,
      [&](const http::Head& head) {
        out.head = head;
        return http::is_success(head.status) || read_error_body;
      },
      [&](std::string_view piece) {
        if (on_body && out.success()) return (*on_body)(piece);
        if (out.body.size() + piece.size() > reply_limit_bytes) {
          out.too_large = true;
          return false;
        }
        out.body.append(piece);
        return true;
      });
  if (!done) out.failure = std::move(done).error();
  if (out.head && !out.success())
    out.body = out.failure || out.too_large ? std::string() : http::body_text(*out.head, out.body);
  return out;
}

// A 2xx body read as one JSON value, or the client's description of the failure.
Result<json::Value> json_body(const Outcome& out) {
  if (out.failure) return fail(out.failure->text());
  if (out.too_large) return fail(std::string(reply_too_large_text));
  auto value = json::parse(out.body);
  if (!value) return fail(decode_error());
  return std::move(*value);
}

std::string gemini_address(const ai_config::GeminiSettings& settings, std::string_view method) {
  return gemini_base() + "/v1beta/models/" + settings.model + ":" + std::string(method) + settings.api_key;
}

http::Request gemini_request(const ai_config::AiConfig& config, const std::vector<ChatMessage>& conversation,
                             std::string_view method, milliseconds limit) {
  auto request = json_post(gemini_address(config.gemini, method), gemini_request_body(config.system_prompt, conversation),
                           limit);
  request.hidden_query_parameter = "key";
  return request;
}

std::string openai_base(const ai_config::OpenAiSettings& settings) {
  return settings.endpoint ? *settings.endpoint : openai_default_base();
}

json::Value openai_body(const ai_config::AiConfig& config, std::vector<ChatMessage> conversation, bool stream) {
  // Members in alphabetical order, as a general JSON value writes them.
  json::Array messages;
  for (auto& m : build_chat_messages(config.system_prompt, std::move(conversation)))
    messages.push_back(json::Value::object({{"content", std::move(m.content)}, {"role", std::move(m.role)}}));
  return json::Value::object(
      {{"messages", json::Value(std::move(messages))}, {"model", config.openai.model}, {"stream", stream}});
}

http::Request openai_request(const ai_config::AiConfig& config, std::vector<ChatMessage> conversation, bool stream,
                             const std::string& address, milliseconds limit) {
  http::Request request;
  request.method = "POST";
  request.url = address;
  request.timeout = limit;
  request.headers.emplace_back("Authorization", bearer(config.openai.api_key));
  request.set_json_body(json::write(openai_body(config, std::move(conversation), stream)));
  return request;
}

// ----------------------------------------------------------------------------------
// One-shot

Result<std::string> ollama_once(const ai_config::AiConfig& config, std::vector<ChatMessage> conversation) {
  std::string address = without_trailing_slashes(config.ollama.endpoint) + "/api/chat";
  auto messages = build_chat_messages(config.system_prompt, std::move(conversation));
  auto out = run(json_post(address, ollama_chat_request(config.ollama.model, messages, false), once_limit), false);
  if (!out.head) return fail("Failed to reach Ollama at " + address + ": " + out.failure->text());
  if (!out.success()) return fail("Ollama API Error: " + out.status() + " from " + address);
  auto value = TRY(json_body(out));
  auto reply = read_ollama_response(value);
  if (!reply) return fail(decode_error());
  return std::move(reply->message.content);
}

Result<std::string> openai_once(const ai_config::AiConfig& config, std::vector<ChatMessage> conversation) {
  std::string address = without_trailing_slashes(openai_base(config.openai)) + "/v1/chat/completions";
  auto out = run(openai_request(config, std::move(conversation), false, address, once_limit), true);
  if (!out.head) return fail("Failed to reach OpenAI at " + address + ": " + out.failure->text());
  if (!out.success()) return fail("OpenAI API Error " + out.status() + ": " + out.body);
  auto value = TRY(json_body(out));
  const json::Value* content = value.pointer("/choices/0/message/content");
  if (!content || !content->is_string()) return fail("Unexpected OpenAI response format");
  return content->as_string();
}

Result<std::string> gemini_once(const ai_config::AiConfig& config, const std::vector<ChatMessage>& conversation) {
  auto out = run(gemini_request(config, conversation, "generateContent?key=", once_limit), true);
  if (!out.head) return fail("Failed to reach Gemini: " + out.failure->text());
  if (!out.success()) return fail("Gemini API Error " + out.status() + ": " + out.body);
  auto value = TRY(json_body(out));
  const json::Value* text = value.pointer("/candidates/0/content/parts/0/text");
  if (!text || !text->is_string()) return fail("Unexpected Gemini response format");
  return text->as_string();
}

Result<std::string> bedrock_once(const ai_config::AiConfig& config, const std::vector<ChatMessage>& conversation) {
  auto client = bedrock::build_bedrock_client(config.bedrock);
  auto body = bedrock_request_body(build_bedrock_messages(conversation), config.system_prompt);
  auto reply = bedrock::converse(client, config.bedrock.model_id, body, bedrock::chat_limit);
  if (!reply) return fail("Bedrock error: " + std::string(bedrock::kind_text(reply.error())));
  const json::Value* text = reply->pointer("/output/message/content/0/text");
  if (!text || !text->is_string()) return fail("Unexpected Bedrock response format");
  return text->as_string();
}

// ----------------------------------------------------------------------------------
// Streamed

// Runs one streamed HTTP request through its reader.
Outcome run_stream(const http::Request& request, bool read_error_body, ChatStreamReader& reader) {
  http::BodySink sink = [&reader](std::string_view piece) { return reader.feed(piece); };
  return run(request, read_error_body, &sink);
}

Result<void> ollama_stream(const EmitEvent& emit, const ai_config::AiConfig& config, std::vector<ChatMessage> conversation) {
  std::string address = without_trailing_slashes(config.ollama.endpoint) + "/api/chat";
  auto messages = build_chat_messages(config.system_prompt, std::move(conversation));
  ChatStreamReader reader(ChatStreamReader::Format::ollama, emit);
  auto out = run_stream(json_post(address, ollama_chat_request(config.ollama.model, messages, true), stream_limit),
                        false, reader);
  if (!out.head) return fail("Failed to reach Ollama at " + address + ": " + out.failure->text());
  if (!out.success()) return fail("Ollama API Error: " + out.status() + " from " + address);
  return reader.finish(!out.failure);
}

Result<void> openai_stream(const EmitEvent& emit, const ai_config::AiConfig& config, std::vector<ChatMessage> conversation) {
  std::string address = without_trailing_slashes(openai_base(config.openai)) + "/v1/chat/completions";
  ChatStreamReader reader(ChatStreamReader::Format::openai, emit);
  auto out = run_stream(openai_request(config, std::move(conversation), true, address, stream_limit), true, reader);
  if (!out.head) return fail("Failed to reach OpenAI at " + address + ": " + out.failure->text());
  if (!out.success()) return fail("OpenAI API Error " + out.status() + ": " + out.body);
  return reader.finish(!out.failure);
}

Result<void> gemini_stream(const EmitEvent& emit, const ai_config::AiConfig& config,
                           const std::vector<ChatMessage>& conversation) {
  ChatStreamReader reader(ChatStreamReader::Format::gemini, emit);
  auto out = run_stream(gemini_request(config, conversation, "streamGenerateContent?alt=sse&key=", stream_limit),
                        true, reader);
  if (!out.head) return fail("Failed to reach Gemini: " + out.failure->text());
  if (!out.success()) return fail("Gemini API Error " + out.status() + ": " + out.body);
  return reader.finish(!out.failure);
}

Result<void> bedrock_stream(const EmitEvent& emit, const ai_config::AiConfig& config,
                            const std::vector<ChatMessage>& conversation) {
  auto client = bedrock::build_bedrock_client(config.bedrock);
  auto body = bedrock_request_body(build_bedrock_messages(conversation), config.system_prompt);
  bool done = false;
  bool undecodable = false;
  auto streamed = bedrock::converse_stream(
      client, config.bedrock.model_id, body, [&](std::string_view type, std::string_view payload) {
        if (type == "messageStop") {
          done = true;
          return false;
        }
        if (type != "contentBlockDelta") return true;
        auto value = json::parse(payload);
        if (!value) {
          undecodable = true;
          return false;
        }
        // Deltas of other kinds (tool use, reasoning, citations) carry no reply text.
        if (const json::Value* text = value->pointer("/delta/text"); text && text->is_string())
          emit(chunk_event, *text);
        return true;
      });
  if (!streamed) {
    auto kind = std::string(bedrock::kind_text(streamed.error().kind));
    return fail((streamed.error().in_stream ? "Bedrock stream error: " : "Bedrock error: ") + kind);
  }
  if (undecodable) return fail("Bedrock stream error: " + std::string(bedrock::kind_text(bedrock::ErrorKind::response)));
  emit(done_event, json::Value());
  return {};
}

// ----------------------------------------------------------------------------------
// Connection test

Result<AiTestResult> test_ollama(const ai_config::OllamaSettings& settings) {
  auto out = run(get(without_trailing_slashes(settings.endpoint) + "/api/tags", ollama_test_limit), false);
  if (!out.head) return fail("Cannot reach Ollama at " + settings.endpoint + ": " + out.failure->text());
  if (!out.success()) return fail("Ollama returned status " + out.status());
  auto value = TRY(json_body(out));
  auto names = ollama_model_names(value.find("models"));
  return AiTestResult{"Connected! Found " + std::to_string(names.size()) + " model(s).", std::move(names)};
}

Result<AiTestResult> test_openai(const ai_config::OpenAiSettings& settings) {
  std::string base = openai_base(settings);
  auto request = get(without_trailing_slashes(base) + "/v1/models", test_limit);
  request.headers.emplace_back("Authorization", bearer(settings.api_key));
  auto out = run(request, true);
  if (!out.head) return fail("Cannot reach OpenAI at " + base + ": " + out.failure->text());
  if (!out.success()) return fail("OpenAI returned " + out.status() + ": " + out.body);
  auto value = TRY(json_body(out));
  auto names = openai_model_names(value.find("data"));
  return AiTestResult{"Connected! Found " + std::to_string(names.size()) + " GPT model(s).", std::move(names)};
}

Result<AiTestResult> test_gemini(const ai_config::GeminiSettings& settings) {
  auto request = get(gemini_base() + "/v1beta/models?key=" + settings.api_key, test_limit);
  request.hidden_query_parameter = "key";
  auto out = run(request, true);
  if (!out.head) return fail("Cannot reach Gemini API: " + out.failure->text());
  if (!out.success()) return fail("Gemini returned " + out.status() + ": " + out.body);
  auto value = TRY(json_body(out));
  auto names = gemini_model_names(value.find("models"));
  return AiTestResult{"Connected! Found " + std::to_string(names.size()) + " Gemini model(s).", std::move(names)};
}

Result<AiTestResult> test_bedrock(const ai_config::BedrockSettings& settings) {
  // The one message cannot fail to build: it has its role and its one text block.
  auto message = to_bedrock_message(ChatMessage{"user", "Hi"});
  if (!message) return fail("Failed to build test message: role was not specified but it is required when building Message");
  auto client = bedrock::build_bedrock_client(settings);
  auto reply = bedrock::converse(client, settings.model_id, bedrock_request_body({*message}, ""), bedrock::test_limit);
  if (!reply) return fail("Bedrock connection failed: " + std::string(bedrock::kind_text(reply.error())));
  return AiTestResult{"Connected to Bedrock! Model: " + settings.model_id, {settings.model_id}};
}

const json::Value* string_member(const json::Value& element, std::string_view key) {
  const json::Value* v = element.find(key);
  return v && v->is_string() ? v : nullptr;
}

}  // namespace

std::string openai_default_base() { return env_or("QUORLEX_TEST_OPENAI_BASE_URL", "https://api.openai.com"); }
std::string gemini_base() { return env_or("QUORLEX_TEST_GEMINI_BASE_URL", "https://generativelanguage.googleapis.com"); }

Result<std::string> chat_once(const ai_config::AiConfig& config, std::vector<ChatMessage> conversation) {
  switch (config.provider) {
    case ai_config::AiProvider::ollama: return ollama_once(config, std::move(conversation));
    case ai_config::AiProvider::openai: return openai_once(config, std::move(conversation));
    case ai_config::AiProvider::gemini: return gemini_once(config, conversation);
    case ai_config::AiProvider::bedrock: return bedrock_once(config, conversation);
  }
  return fail("unknown provider");
}

Result<void> chat_stream(const EmitEvent& emit, const ai_config::AiConfig& config, std::vector<ChatMessage> conversation) {
  switch (config.provider) {
    case ai_config::AiProvider::ollama: return ollama_stream(emit, config, std::move(conversation));
    case ai_config::AiProvider::openai: return openai_stream(emit, config, std::move(conversation));
    case ai_config::AiProvider::gemini: return gemini_stream(emit, config, conversation);
    case ai_config::AiProvider::bedrock: return bedrock_stream(emit, config, conversation);
  }
  return fail("unknown provider");
}

std::string to_json_text(const AiTestResult& result) {
  json::Array models(result.models.begin(), result.models.end());
  return json::write(
      json::Value::object({{"ok", true}, {"message", result.message}, {"models", json::Value(std::move(models))}}));
}

Result<AiTestResult> test_connection(const ai_config::AiConfig& config) {
  switch (config.provider) {
    case ai_config::AiProvider::ollama: return test_ollama(config.ollama);
    case ai_config::AiProvider::openai: return test_openai(config.openai);
    case ai_config::AiProvider::gemini: return test_gemini(config.gemini);
    case ai_config::AiProvider::bedrock: return test_bedrock(config.bedrock);
  }
  return fail("unknown provider");
}

std::vector<std::string> ollama_model_names(const json::Value* models) {
  std::vector<std::string> names;
  if (!models || models->kind() != json::Kind::array) return names;
  for (const auto& element : models->as_array()) {
    // A "name" that is there decides, even when it is no text.
    const json::Value* name = element.find("name");
    if (!name) name = element.find("model");
    if (name && name->is_string()) names.push_back(name->as_string());
  }
  return names;
}

std::vector<std::string> openai_model_names(const json::Value* data) {
  std::vector<std::string> names;
  if (!data || data->kind() != json::Kind::array) return names;
  for (const auto& element : data->as_array())
    if (const json::Value* id = string_member(element, "id"); id && id->as_string().starts_with("gpt-"))
      names.push_back(id->as_string());
  return names;
}

std::vector<std::string> gemini_model_names(const json::Value* models) {
  std::vector<std::string> names;
  if (!models || models->kind() != json::Kind::array) return names;
  for (const auto& element : models->as_array()) {
    const json::Value* name = string_member(element, "name");
    if (!name) continue;
    std::string_view rest = name->as_string();
    if (rest.starts_with("models/")) rest.remove_prefix(7);
    if (rest.starts_with("gemini")) names.emplace_back(rest);
  }
  return names;
}

}  // namespace quorlex::ai_provider
