// The AI commands through quorlex-ipc: the settings commands and their refusals, the
// disabled assistant, and streamed replies whose events all come before the answer.
#include <gtest/gtest.h>

#include <algorithm>

#include "ai_config/ai_config.hpp"
#include "support/ai_keyring.hpp"
#include "support/fake_http_server.hpp"
#include "support/ipc_process.hpp"
#include "support/shell_files.hpp"
#include "support/temp_dir.hpp"

namespace quorlex::main {
namespace {

using namespace ai_config;
using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::IpcProcess;
using testing::ScriptedReply;
using testing::TempDir;

// Each test gets its own temporary folder and holds the AI keyring lock for its whole run. Members
// are destroyed in reverse order, so tmp goes before the lock is released.
class AiCommands : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return tmp / "data" / "com.quorlex.korvinade"; }
  std::filesystem::path file() const { return folder() / "ai_config.json"; }
  // env is taken by value so that callers' own entries, such as a bus address, stay in place. The
  // data home is appended after them, so the settings file always lands at folder()/ai_config.json
  // inside tmp.
  IpcProcess start(std::vector<std::string> env = {}) {
    env.push_back("XDG_DATA_HOME=" + (tmp / "data").string());
    return IpcProcess(env);
  }
  // Writes the settings file directly, bypassing the ipc commands. A running process picks up a
  // rewrite on its next call, as the connection test shows after the endpoint changes.
  void write_settings(const AiConfig& config) { testing::write_text(file(), ai_config_file_text(config)); }

  testing::AiKeyringLock keyring;
  TempDir tmp;
};

// Builds {"messages":[{"role":…,"content":…},…]} in list order. An empty list gives
// {"messages":[]}, which still decodes as valid arguments.
json::Value messages(std::initializer_list<std::pair<const char*, const char*>> list) {
  json::Array out;
  for (auto [role, content] : list) out.push_back(json::Value::object({{"role", role}, {"content", content}}));
  return json::Value::object({{"messages", json::Value(std::move(out))}});
}

// A first load with no file answers with the defaults. It creates the per-user folder but writes
// no file.
TEST_F(AiCommands, SettingsCommands) {
  auto ipc = start();
  auto loaded = ipc.call("load_ai_config");
  ASSERT_TRUE(loaded.find("ok")) << json::write(loaded);
  EXPECT_EQ(json::write(*loaded.find("ok")), json::write(to_json(AiConfig{})));
  EXPECT_TRUE(std::filesystem::is_directory(folder()));
  EXPECT_FALSE(std::filesystem::exists(file()));

  AiConfig changed;
  changed.enabled = false;
  changed.provider = AiProvider::gemini;
  changed.system_prompt = "short \"prompt\"\n";
  changed.gemini.model = "gemini-2";
  json::Value sent = to_json(changed);
  // "unknown" is accepted and dropped: the saved text equals that of changed, whose bedrock
  // section is already the default.
  sent.as_object().pop_back();  // without "bedrock": saved with its defaults
  sent.set("unknown", json::Value(1));
  auto saved = ipc.call("save_ai_config", json::Value::object({{"config", sent}}));
  EXPECT_TRUE(saved.find("ok") && saved.find("ok")->is_null()) << json::write(saved);
  EXPECT_EQ(testing::read_text(file()), ai_config_file_text(changed));
  // The load returns exactly what was saved, so no field is lost or altered between file and
  // answer.
  EXPECT_EQ(json::write(*ipc.call("load_ai_config").find("ok")), json::write(to_json(changed)));

  // Each refusal pairs the arguments with the full error text, in the form "invalid args `<arg>`
  // for command `<cmd>`: <reason>".
  struct Refusal {
    json::Value args;
    std::string text;
  };
  json::Value no_enabled = to_json(changed);
  // Erasing the first member removes "enabled", as the second refusal's text confirms.
  no_enabled.as_object().erase(no_enabled.as_object().begin());
  for (const auto& r : std::vector<Refusal>{
           {json::Value(json::Object{}),
            "invalid args `config` for command `save_ai_config`: command save_ai_config missing required key config"},
           {json::Value::object({{"config", no_enabled}}),
            "invalid args `config` for command `save_ai_config`: missing field `enabled`"},
           {json::Value::object({{"config", json::Value()}}),
            "invalid args `config` for command `save_ai_config`: invalid type: null, expected struct AiConfig"},
       }) {
    auto answer = ipc.call("save_ai_config", r.args);
    ASSERT_TRUE(answer.find("err")) << json::write(answer);
    EXPECT_EQ(answer.find("err")->as_string(), r.text);
  }
  // None of the three refused saves touched the file written earlier.
  EXPECT_EQ(testing::read_text(file()), ai_config_file_text(changed));
  EXPECT_EQ(ipc.finish(), 0);
}

