#pragma once
// The AI assistant's settings: which provider answers, the system prompt, and one record
// per provider, kept side by side so that switching providers loses nothing. They live
// in "ai_config.json" in the per-user folder; the three secrets live in the credential
// store and the file holds them empty.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_handle.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"

namespace quorlex::ai_config {

enum class AiProvider { ollama, openai, gemini, bedrock };

std::string_view provider_name(AiProvider provider);

struct OllamaSettings {
  std::string endpoint = "http://127.0.0.1:11434";
  std::string model = "qwen2.5-coder:7b";
  friend bool operator==(const OllamaSettings&, const OllamaSettings&) = default;
};

struct OpenAiSettings {
  std::string api_key;
  std::string model = "gpt-4o";
  std::optional<std::string> endpoint;
  friend bool operator==(const OpenAiSettings&, const OpenAiSettings&) = default;
};

struct GeminiSettings {
  std::string api_key;
  std::string model = "gemini-1.5-flash";
  friend bool operator==(const GeminiSettings&, const GeminiSettings&) = default;
};

struct BedrockSettings {
  std::string region = "us-east-1";
  std::string access_key_id;
  std::string secret_access_key;
  std::string model_id = "anthropic.claude-3-sonnet-20240229-v1:0";
  friend bool operator==(const BedrockSettings&, const BedrockSettings&) = default;
};

// The prompt that fixes the answer format the page's smart terminal parses: a
// "## Command Plan" line followed by numbered lines with one command in backticks each.
extern const std::string_view default_system_prompt;

struct AiConfig {
  bool enabled = true;
  AiProvider provider = AiProvider::ollama;
  std::string system_prompt{default_system_prompt};
  OllamaSettings ollama;
  OpenAiSettings openai;
  GeminiSettings gemini;
  BedrockSettings bedrock;
  friend bool operator==(const AiConfig&, const AiConfig&) = default;
};

// Reads a settings value ("struct AiConfig" in type errors); a missing provider record
// takes its defaults, null for one is an error.
json::Decoded<AiConfig> read_ai_config(const json::Value& value);
// Reads a whole text: one object, only blanks after it.
Result<AiConfig> parse_ai_config(std::string_view text);

// Every key in field order, an absent endpoint as null.
json::Value to_json(const AiConfig& config);
// The file form: 2-space indent, 24 lines, no final line break.
std::string ai_config_file_text(const AiConfig& config);

inline constexpr std::string_view ai_config_file_name = "ai_config.json";

// "ai_config.json" in the per-user folder, whose folders are created on the way (a failure
// shows in the later read or write); "unknown path" when there is no folder.
Result<std::filesystem::path> ai_config_path(const platform::AppHandle& app);

// The settings with the stored secrets filled in; anything wrong with the file gives the
// defaults, and a store that fails leaves the file's values.
AiConfig load_ai_config_file(const std::filesystem::path& path);
// The secrets to the store first (a failure there ends the save before the file is
// touched; an empty secret with no store to reach is no failure), then the file with the
// secrets empty, replaced atomically.
Result<void> save_ai_config_file(const std::filesystem::path& path, const AiConfig& config);

// What every AI command reads: the file's settings, or the defaults with the stored
// secrets when there is no per-user folder.
AiConfig load_ai_config(const platform::AppHandle& app);
Result<void> save_ai_config(const platform::AppHandle& app, const AiConfig& config);

// The credential entries of the three secrets (service "quorlex").
inline constexpr std::string_view credential_service = "quorlex";
inline constexpr std::string_view openai_key_user = "ai:openai.api_key";
inline constexpr std::string_view gemini_key_user = "ai:gemini.api_key";
inline constexpr std::string_view bedrock_secret_user = "ai:bedrock.secret_access_key";

}  // namespace quorlex::ai_config
