#include "ai_config/ai_config.hpp"

#include <sys/stat.h>

#include <array>
#include <system_error>

#include "platform/credentials.hpp"
#include "platform/fs.hpp"

namespace quorlex::ai_config {

const std::string_view default_system_prompt =
    "You are Tarnwick, an expert Linux/DevOps AI assistant integrated into an SSH terminal IDE.\n"
    "\n"
    "When the user gives you a task, generate a numbered command plan. Format each command EXACTLY as:\n"
    "## Command Plan\n"
    "1. `command here` - Brief description of what this does\n"
    "2. `another command` - Brief description of what this does\n"
    "\n"
    "When a command fails and you are asked to fix it, provide a new command plan for the fix.\n"
    "If the user asks a general question (not a task), respond normally in markdown.\n"
    "Always consider the terminal context provided. Wrap any standalone commands in ```bash blocks.";

namespace {

constexpr std::array<AiProvider, 4> providers{AiProvider::ollama, AiProvider::openai, AiProvider::gemini,
                                              AiProvider::bedrock};

json::Decoded<AiProvider> read_provider(const json::Value& value) {
  if (!value.is_string()) return std::unexpected(json::invalid_type(value, "a string"));
  for (AiProvider p : providers)
    if (provider_name(p) == value.as_string()) return p;
  std::string expected = "one of ";
  for (std::size_t i = 0; i < providers.size(); ++i) {
    if (i) expected += ", ";
    expected += "`" + std::string(provider_name(providers[i])) + "`";
  }
  return std::unexpected(json::DecodeError{"unknown variant `" + value.as_string() + "`, expected " + expected,
                                           value.end()});
}

// A provider record: read whole by its own reader; a missing key leaves the defaults.
template <class Settings, class Register>
auto provider_record(Settings& out, std::string_view record_name, Register register_fields) {
  return [&out, record_name, register_fields](const json::Value& value) -> std::optional<json::DecodeError> {
    Settings read;
    json::RecordReader reader(record_name);
    register_fields(reader, read);
    if (auto error = reader.read(value)) return error;
    out = std::move(read);
    return std::nullopt;
  };
}

json::Value optional_value(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

// The three secret fields of a settings record, with their credential entries.
template <class Config, class Visit>
void for_each_secret(Config& config, Visit visit) {
  visit(openai_key_user, config.openai.api_key);
  visit(gemini_key_user, config.gemini.api_key);
  visit(bedrock_secret_user, config.bedrock.secret_access_key);
}

void fill_stored_secrets(AiConfig& config) {
  for_each_secret(config, [](std::string_view user, std::string& field) {
    if (auto stored = platform::get_credential(credential_service, user)) field = std::move(*stored);
  });
}

}  // namespace

std::string_view provider_name(AiProvider provider) {
  switch (provider) {
    case AiProvider::ollama: return "ollama";
    case AiProvider::openai: return "openai";
    case AiProvider::gemini: return "gemini";
    case AiProvider::bedrock: return "bedrock";
  }
  return "ollama";
}

json::Decoded<AiConfig> read_ai_config(const json::Value& value) {
  AiConfig config;
  json::RecordReader reader("struct AiConfig");
  reader.boolean("enabled", config.enabled)
      .field("provider", true,
             [&config](const json::Value& v) -> std::optional<json::DecodeError> {
               auto provider = read_provider(v);
               if (!provider) return std::move(provider).error();
               config.provider = *provider;
               return std::nullopt;
             })
      .text("system_prompt", config.system_prompt)
      .field("ollama", false,
             provider_record(config.ollama, "struct OllamaSettings",
                             [](json::RecordReader& r, OllamaSettings& s) {
                               r.text("endpoint", s.endpoint).text("model", s.model);
                             }))
      .field("openai", false,
             provider_record(config.openai, "struct OpenAiSettings",
                             [](json::RecordReader& r, OpenAiSettings& s) {
                               r.text("api_key", s.api_key).text("model", s.model).optional_text("endpoint", s.endpoint);
                             }))
      .field("gemini", false,
             provider_record(config.gemini, "struct GeminiSettings",
                             [](json::RecordReader& r, GeminiSettings& s) {
                               r.text("api_key", s.api_key).text("model", s.model);
                             }))
      .field("bedrock", false,
             provider_record(config.bedrock, "struct BedrockSettings", [](json::RecordReader& r, BedrockSettings& s) {
               r.text("region", s.region)
                   .text("access_key_id", s.access_key_id)
                   .text("secret_access_key", s.secret_access_key)
                   .text("model_id", s.model_id);
             }));
  if (auto error = reader.read(value)) return std::unexpected(std::move(*error));
  return config;
}

Result<AiConfig> parse_ai_config(std::string_view text) {
  auto document = TRY(json::parse(text));
  auto config = read_ai_config(document);
  if (!config) return fail(config.error().with_position());
  return std::move(*config);
}

json::Value to_json(const AiConfig& config) {
  return json::Value::object({
      {"enabled", config.enabled},
      {"provider", provider_name(config.provider)},
      {"system_prompt", config.system_prompt},
      {"ollama", json::Value::object({{"endpoint", config.ollama.endpoint}, {"model", config.ollama.model}})},
      {"openai", json::Value::object({{"api_key", config.openai.api_key},
                                      {"model", config.openai.model},
                                      {"endpoint", optional_value(config.openai.endpoint)}})},
      {"gemini", json::Value::object({{"api_key", config.gemini.api_key}, {"model", config.gemini.model}})},
      {"bedrock", json::Value::object({{"region", config.bedrock.region},
                                       {"access_key_id", config.bedrock.access_key_id},
                                       {"secret_access_key", config.bedrock.secret_access_key},
                                       {"model_id", config.bedrock.model_id}})},
  });
}

std::string ai_config_file_text(const AiConfig& config) { return json::write_pretty(to_json(config)); }

Result<std::filesystem::path> ai_config_path(const platform::AppHandle& app) {
  auto folder = TRY(app.app_data_dir());
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder / ai_config_file_name;
}

AiConfig load_ai_config_file(const std::filesystem::path& path) {
  AiConfig config;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (auto text = platform::read_text_file(path))
      if (auto read = parse_ai_config(*text)) config = std::move(*read);
  }
  fill_stored_secrets(config);
  return config;
}

Result<void> save_ai_config_file(const std::filesystem::path& path, const AiConfig& config) {
  AiConfig in_file = config;
  Result<void> stored;
  for_each_secret(in_file, [&stored](std::string_view user, std::string& field) {
    if (!stored) return;
    if (!field.empty()) {
      stored = platform::set_credential(credential_service, user, field);
    } else if (auto removed = platform::delete_credential(credential_service, user); !removed) {
      // An entry that is not there is already what an empty secret means; without a store
      // to reach there is nothing to remove, and settings that hold no secret (the local
      // model server) are still saved.
      if (removed.error() != platform::credential_not_found &&
          !removed.error().starts_with(platform::credential_store_unreachable))
        stored = removed;
    }
    field.clear();
  });
  TRY(std::move(stored));
  return platform::atomic_replace(path, ai_config_file_text(in_file));
}

AiConfig load_ai_config(const platform::AppHandle& app) {
  auto path = ai_config_path(app);
  if (!path) {
    AiConfig config;
    fill_stored_secrets(config);
    return config;
  }
  return load_ai_config_file(*path);
}

Result<void> save_ai_config(const platform::AppHandle& app, const AiConfig& config) {
  auto path = TRY(ai_config_path(app));
  return save_ai_config_file(path, config);
}

}  // namespace quorlex::ai_config