TEST_F(AiCommands, SecretsGoToTheStoreAndComeBack) {
  // Needs the real secret store, so it only runs when QUORLEX_TEST_HOSTS is set.
  if (!std::getenv("QUORLEX_TEST_HOSTS")) GTEST_SKIP() << "needs the test keyring (scripts/test)";
  auto ipc = start();
  AiConfig config;
  config.openai.api_key = "sk-through-ipc";
  config.bedrock.secret_access_key = "bedrock-secret";
  ASSERT_TRUE(ipc.call("save_ai_config", json::Value::object({{"config", to_json(config)}})).find("ok"));
  // Neither secret may appear anywhere in the saved text; both go to the store instead.
  std::string text = testing::read_text(file());
  EXPECT_EQ(text.find("sk-through-ipc"), std::string::npos);
  EXPECT_EQ(text.find("bedrock-secret"), std::string::npos);
  // The store entry is found by the attributes service=quorlex and user=ai:openai.api_key.
  EXPECT_EQ(testing::shell_output("secret-tool lookup service quorlex user ai:openai.api_key"), "sk-through-ipc");
  // Loading puts the stored secrets back into their fields, so the answer equals the full config
  // that was sent.
  EXPECT_EQ(json::write(*ipc.call("load_ai_config").find("ok")), json::write(to_json(config)));

  // Without a per-user folder: a save is refused before the store, a load is the defaults
  // with the stored secrets.
  IpcProcess homeless({"XDG_DATA_HOME=", "HOME="});
  AiConfig other;
  other.openai.api_key = "never-stored";
  auto refused = homeless.call("save_ai_config", json::Value::object({{"config", to_json(other)}}));
  // The stored key is still the earlier one, so the refused save never reached the store.
  EXPECT_EQ(refused.find("err")->as_string(), "unknown path");
  EXPECT_EQ(testing::stored_secret(openai_key_user), "sk-through-ipc");
  // With no file to read, the load is the default config plus both secrets taken from the store.
  AiConfig expected;
  expected.openai.api_key = "sk-through-ipc";
  expected.bedrock.secret_access_key = "bedrock-secret";
  EXPECT_EQ(json::write(*homeless.call("load_ai_config").find("ok")), json::write(to_json(expected)));
}

TEST_F(AiCommands, SettingsWithoutACredentialStore) {
  // No session bus at all, as on a desktop without a keyring.
  auto ipc = start({"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorlex-bus"});
  // A config with no secrets needs no store, so it saves and loads normally.
  AiConfig local;
  local.ollama.model = "llama3";
  auto saved = ipc.call("save_ai_config", json::Value::object({{"config", to_json(local)}}));
  EXPECT_TRUE(saved.find("ok") && saved.find("ok")->is_null()) << json::write(saved);
  EXPECT_EQ(testing::read_text(file()), ai_config_file_text(local));
  EXPECT_EQ(json::write(*ipc.call("load_ai_config").find("ok")), json::write(to_json(local)));

  // A secret never goes into the file: without a store its save fails and the file stays.
  AiConfig keyed = local;
  keyed.gemini.api_key = "never-in-the-file";
  auto refused = ipc.call("save_ai_config", json::Value::object({{"config", to_json(keyed)}}));
  ASSERT_TRUE(refused.find("err")) << json::write(refused);
  // Only the prefix is checked, because the rest of the message comes from the platform's storage
  // error.
  EXPECT_TRUE(refused.find("err")->as_string().starts_with("Couldn't access platform secure storage: "))
      << refused.find("err")->as_string();
  // The failed save left the file exactly as the earlier secret-free save wrote it.
  EXPECT_EQ(testing::read_text(file()), ai_config_file_text(local));
  EXPECT_EQ(ipc.finish(), 0);
}

