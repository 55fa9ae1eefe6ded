#pragma once
// The chat requests to the four providers, one-shot and streamed, and the connection
// test. Every call makes exactly one provider request with a client of its own, without
// retry, and keeps nothing after it ends.
#include <string>
#include <vector>

#include "ai_config/ai_config.hpp"
#include "ai_provider/messages.hpp"
#include "ai_provider/stream_readers.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"

namespace quorlex::ai_provider {

inline constexpr std::string_view disabled_text = "AI features are disabled. Configure an AI endpoint in Settings.";

// The OpenAI service's base and the Gemini API's base; each can be replaced for tests by
// QUORLEX_TEST_OPENAI_BASE_URL and QUORLEX_TEST_GEMINI_BASE_URL, read on every request.
std::string openai_default_base();
std::string gemini_base();

// The whole reply text, or the error text.
Result<std::string> chat_once(const ai_config::AiConfig& config, std::vector<ChatMessage> conversation);
// Emits "ai-response-chunk" for each piece and "ai-response-done" once at the end of a
// complete reply; a failure emits no done event.
Result<void> chat_stream(const EmitEvent& emit, const ai_config::AiConfig& config, std::vector<ChatMessage> conversation);

struct AiTestResult {
  std::string message;
  std::vector<std::string> models;
};
// The compact JSON text {"ok":true,"message":...,"models":[...]}.
std::string to_json_text(const AiTestResult& result);
Result<AiTestResult> test_connection(const ai_config::AiConfig& config);

// The model names of a provider's list, by each provider's rule.
std::vector<std::string> ollama_model_names(const json::Value* models);
std::vector<std::string> openai_model_names(const json::Value* data);
std::vector<std::string> gemini_model_names(const json::Value* models);

}  // namespace quorlex::ai_provider
