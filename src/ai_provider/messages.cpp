#include "ai_provider/messages.hpp"

namespace quorlex::ai_provider {

json::Decoded<ChatMessage> read_chat_message(const json::Value& value) {
  ChatMessage message;
  json::RecordReader reader("struct ChatMessage");
  reader.text("role", message.role).text("content", message.content);
  if (auto error = reader.read(value)) return std::unexpected(std::move(*error));
  return message;
}

json::Decoded<std::vector<ChatMessage>> read_chat_messages(const json::Value& value) {
  // An array of small numbers may arrive compacted; its first element is what fails.
  if (value.kind() == json::Kind::bytes)
    return std::unexpected(json::invalid_type(json::Value(value.as_bytes().front()), "struct ChatMessage"));
  if (value.kind() != json::Kind::array) return std::unexpected(json::invalid_type(value, "a sequence"));
  std::vector<ChatMessage> messages;
  messages.reserve(value.as_array().size());
  for (const auto& element : value.as_array()) {
    auto message = read_chat_message(element);
    if (!message) return std::unexpected(std::move(message).error());
    messages.push_back(std::move(*message));
  }
  return messages;
}

json::Value to_json(const ChatMessage& message) {
  return json::Value::object({{"role", message.role}, {"content", message.content}});
}

json::Value to_json(const std::vector<ChatMessage>& messages) {
  json::Array list;
  list.reserve(messages.size());
  for (const auto& m : messages) list.push_back(to_json(m));
  return json::Value(std::move(list));
}

std::vector<ChatMessage> build_chat_messages(std::string_view system_prompt, std::vector<ChatMessage> conversation) {
  std::vector<ChatMessage> messages;
  messages.reserve(conversation.size() + 1);
  if (!system_prompt.empty()) messages.push_back(ChatMessage{"system", std::string(system_prompt)});
  for (auto& m : conversation) messages.push_back(std::move(m));
  return messages;
}

json::Value ollama_chat_request(std::string_view model, const std::vector<ChatMessage>& messages, bool stream) {
  return json::Value::object({{"model", model}, {"messages", to_json(messages)}, {"stream", stream}});
}

json::Decoded<OllamaChatResponse> read_ollama_response(const json::Value& value) {
  OllamaChatResponse response;
  json::RecordReader reader("struct OllamaChatResponse");
  reader
      .field("message", true,
             [&response](const json::Value& v) -> std::optional<json::DecodeError> {
               json::RecordReader inner("struct ProviderMessage");
               inner.text("role", response.message.role).text("content", response.message.content);
               return inner.read(v);
             })
      .boolean("done", response.done);
  if (auto error = reader.read(value)) return std::unexpected(std::move(*error));
  return response;
}

json::Value build_gemini_contents(const std::vector<ChatMessage>& conversation) {
  json::Array contents;
  for (const auto& m : conversation) {
    if (m.role == "system") continue;
    std::string role = m.role == "assistant" ? std::string("model") : m.role;
    json::Array parts;
    parts.push_back(json::Value::object({{"text", m.content}}));
    // Members in alphabetical order, as a general JSON value writes them.
    contents.push_back(json::Value::object({{"parts", json::Value(std::move(parts))}, {"role", std::move(role)}}));
  }
  return json::Value(std::move(contents));
}

namespace {
json::Value text_blocks(std::string_view text) {
  json::Array blocks;
  blocks.push_back(json::Value::object({{"text", text}}));
  return json::Value(std::move(blocks));
}
}  // namespace

json::Value gemini_request_body(std::string_view system_prompt, const std::vector<ChatMessage>& conversation) {
  json::Value body = json::Value::object({{"contents", build_gemini_contents(conversation)}});
  if (!system_prompt.empty()) body.set("systemInstruction", json::Value::object({{"parts", text_blocks(system_prompt)}}));
  return body;
}

std::optional<BedrockMessage> to_bedrock_message(const ChatMessage& message) {
  if (message.role == "user") return BedrockMessage{BedrockMessage::Role::user, message.content};
  if (message.role == "assistant") return BedrockMessage{BedrockMessage::Role::assistant, message.content};
  return std::nullopt;
}

std::vector<BedrockMessage> build_bedrock_messages(const std::vector<ChatMessage>& conversation) {
  std::vector<BedrockMessage> messages;
  for (const auto& m : conversation) {
    if (m.role == "system") continue;
    if (auto converted = to_bedrock_message(m)) messages.push_back(std::move(*converted));
  }
  return messages;
}

json::Value bedrock_request_body(const std::vector<BedrockMessage>& messages, std::string_view system_prompt) {
  json::Array list;
  for (const auto& m : messages)
    list.push_back(json::Value::object(
        {{"role", m.role == BedrockMessage::Role::user ? "user" : "assistant"}, {"content", text_blocks(m.text)}}));
  json::Value body = json::Value::object({{"messages", json::Value(std::move(list))}});
  if (!system_prompt.empty()) body.set("system", text_blocks(system_prompt));
  return body;
}

}  // namespace quorlex::ai_provider