TEST_F(AiCommands, DisabledAssistantSendsNothing) {
  // This server should never be contacted; the check on server.requests() at the end proves the
  // disabled settings stopped every request.
  FakeHttpServer server(ScriptedReply::json("{}"));
  AiConfig config;
  config.enabled = false;
  config.ollama.endpoint = server.base();
  write_settings(config);
  auto ipc = start();
  // Both the one-shot and the streaming command are refused with the same text.
  for (const char* command : {"query_ai_chat", "stream_ai_chat"}) {
    auto answer = ipc.call(command, messages({}));
    ASSERT_TRUE(answer.find("err")) << json::write(answer);
    EXPECT_EQ(answer.find("err")->as_string(), "AI features are disabled. Configure an AI endpoint in Settings.");
  }
  // The argument is decoded before the settings are read.
  auto bad = ipc.call("stream_ai_chat", json::Value::object({{"messages", json::parse(R"([{"role":"user","content":5}])").value()}}));
  EXPECT_EQ(bad.find("err")->as_string(),
            "invalid args `messages` for command `stream_ai_chat`: invalid type: integer `5`, expected a string");
  // With no args at all, the missing "messages" key is reported under that argument's name.
  auto missing = ipc.call("query_ai_chat");
  EXPECT_EQ(missing.find("err")->as_string(),
            "invalid args `messages` for command `query_ai_chat`: command query_ai_chat missing required key messages");
  // Refusals emit no events: no stray chunk or done event reached the client.
  EXPECT_TRUE(ipc.events.empty());
  EXPECT_TRUE(server.requests().empty());

  // The connection test does not look at `enabled`.
  FakeHttpServer models(ScriptedReply::json(R"({"models":[{"name":"a"}]})"));
  config.ollama.endpoint = models.base();
  write_settings(config);
  auto tested = ipc.call("test_ai_connection");
  ASSERT_TRUE(tested.find("ok")) << json::write(tested);
  // The ok value is a JSON text inside a string, not an object, so it is compared as a string. One
  // entry in "models" gives "Found 1 model(s)".
  EXPECT_EQ(tested.find("ok")->as_string(), R"({"ok":true,"message":"Connected! Found 1 model(s).","models":["a"]})");
}

// Builds one newline-terminated line of an Ollama chat stream. content is spliced into the JSON
// text unescaped, so callers pass plain text such as "1a".
std::string ollama_line(const std::string& content, bool done = false) {
  return R"({"message":{"role":"assistant","content":")" + content + R"("},"done":)" + (done ? "true" : "false") + "}\n";
}

