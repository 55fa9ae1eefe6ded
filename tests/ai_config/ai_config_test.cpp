// The AI settings: the record's defaults and reading rules, the exact file, and the
// secrets kept in the real credential store of the test session.
#include "ai_config/ai_config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "platform/credentials.hpp"
#include "support/ai_keyring.hpp"
#include "support/child_checks.hpp"
#include "support/shell_files.hpp"
#include "support/temp_dir.hpp"

namespace quorlex::ai_config {
namespace {

namespace fs = std::filesystem;
using testing::ChildChecks;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

const std::string default_file =
    "{\n"
    "  \"enabled\": true,\n"
    "  \"provider\": \"ollama\",\n"
    "  \"system_prompt\": \"You are Tarnwick, an expert Linux/DevOps AI assistant integrated into an SSH terminal "
    "IDE.\\n\\nWhen the user gives you a task, generate a numbered command plan. Format each command EXACTLY as:\\n"
    "## Command Plan\\n1. `command here` - Brief description of what this does\\n2. `another command` - Brief "
    "description of what this does\\n\\nWhen a command fails and you are asked to fix it, provide a new command plan "
    "for the fix.\\nIf the user asks a general question (not a task), respond normally in markdown.\\nAlways consider "
    "the terminal context provided. Wrap any standalone commands in ```bash blocks.\",\n"
    "  \"ollama\": {\n"
    "    \"endpoint\": \"http://127.0.0.1:11434\",\n"
    "    \"model\": \"qwen2.5-coder:7b\"\n"
    "  },\n"
    "  \"openai\": {\n"
    "    \"api_key\": \"\",\n"
    "    \"model\": \"gpt-4o\",\n"
    "    \"endpoint\": null\n"
    "  },\n"
    "  \"gemini\": {\n"
    "    \"api_key\": \"\",\n"
    "    \"model\": \"gemini-1.5-flash\"\n"
    "  },\n"
    "  \"bedrock\": {\n"
    "    \"region\": \"us-east-1\",\n"
    "    \"access_key_id\": \"\",\n"
    "    \"secret_access_key\": \"\",\n"
    "    \"model_id\": \"anthropic.claude-3-sonnet-20240229-v1:0\"\n"
    "  }\n"
    "}";

// A handle whose per-user folder is a test folder, or unknown.
class FolderHandle final : public platform::AppHandle {
 public:
  explicit FolderHandle(std::optional<fs::path> folder) : folder_(std::move(folder)) {}
  Result<void> emit(std::string_view, const json::Value&) override { return {}; }
  Result<fs::path> app_data_dir() const override {
    if (!folder_) return fail("unknown path");
    return *folder_;
  }

 private:
  std::optional<fs::path> folder_;
};

// The message of reading the text as settings, or "ok".
std::string read_message(const std::string& text) {
  auto value = json::parse(text);
  if (!value) return value.error();
  auto config = read_ai_config(*value);
  return config ? "ok" : config.error().message;
}

const std::string head = R"("enabled":true,"provider":"ollama","system_prompt":"p")";

TEST(AiSettingsRecord, DefaultsAndBothWrittenForms) {
  AiConfig config;
  EXPECT_EQ(default_system_prompt.size(), 586u);
  std::vector<std::size_t> lengths;
  std::size_t start = 0;
  for (std::size_t lf; (lf = default_system_prompt.find('\n', start)) != std::string_view::npos; start = lf + 1)
    lengths.push_back(lf - start);
  lengths.push_back(default_system_prompt.size() - start);
  EXPECT_EQ(lengths, (std::vector<std::size_t>{90, 0, 97, 15, 55, 58, 0, 89, 79, 94}));

  std::string file = ai_config_file_text(config);
  EXPECT_EQ(file, default_file);
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 23);
  EXPECT_EQ(parse_ai_config(file).value(), config);

