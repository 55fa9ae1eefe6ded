#pragma once
// The conversation and the shapes each provider wants it in: a plain list of role and
// content for the local model server and OpenAI-compatible services (with the configured
// prompt in front), Gemini "contents" with "parts", and Bedrock's typed messages. The
// latter two carry the configured prompt in a system field of their own.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"

namespace quorlex::ai_provider {

struct ChatMessage {
  std::string role;
  std::string content;
  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// One message ("struct ChatMessage"), and the "messages" argument (a sequence of them).
json::Decoded<ChatMessage> read_chat_message(const json::Value& value);
json::Decoded<std::vector<ChatMessage>> read_chat_messages(const json::Value& value);
json::Value to_json(const ChatMessage& message);  // {"role", "content"}
json::Value to_json(const std::vector<ChatMessage>& messages);

// The configured prompt, when not empty, as a leading system message, then the
// conversation unchanged (its own system messages included).
std::vector<ChatMessage> build_chat_messages(std::string_view system_prompt, std::vector<ChatMessage> conversation);

// The local model server's chat body: {"model", "messages", "stream"}.
json::Value ollama_chat_request(std::string_view model, const std::vector<ChatMessage>& messages, bool stream);

// One reply object of the local model server: the message's content and whether it is the
// last object; "message" {"role","content"} and "done" are required, more is ignored.
struct OllamaChatResponse {
  ChatMessage message;
  bool done = false;
};
json::Decoded<OllamaChatResponse> read_ollama_response(const json::Value& value);

// The conversation as Gemini contents: system messages dropped, "assistant" as "model",
// any other role passed on.
json::Value build_gemini_contents(const std::vector<ChatMessage>& conversation);
// {"contents": ..., "systemInstruction": {"parts": [{"text": prompt}]}} (the latter only
// for a prompt that is not empty).
json::Value gemini_request_body(std::string_view system_prompt, const std::vector<ChatMessage>& conversation);

// A Bedrock Converse message: role user or assistant and one text block.
struct BedrockMessage {
  enum class Role { user, assistant } role = Role::user;
  std::string text;
  friend bool operator==(const BedrockMessage&, const BedrockMessage&) = default;
};
// Nothing for a role other than exactly "user" or "assistant".
std::optional<BedrockMessage> to_bedrock_message(const ChatMessage& message);
std::vector<BedrockMessage> build_bedrock_messages(const std::vector<ChatMessage>& conversation);
// The Converse and ConverseStream body: {"messages": [...], "system": [{"text": prompt}]},
// the latter only for a prompt that is not empty.
json::Value bedrock_request_body(const std::vector<BedrockMessage>& messages, std::string_view system_prompt);

}  // namespace quorlex::ai_provider