TEST_F(AiCommands, StreamEventsComeBeforeTheAnswer) {
  // The reply tag is chosen from the request body: "1" when it contains "first", otherwise "2".
  // This lets the pieces of each stream be told apart.
  FakeHttpServer server([](const testing::RecordedRequest& r) {
    // Each stream's reply names the question it answers.
    std::string tag = r.body.find("first") != std::string::npos ? "1" : "2";
    // Three content lines and then a done line with empty content; the done line yields the done
    // event and no chunk.
    return ScriptedReply::stream({ollama_line(tag + "a"), ollama_line(tag + "b"), ollama_line(tag + "c"), ollama_line("", true)},
                                 40ms);
  });
  AiConfig config;
  config.ollama.endpoint = server.base();
  write_settings(config);
  auto ipc = start();

  // call gathers every event sent before the answer. Here the answer is null and the events are
  // "1a", "1b", "1c" and then the done event.
  auto answer = ipc.call("stream_ai_chat", messages({{"user", "first"}}));
  EXPECT_TRUE(answer.find("ok") && answer.find("ok")->is_null()) << json::write(answer);
  std::vector<std::string> seen;
  for (const auto& e : ipc.events)
    seen.push_back(e.find("event")->as_string() + "=" + json::write(*e.find("payload")));
  EXPECT_EQ(seen, (std::vector<std::string>{"ai-response-chunk=\"1a\"", "ai-response-chunk=\"1b\"",
                                            "ai-response-chunk=\"1c\"", "ai-response-done=null"}));

  // Two streams at once: both answered, their pieces interleaved, one done event each.
  ipc.events.clear();
  // Raw lines are sent without waiting, so both streams are in flight at once. The ids "x" and "y"
  // identify each answer.
  ipc.send_line(json::write(json::Value::object({{"id", "x"}, {"cmd", "stream_ai_chat"}, {"args", messages({{"user", "first"}})}})));
  ipc.send_line(json::write(json::Value::object({{"id", "y"}, {"cmd", "stream_ai_chat"}, {"args", messages({{"user", "second"}})}})));
  std::vector<std::string> lines;
  // Ten lines are expected: 6 chunk events, 2 done events and 2 answers.
  while (lines.size() < 10) {
    auto line = ipc.read_line();
    ASSERT_TRUE(line);
    lines.push_back(*line);
  }
  EXPECT_EQ(std::count(lines.begin(), lines.end(), R"({"event":"ai-response-done","payload":null})"), 2);
  for (const char* piece : {"1a", "1b", "1c", "2a", "2b", "2c"})
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::string(R"({"event":"ai-response-chunk","payload":")") + piece + "\"}"),
              1);
  // The last line of the ten is an answer, and each answer follows its own pieces.
  EXPECT_TRUE(lines.back().starts_with(R"({"id":)"));
  // The answer for x must come after "1c", and the answer for y after "2c".
  for (const char* tag : {"1", "2"}) {
    std::string id = tag[0] == '1' ? R"({"id":"x","ok":null})" : R"({"id":"y","ok":null})";
    auto answer_at = std::find(lines.begin(), lines.end(), id);
    auto last_piece = std::find(lines.begin(), lines.end(),
                                std::string(R"({"event":"ai-response-chunk","payload":")") + tag + "c\"}");
    ASSERT_NE(answer_at, lines.end());
    EXPECT_LT(last_piece, answer_at);
  }
  // Three requests in all: the single stream and the two overlapping ones.
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(AiCommands, OneShotAndFailedStreams) {
  FakeHttpServer server([](const testing::RecordedRequest& r) {
    // query_ai_chat is recognised by "stream":false in its body and gets one whole JSON reply.
    if (r.body.find("\"stream\":false") != std::string::npos)
      return ScriptedReply::json(R"({"message":{"role":"assistant","content":"whole"},"done":true})");
    // The second line is cut to its first 9 characters and break_off is set, so the body ends
    // mid-line.
    ScriptedReply cut = ScriptedReply::stream({ollama_line("part"), ollama_line("never").substr(0, 9)});
    cut.break_off = true;
    return cut;
  });
  AiConfig config;
  config.ollama.endpoint = server.base();
  write_settings(config);
  auto ipc = start();
  auto once = ipc.call("query_ai_chat", messages({{"user", "q"}}));
  // The first call has id 1, and its ok value is the message content alone.
  EXPECT_EQ(json::write(once), R"({"id":1,"ok":"whole"})");
  auto cut = ipc.call("stream_ai_chat", messages({{"user", "q"}}));
  // The broken body turns the stream's answer into an error under id 2.
  EXPECT_EQ(json::write(cut), R"({"id":2,"err":"request or response body error"})");
  ASSERT_EQ(ipc.events.size(), 1u);  // the piece that came stays; no done event
  EXPECT_EQ(json::write(ipc.events[0]), R"({"event":"ai-response-chunk","payload":"part"})");
}

}  // namespace
}  // namespace quorlex::main