  std::string compact = json::write(to_json(config));
  EXPECT_EQ(compact.find_first_of(" \n"), compact.find(' '));  // blanks only inside the prompt's text
  EXPECT_TRUE(compact.starts_with(R"({"enabled":true,"provider":"ollama","system_prompt":"You are Tarnwick)"));
  EXPECT_TRUE(compact.ends_with(
      R"("ollama":{"endpoint":"http://127.0.0.1:11434","model":"qwen2.5-coder:7b"},)"
      R"("openai":{"api_key":"","model":"gpt-4o","endpoint":null},"gemini":{"api_key":"","model":"gemini-1.5-flash"},)"
      R"("bedrock":{"region":"us-east-1","access_key_id":"","secret_access_key":"",)"
      R"("model_id":"anthropic.claude-3-sonnet-20240229-v1:0"}})"));
  EXPECT_EQ(parse_ai_config(compact).value(), config);
}

TEST(AiSettingsRecord, ReadingMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string all_records =
      R"(,"ollama":{"endpoint":"e","model":"m"},"openai":{"api_key":"k","model":"m"},)"
      R"("gemini":{"api_key":"","model":"m"},"bedrock":{"region":"r","access_key_id":"a","secret_access_key":"s","model_id":"x"})";
  for (const auto& c : std::vector<Case>{
           {"null", "invalid type: null, expected struct AiConfig"},
           {R"("x")", "invalid type: string \"x\", expected struct AiConfig"},
           {"{}", "missing field `enabled`"},
           {R"({"provider":"ollama","system_prompt":"p")" + all_records + "}", "missing field `enabled`"},
           {R"({"enabled":true})", "missing field `provider`"},
           {R"({"system_prompt":"p","enabled":false})", "missing field `provider`"},
           {R"({"enabled":true,"provider":"gemini"})", "missing field `system_prompt`"},
           {R"({"enabled":"true","provider":"ollama","system_prompt":""})",
            "invalid type: string \"true\", expected a boolean"},
           {R"({"enabled":1,"provider":"ollama","system_prompt":""})", "invalid type: integer `1`, expected a boolean"},
           {R"({"enabled":true,"provider":"OpenAI","system_prompt":""})",
            "unknown variant `OpenAI`, expected one of `ollama`, `openai`, `gemini`, `bedrock`"},
           {R"({"enabled":true,"provider":{"openai":null},"system_prompt":""})", "invalid type: map, expected a string"},
           {R"({"enabled":true,"provider":"ollama","system_prompt":null})", "invalid type: null, expected a string"},
           {"{" + head + R"(,"bedrock":null})", "invalid type: null, expected struct BedrockSettings"},
           {"{" + head + R"(,"ollama":"x"})", "invalid type: string \"x\", expected struct OllamaSettings"},
           {"{" + head + R"(,"bedrock":{"region":"r","access_key_id":"","secret_access_key":""}})",
            "missing field `model_id`"},
           {"{" + head + R"(,"bedrock":{"access_key_id":"","secret_access_key":""}})", "missing field `region`"},
           {"{" + head + R"(,"openai":{"api_key":"","model":"m","endpoint":5}})",
            "invalid type: integer `5`, expected a string"},
           {"{" + head + R"(,"enabled":false})", "duplicate field `enabled`"},
           {"{" + head + R"(,"gemini":{"api_key":"","model":"a","model":"b"}})", "duplicate field `model`"},
           {"{" + head + all_records + R"(,"extra":{"deep":[1,null]}})", "ok"},
       })
    EXPECT_EQ(read_message(c.text), c.message) << c.text;
}

TEST(AiSettingsRecord, MissingRecordsTakeTheirDefaultsAndUnknownKeysGo) {
  auto config = parse_ai_config("{" + head +
                                R"(,"x":1,"openai":{"api_key":"k","model":"o1","y":true},"gemini":{"api_key":"g","model":"gm"}})");
  ASSERT_TRUE(config) << config.error();
  EXPECT_FALSE(config->openai.endpoint);
  EXPECT_EQ(config->openai.api_key, "k");
  EXPECT_EQ(config->bedrock, BedrockSettings{});
  EXPECT_EQ(config->bedrock.model_id, "anthropic.claude-3-sonnet-20240229-v1:0");
  EXPECT_EQ(config->ollama, OllamaSettings{});
  std::string written = ai_config_file_text(*config);
  EXPECT_NE(written.find("\"endpoint\": null"), std::string::npos);
  EXPECT_EQ(written.find("\"x\""), std::string::npos);
  EXPECT_EQ(written.find("\"y\""), std::string::npos);

  // The record reader also takes a record as the array of its field values.
  auto from_array = parse_ai_config(
      R"([false,"bedrock","",["e","m"],["k","m",null],["g","m"],["eu-west-1","A","S","M"]])");
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_FALSE(from_array->enabled);
  EXPECT_EQ(from_array->provider, AiProvider::bedrock);
  EXPECT_EQ(from_array->bedrock.region, "eu-west-1");
}

class AiSettingsFile : public ::testing::Test {
 protected:
  testing::AiKeyringLock keyring;
  TempDir tmp;
  fs::path path = tmp / "ai_config.json";
};

TEST_F(AiSettingsFile, UnusableFilesLoadAsTheDefaults) {
  EXPECT_EQ(load_ai_config_file(path), AiConfig{});
  EXPECT_FALSE(fs::exists(path));
  const std::string valid = ai_config_file_text(AiConfig{});
  for (const std::string& text : {std::string(""), std::string("{}"), "\xEF\xBB\xBF" + valid, valid + " x",
                                  valid + "{}", std::string(R"({"enabled":false,"provider":"claude","system_prompt":""})"),
                                  std::string(R"({"enabled":false,"enabled":false,"provider":"openai","system_prompt":""})"),
                                  std::string("{\"enabled\":false,\"provider\":\"openai\",\"system_prompt\":\"\xff\"}")}) {
    write_text(path, text);
    EXPECT_EQ(load_ai_config_file(path), AiConfig{}) << text;
    EXPECT_EQ(read_text(path), text);  // a load never writes
  }
  write_text(path, valid + "\n\t\r\n ");
  EXPECT_EQ(load_ai_config_file(path), AiConfig{});

  // Only a missing record is made up; the rest is the file's.
  write_text(path, R"({"enabled":false,"provider":"gemini","system_prompt":"","gemini":{"api_key":"","model":"g2"}})");
  AiConfig own = load_ai_config_file(path);
  EXPECT_FALSE(own.enabled);
  EXPECT_EQ(own.provider, AiProvider::gemini);
  EXPECT_EQ(own.system_prompt, "");
  EXPECT_EQ(own.gemini.model, "g2");
  EXPECT_EQ(own.bedrock, BedrockSettings{});
}

TEST_F(AiSettingsFile, SecretsLiveInTheStoreOnly) {
  if (!std::getenv("QUORLEX_TEST_HOSTS")) GTEST_SKIP() << "needs the test keyring (scripts/test)";
  AiConfig config;
  config.provider = AiProvider::openai;
  config.openai.api_key = "sk-open \"one\"";
  config.openai.endpoint = "http://127.0.0.1:9/";
  config.gemini.api_key = "g-key";
  config.bedrock.access_key_id = "AKIDTEST";
  config.bedrock.secret_access_key = "bedrock/secret+key";
  ASSERT_TRUE(save_ai_config_file(path, config));

  AiConfig in_file = config;
  in_file.openai.api_key = in_file.gemini.api_key = in_file.bedrock.secret_access_key = "";
  EXPECT_EQ(read_text(path), ai_config_file_text(in_file));
  EXPECT_NE(read_text(path).find("\"access_key_id\": \"AKIDTEST\""), std::string::npos);
  auto lookup = [](std::string_view user) {
    return testing::shell_output("secret-tool lookup service quorlex user " + std::string(user));
  };
  EXPECT_EQ(lookup(openai_key_user), "sk-open \"one\"");
  EXPECT_EQ(lookup(gemini_key_user), "g-key");
  EXPECT_EQ(lookup(bedrock_secret_user), "bedrock/secret+key");
  EXPECT_EQ(load_ai_config_file(path), config);

  // An empty secret removes its entry, and one that is already gone is no failure.
  config.gemini.api_key = "";
  ASSERT_TRUE(save_ai_config_file(path, config));
  ASSERT_TRUE(save_ai_config_file(path, config));
  EXPECT_EQ(lookup(gemini_key_user), "");
  EXPECT_EQ(load_ai_config_file(path).gemini.api_key, "");
  EXPECT_EQ(load_ai_config_file(path).openai.api_key, "sk-open \"one\"");
}

TEST_F(AiSettingsFile, AKeyLeftInAnOldFileMovesToTheStore) {
  if (!std::getenv("QUORLEX_TEST_HOSTS")) GTEST_SKIP() << "needs the test keyring (scripts/test)";
  AiConfig old;
  old.gemini.api_key = "old-gemini";
  write_text(path, ai_config_file_text(old));
  AiConfig loaded = load_ai_config_file(path);
  EXPECT_EQ(loaded.gemini.api_key, "old-gemini");
  ASSERT_TRUE(save_ai_config_file(path, loaded));
  EXPECT_EQ(read_text(path), ai_config_file_text(AiConfig{}));
  EXPECT_EQ(testing::stored_secret(gemini_key_user), "old-gemini");
  // The store wins over a value still in a file.
  AiConfig stale;
  stale.gemini.api_key = "stale";
  write_text(path, ai_config_file_text(stale));
  EXPECT_EQ(load_ai_config_file(path).gemini.api_key, "old-gemini");
}

TEST_F(AiSettingsFile, FailedSaves) {
  if (!std::getenv("QUORLEX_TEST_HOSTS")) GTEST_SKIP() << "needs the test keyring (scripts/test)";
  AiConfig config;
  config.openai.api_key = "new-key";

  // No per-user folder: refused before the store is touched.
  FolderHandle nowhere(std::nullopt);
  EXPECT_EQ(save_ai_config(nowhere, config).error(), "unknown path");
  EXPECT_EQ(testing::stored_secret(openai_key_user), "");
  EXPECT_EQ(load_ai_config(nowhere), AiConfig{});

  // A file that cannot be written: the system's text; the store already holds the key.
  write_text(tmp / "blocker", "a file where a folder should be");
  auto blocked = save_ai_config_file(tmp / "blocker" / "ai_config.json", config);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
  EXPECT_EQ(testing::stored_secret(openai_key_user), "new-key");

  // Through a handle: the folder is made on the way, and a load reads the stored key back.
  FolderHandle home(tmp / "deep" / "com.quorlex.korvinade");
  ASSERT_TRUE(save_ai_config(home, config));
  EXPECT_TRUE(fs::exists(tmp / "deep" / "com.quorlex.korvinade" / "ai_config.json"));
  EXPECT_EQ(load_ai_config(home), config);
}

TEST(AiSettingsStoreUnreachable, EmptySecretsSaveAndASecretEndsTheSave) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir tmp;
  auto path = tmp / "ai_config.json";
  AiConfig old;
  old.openai.api_key = "from-file";
  write_text(path, ai_config_file_text(old));
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorlex-bus", 1);
        ChildChecks checks;
        // Without secrets there is nothing for the store: the file is written.
        AiConfig without_secrets;
        without_secrets.enabled = false;
        auto saved = save_ai_config_file(path, without_secrets);
        CHILD_CHECK(checks, saved.has_value());
        CHILD_CHECK(checks, read_text(path) == ai_config_file_text(without_secrets));
        // A secret ends the save before the file; a load keeps the file's values.
        write_text(path, ai_config_file_text(old));
        for (auto set : {+[](AiConfig& c) { c.openai.api_key = "k"; }, +[](AiConfig& c) { c.gemini.api_key = "k"; },
                         +[](AiConfig& c) { c.bedrock.secret_access_key = "k"; }}) {
          AiConfig keyed;
          set(keyed);
          auto refused = save_ai_config_file(path, keyed);
          std::cerr << (refused ? std::string("saved") : refused.error()) << "\n";
          CHILD_CHECK(checks, !refused);
          CHILD_CHECK(checks, read_text(path) == ai_config_file_text(old));
        }
        CHILD_CHECK(checks, load_ai_config_file(path).openai.api_key == "from-file");
        checks.exit();
      },
      ::testing::ExitedWithCode(0), "Couldn't access platform secure storage: ");
}

}  // namespace
}  // namespace quorlex::ai_config
