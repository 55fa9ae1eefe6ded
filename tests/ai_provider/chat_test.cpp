// Chat with the four providers, one-shot and streamed, and the connection test, against
// scripted provider servers on loopback that record every request. The Bedrock stand-in
// checks each request's signature itself and answers 403 when it is wrong.
#include "ai_provider/chat.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "support/bedrock_fake.hpp"
#include "support/fake_http_server.hpp"

namespace quorlex::ai_provider {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::RecordedRequest;
using testing::ScriptedReply;
using Conversation = std::vector<ChatMessage>;

// A port on which nothing listens.
int closed_port() {
  FakeHttpServer server(ScriptedReply{});
  return server.port();
}

// The events of one call, as the page would receive them.
struct Events {
  std::mutex mutex;
  std::vector<std::string> seen;  // "chunk:TEXT" or "done"
  EmitEvent emit() {
    return [this](std::string_view event, const json::Value& payload) {
      std::lock_guard lock(mutex);
      if (event == done_event) seen.push_back(payload.is_null() ? "done" : "done with a payload");
      else seen.push_back("chunk:" + (payload.is_string() ? payload.as_string() : "not a string"));
    };
  }
};

ai_config::AiConfig settings_for(ai_config::AiProvider provider, const std::string& base) {
  ai_config::AiConfig config;
  config.provider = provider;
  config.system_prompt = "P";
  config.ollama.endpoint = base;
  config.ollama.model = "m";
  config.openai.endpoint = base;
  return config;
}

Conversation question() { return {{"system", "S"}, {"user", "q"}, {"assistant", "a"}, {"user", "q2"}}; }

TEST(OllamaChat, RequestAndReply) {
  FakeHttpServer server(ScriptedReply::json(
      R"({"model":"m","message":{"role":"assistant","content":" an\nswer "},"done":true,"total_duration":5})"));
  auto config = settings_for(ai_config::AiProvider::ollama, server.base() + "///");
  EXPECT_EQ(chat_once(config, {{"user", "q"}}).value(), " an\nswer ");
  auto r = server.only_request();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/chat");
  EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json");
  EXPECT_FALSE(r.header("Authorization"));
  EXPECT_EQ(r.body,
            R"({"model":"m","messages":[{"role":"system","content":"P"},{"role":"user","content":"q"}],"stream":false})");

  config.system_prompt = "";
  EXPECT_TRUE(chat_once(config, {}));
  EXPECT_EQ(server.requests().back().body, R"({"model":"m","messages":[],"stream":false})");
}

TEST(OllamaChat, Failures) {
  std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
  struct Case {
    const char* what;
    ScriptedReply reply;
    std::string endpoint;  // empty: the server's
    std::string text;      // ADDR stands for the request address
  };
  ScriptedReply cut = ScriptedReply::stream({R"({"message":)"});
  cut.break_off = true;
  std::vector<Case> cases{
      {"unknown model", ScriptedReply::json(R"({"error":"model not found"})", 404, "Not Found"), "",
       "Ollama API Error: 404 Not Found from ADDR"},
      {"odd status", ScriptedReply::json("{}", 599, "Whatever"), "", "Ollama API Error: 599 <unknown status code> from ADDR"},
      {"several lines", ScriptedReply::json("{\"message\":{\"role\":\"a\",\"content\":\"x\"},\"done\":false}\n"
                                            "{\"message\":{\"role\":\"a\",\"content\":\"\"},\"done\":true}\n"),
       "", "error decoding response body"},
      {"no done", ScriptedReply::json(R"({"message":{"role":"a","content":"x"}})"), "", "error decoding response body"},
      {"cut body", cut, "", "request or response body error"},
      {"empty endpoint", ScriptedReply{}, "-", "Failed to reach Ollama at /api/chat: builder error"},
      {"only slashes", ScriptedReply{}, "///", "Failed to reach Ollama at /api/chat: builder error"},
      {"nothing listening", ScriptedReply{}, dead, "Failed to reach Ollama at ADDR: error sending request for url (ADDR)"},
  };
  for (auto& c : cases) {
    FakeHttpServer server(c.reply);
    std::string endpoint = c.endpoint.empty() ? server.base() : c.endpoint == "-" ? "" : c.endpoint;
    std::string address = endpoint + "/api/chat";
    std::string text = c.text;
    for (std::size_t at; (at = text.find("ADDR")) != std::string::npos;) text.replace(at, 4, address);
    auto got = chat_once(settings_for(ai_config::AiProvider::ollama, endpoint), {{"user", "q"}});
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), text) << c.what;
    EXPECT_EQ(server.requests().size(), c.endpoint.empty() ? 1u : 0u) << c.what;
  }
}

TEST(OpenAiChat, RequestAndReply) {
  FakeHttpServer server(ScriptedReply::json(R"({"choices":[{"message":{"role":"assistant","content":"hello"}},{"message":{"content":"no"}}]})"));
  auto config = settings_for(ai_config::AiProvider::openai, server.base() + "/openai/");
  EXPECT_EQ(chat_once(config, question()).value(), "hello");
  auto r = server.only_request();
  EXPECT_EQ(r.target, "/openai/v1/chat/completions");
  EXPECT_EQ(r.header("Authorization").value_or("none"), "Bearer ");
  EXPECT_EQ(r.body, R"({"messages":[{"content":"P","role":"system"},{"content":"S","role":"system"},)"
                    R"({"content":"q","role":"user"},{"content":"a","role":"assistant"},{"content":"q2","role":"user"}],)"
                    R"("model":"gpt-4o","stream":false})");

  // No endpoint: the default base, here the test's.
  setenv("QUORLEX_TEST_OPENAI_BASE_URL", server.base().c_str(), 1);
  config.openai.endpoint.reset();
  config.openai.api_key = "sk-1";
  EXPECT_TRUE(chat_once(config, {}));
  EXPECT_EQ(server.requests().back().target, "/v1/chat/completions");
  EXPECT_EQ(server.requests().back().header("Authorization").value_or(""), "Bearer sk-1");
  unsetenv("QUORLEX_TEST_OPENAI_BASE_URL");
}

TEST(OpenAiChat, Failures) {
  struct Case {
    const char* what;
    ScriptedReply reply;
    std::string text;
  };
  std::vector<Case> cases{
      {"refused key", ScriptedReply::json(R"({"error":{"message":"bad key"}})", 401, "Unauthorized"),
       R"(OpenAI API Error 401 Unauthorized: {"error":{"message":"bad key"}})"},
      {"null content", ScriptedReply::json(R"({"choices":[{"message":{"content":null}}]})"), "Unexpected OpenAI response format"},
      {"no choices", ScriptedReply::json(R"({"choices":[]})"), "Unexpected OpenAI response format"},
      {"not JSON", ScriptedReply::json("<html>"), "error decoding response body"},
  };
  for (auto& c : cases) {
    FakeHttpServer server(c.reply);
    auto got = chat_once(settings_for(ai_config::AiProvider::openai, server.base()), {{"user", "q"}});
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.text) << c.what;
    EXPECT_EQ(server.requests().size(), 1u);
  }
  FakeHttpServer server(ScriptedReply::json("{}"));
  auto config = settings_for(ai_config::AiProvider::openai, server.base());
  config.openai.api_key = "sk-a\nInjected: yes";
  EXPECT_EQ(chat_once(config, {}).error(), "Failed to reach OpenAI at " + server.base() + "/v1/chat/completions: builder error");
  EXPECT_TRUE(server.requests().empty());
}

class GeminiChat : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QUORLEX_TEST_GEMINI_BASE_URL", server.base().c_str(), 1); }
  void TearDown() override { unsetenv("QUORLEX_TEST_GEMINI_BASE_URL"); }
  std::function<ScriptedReply(const RecordedRequest&)> reply = [](const RecordedRequest&) {
    return ScriptedReply::json(R"({"candidates":[{"content":{"parts":[{"text":"gem"},{"text":"no"}]}}]})");
  };
  FakeHttpServer server{[this](const RecordedRequest& r) { return reply(r); }};
  ai_config::AiConfig config = [] {
    ai_config::AiConfig c = settings_for(ai_config::AiProvider::gemini, "");
    c.gemini.api_key = "GKEY";
    c.gemini.model = "gemini-x";
    return c;
  }();
};

TEST_F(GeminiChat, RequestReplyAndFailures) {
  EXPECT_EQ(chat_once(config, question()).value(), "gem");
  auto r = server.only_request();
  EXPECT_EQ(r.target, "/v1beta/models/gemini-x:generateContent?key=GKEY");
  EXPECT_FALSE(r.header("Authorization"));
  EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(r.body, R"({"contents":[{"parts":[{"text":"q"}],"role":"user"},{"parts":[{"text":"a"}],"role":"model"},)"
                    R"({"parts":[{"text":"q2"}],"role":"user"}],"systemInstruction":{"parts":[{"text":"P"}]}})");

  reply = [](const RecordedRequest&) {
    return ScriptedReply::json(R"({"error":{"message":"contents is not specified"}})", 400, "Bad Request");
  };
  EXPECT_EQ(chat_once(config, {{"system", "only"}}).error(),
            R"(Gemini API Error 400 Bad Request: {"error":{"message":"contents is not specified"}})");
  EXPECT_EQ(server.requests().back().body, R"({"contents":[],"systemInstruction":{"parts":[{"text":"P"}]}})");
  reply = [](const RecordedRequest&) { return ScriptedReply::json(R"({"promptFeedback":{"blockReason":"SAFETY"}})"); };
  EXPECT_EQ(chat_once(config, {}).error(), "Unexpected Gemini response format");

  // The key never shows in a text, though the address does.
  std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
  setenv("QUORLEX_TEST_GEMINI_BASE_URL", dead.c_str(), 1);
  auto unreachable = chat_once(config, {});
  EXPECT_EQ(unreachable.error(),
            "Failed to reach Gemini: error sending request for url (" + dead + "/v1beta/models/gemini-x:generateContent?key=***)");
  Events events;
  auto streamed = chat_stream(events.emit(), config, {});
  EXPECT_EQ(streamed.error(), "Failed to reach Gemini: error sending request for url (" + dead +
                                  "/v1beta/models/gemini-x:streamGenerateContent?alt=sse&key=***)");
  EXPECT_TRUE(events.seen.empty());
}

// ---------------------------------------------------------------------------------
// Bedrock

class BedrockChat : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("AWS_ENDPOINT_URL_BEDROCK_RUNTIME", server.base().c_str(), 1);
    // Credentials and a region in the environment are never the client's.
    setenv("AWS_ACCESS_KEY_ID", "AKIDENVIRONMENT", 1);
    setenv("AWS_SECRET_ACCESS_KEY", "environment-secret", 1);
    setenv("AWS_SESSION_TOKEN", "environment-token", 1);
    setenv("AWS_REGION", "ap-south-1", 1);
    setenv("AWS_DEFAULT_REGION", "ap-south-1", 1);
    config.provider = ai_config::AiProvider::bedrock;
    config.system_prompt = "P";
    config.bedrock = {"eu-central-1", "AKIDTYPED", "typed/secret+key", "anthropic.claude-3-sonnet-20240229-v1:0"};
    service_knows = config.bedrock;
  }
  void TearDown() override {
    for (const char* name : {"AWS_ENDPOINT_URL_BEDROCK_RUNTIME", "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY",
                             "AWS_SESSION_TOKEN", "AWS_REGION", "AWS_DEFAULT_REGION"})
      unsetenv(name);
  }

  std::function<ScriptedReply(const RecordedRequest&)> reply = [](const RecordedRequest&) {
    return ScriptedReply::json(R"({"output":{"message":{"role":"assistant","content":[{"text":"bed"}]}},"stopReason":"end_turn"})");
  };
  std::vector<std::string> faults;
  std::mutex faults_mutex;
  FakeHttpServer server{[this](const RecordedRequest& r) {
    std::lock_guard lock(faults_mutex);
    std::string fault = testing::signature_fault(r, service_knows.access_key_id, service_knows.secret_access_key,
                                                 service_knows.region);
    faults.push_back(fault);
    if (!fault.empty())
      return ScriptedReply::json(R"({"message":"The request signature we calculated does not match"})", 403, "Forbidden");
    return reply(r);
  }};
  ai_config::AiConfig config;
  ai_config::BedrockSettings service_knows;  // the keys and region the stand-in accepts
};

TEST_F(BedrockChat, SignedConverse) {
  EXPECT_EQ(chat_once(config, question()).value(), "bed");
  auto r = server.only_request();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/model/anthropic.claude-3-sonnet-20240229-v1%3A0/converse");
  EXPECT_EQ(r.body, R"({"messages":[{"role":"user","content":[{"text":"q"}]},{"role":"assistant","content":[{"text":"a"}]},)"
                    R"({"role":"user","content":[{"text":"q2"}]}],"system":[{"text":"P"}]})");
  EXPECT_EQ(faults, std::vector<std::string>{""});

  // Settings changed between two calls: the second request is signed with the new ones.
  config.bedrock = {"us-west-2", "AKIDOTHER", "other", "meta.llama3 8b/instruct"};
  service_knows = config.bedrock;
  config.system_prompt = "";
  EXPECT_TRUE(chat_once(config, {{"user", "x"}}));
  EXPECT_EQ(server.requests().back().target, "/model/meta.llama3%208b%2Finstruct/converse");
  EXPECT_EQ(server.requests().back().body, R"({"messages":[{"role":"user","content":[{"text":"x"}]}]})");
  EXPECT_EQ(faults.back(), "");
}

TEST_F(BedrockChat, FailureKinds) {
  struct Case {
    const char* what;
    std::function<ScriptedReply(const RecordedRequest&)> reply;
    std::string text;
  };
  std::vector<Case> cases{
      {"throttled", [](auto&) { return ScriptedReply::json(R"({"message":"slow down"})", 429, "Too Many Requests"); },
       "Bedrock error: service error"},
      {"not JSON", [](auto&) { return ScriptedReply::json("not json"); }, "Bedrock error: response error"},
      {"no output", [](auto&) { return ScriptedReply::json(R"({"stopReason":"end_turn"})"); },
       "Unexpected Bedrock response format"},
      {"first block not text", [](auto&) {
         return ScriptedReply::json(R"({"output":{"message":{"content":[{"toolUse":{}},{"text":"later"}]}}})");
       },
       "Unexpected Bedrock response format"},
      {"beyond the reply limit", [](auto&) {
         return ScriptedReply::json(std::string(reply_limit_bytes, ' ') +
                                    R"({"output":{"message":{"content":[{"text":"late"}]}}})");
       },
       "Bedrock error: response error"},
  };
  for (auto& c : cases) {
    reply = c.reply;
    auto got = chat_once(config, {{"user", "q"}});
    EXPECT_EQ(got ? std::string("success") : got.error(), c.text) << c.what;
  }
  EXPECT_EQ(server.requests().size(), cases.size());
  for (const auto& fault : faults) EXPECT_EQ(fault, "");

  // Wrong or empty keys are the service's to refuse.
  config.bedrock.secret_access_key = "";
  EXPECT_EQ(chat_once(config, {}).error(), "Bedrock error: service error");
  EXPECT_EQ(faults.back(), "signature mismatch");
  faults.pop_back();

  for (const char* region : {"", "US-EAST-1", "us-east-1.evil.example/x", "eu west"}) {
    std::size_t before = server.requests().size();
    config.bedrock.region = region;
    EXPECT_EQ(chat_once(config, {}).error(), "Bedrock error: failed to construct request") << region;
    EXPECT_EQ(server.requests().size(), before);
  }
  config.bedrock.region = "us-east-1";
  std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
  setenv("AWS_ENDPOINT_URL_BEDROCK_RUNTIME", dead.c_str(), 1);
  EXPECT_EQ(chat_once(config, {}).error(), "Bedrock error: dispatch failure");
  EXPECT_EQ(test_connection(config).error(), "Bedrock connection failed: dispatch failure");
}

std::vector<std::string> cut_into(const std::string& bytes, std::size_t size) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < bytes.size(); at += size) pieces.push_back(bytes.substr(at, size));
  return pieces;
}

TEST_F(BedrockChat, EventStream) {
  using namespace testing;
  std::string frames = event_frame("messageStart", R"({"role":"assistant"})") +
                       event_frame("contentBlockStart", R"({"contentBlockIndex":0,"start":{}})") + delta_frame("Hel") +
                       event_frame("contentBlockDelta", R"({"contentBlockIndex":1,"delta":{"toolUse":{"input":"{}"}}})") +
                       event_frame("contentBlockDelta", R"({"contentBlockIndex":1,"delta":{"reasoningContent":{"text":"hm"}}})") +
                       event_frame("someFutureEvent", R"({"x":1})") + delta_frame("l\u00f6") +
                       event_frame("contentBlockStop", R"({"contentBlockIndex":0})") +
                       event_frame("messageStop", R"({"stopReason":"end_turn"})") + delta_frame("unread") +
                       event_frame("metadata", R"({"usage":{}})");
  struct Case {
    const char* what;
    std::string body;
    bool break_off;
    std::vector<std::string> events;
    std::string error;  // empty: success
  };
  std::string exception = exception_frame("throttlingException", "Too many requests");
  std::string damaged = delta_frame("x");
  damaged[damaged.size() - 6] ^= 1;
  std::vector<Case> cases{
      {"whole stream", frames, false, {"chunk:Hel", "chunk:l\xc3\xb6", "done"}, ""},
      {"ends without a stop", delta_frame("a") + delta_frame("b"), false, {"chunk:a", "chunk:b", "done"}, ""},
      {"exception", delta_frame("a") + exception + delta_frame("b"), false, {"chunk:a"},
       "Bedrock stream error: service error"},
      {"damaged frame", delta_frame("a") + damaged + delta_frame("b"), false, {"chunk:a"},
       "Bedrock stream error: response error"},
      {"cut frame", delta_frame("a") + delta_frame("b").substr(0, 20), false, {"chunk:a"},
       "Bedrock stream error: response error"},
      {"connection lost", delta_frame("a"), true, {"chunk:a"}, "Bedrock stream error: response error"},
  };
  for (auto& c : cases) {
    for (std::size_t piece : {std::size_t(7), std::size_t(61)}) {
      reply = [&](const RecordedRequest& r) {
        EXPECT_EQ(r.target, "/model/anthropic.claude-3-sonnet-20240229-v1%3A0/converse-stream");
        ScriptedReply s = ScriptedReply::stream(cut_into(c.body, piece), 1ms);
        s.headers = {{"Content-Type", "application/vnd.amazon.eventstream"}};
        s.break_off = c.break_off;
        return s;
      };
      Events events;
      auto got = chat_stream(events.emit(), config, {{"user", "q"}});
      EXPECT_EQ(events.seen, c.events) << c.what << " in pieces of " << piece;
      EXPECT_EQ(got ? std::string() : got.error(), c.error) << c.what;
    }
  }
  reply = [](auto&) { return ScriptedReply::json(R"({"message":"no access"})", 403, "Forbidden"); };
  Events events;
  EXPECT_EQ(chat_stream(events.emit(), config, {}).error(), "Bedrock error: service error");
  EXPECT_TRUE(events.seen.empty());
  for (const auto& fault : faults) EXPECT_EQ(fault, "");
}

TEST_F(BedrockChat, ConnectionTest) {
  reply = [](auto&) { return ScriptedReply::json(R"({"output":{"message":{"content":[]}}})"); };
  auto result = test_connection(config);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(to_json_text(*result), R"({"ok":true,"message":"Connected to Bedrock! Model: )"
                                   R"(anthropic.claude-3-sonnet-20240229-v1:0","models":["anthropic.claude-3-sonnet-20240229-v1:0"]})");
  EXPECT_EQ(server.only_request().body, R"({"messages":[{"role":"user","content":[{"text":"Hi"}]}]})");
  reply = [](auto&) { return ScriptedReply::json("{}", 400, "Bad Request"); };
  EXPECT_EQ(test_connection(config).error(), "Bedrock connection failed: service error");

  // A service that takes the request and never answers: the test's 10 seconds, one request.
  reply = [](auto&) {
    ScriptedReply silent;
    silent.no_head = true;
    return silent;
  };
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(test_connection(config).error(), "Bedrock connection failed: request has timed out");
  auto took = std::chrono::steady_clock::now() - started;
  // The transfer library times its limit from a clock reading of its own, which can come a
  // few microseconds before ours.
  EXPECT_GE(took, 10s - 10ms);
  EXPECT_LT(took, 12s);
  EXPECT_EQ(faults, (std::vector<std::string>{"", "", ""}));
}

// ---------------------------------------------------------------------------------
// Streams over HTTP

struct StreamCase {
  const char* what;
  std::vector<std::string> pieces;
  bool break_off = false;
  std::vector<std::string> events;
  std::string error;  // empty: success
};

void run_stream_cases(ai_config::AiConfig config, const std::vector<StreamCase>& cases, std::string_view target,
                      std::string_view body) {
  for (const auto& c : cases) {
    ScriptedReply reply = ScriptedReply::stream(c.pieces);
    reply.break_off = c.break_off;
    FakeHttpServer server(reply);
    config.ollama.endpoint = server.base();
    config.openai.endpoint = server.base();
    setenv("QUORLEX_TEST_GEMINI_BASE_URL", server.base().c_str(), 1);
    Events events;
    auto got = chat_stream(events.emit(), config, {{"user", "q"}});
    EXPECT_EQ(events.seen, c.events) << c.what;
    EXPECT_EQ(got ? std::string() : got.error(), c.error) << c.what;
    auto r = server.only_request();
    EXPECT_EQ(r.target, target);
    EXPECT_EQ(r.body, body);
  }
  unsetenv("QUORLEX_TEST_GEMINI_BASE_URL");
}

std::string ollama_line(const std::string& content, bool done = false) {
  return R"({"model":"m","message":{"role":"assistant","content":")" + content + R"("},"done":)" +
         (done ? "true" : "false") + "}\n";
}

TEST(ChatStreams, Ollama) {
  std::string accented = ollama_line("caf\xc3\xa9");  // the two bytes of é are cut apart below
  std::size_t cut = accented.find('\xc3') + 1;
  std::vector<StreamCase> cases{
      {"a line per piece", {ollama_line("a"), ollama_line("b"), ollama_line("ignored", true)}, false,
       {"chunk:a", "chunk:b", "done"}, ""},
      {"lines and characters cut by pieces",
       {ollama_line("one") + ollama_line("two").substr(0, 10), ollama_line("two").substr(10) + accented.substr(0, cut),
        accented.substr(cut) + "\r\n" + ollama_line("", true).substr(0, 5), ollama_line("", true).substr(5)},
       false, {"chunk:one", "chunk:two", "chunk:caf\xc3\xa9", "done"}, ""},
      {"skipped lines",
       {"\n   \n" + ollama_line("\xff\xfe").substr(0, 40) + "\xff\n" + R"({"status":"loading"})" "\n" + ollama_line("x") +
        "not json\n" + ollama_line("y")},
       false, {"chunk:x", "chunk:y"}, "Ollama stream ended before the reply was complete"},
      {"the first done line ends it", {ollama_line("a") + ollama_line("", true) + ollama_line("late") + ollama_line("", true)},
       false, {"chunk:a", "done"}, ""},
      {"a last line without its line feed", {ollama_line("a"), R"({"message":{"role":"a","content":"z"},"done":true})"},
       false, {"chunk:a", "done"}, ""},
      {"the server's error", {ollama_line("a"), R"({"error":"model 'm' not found"})" "\n", ollama_line("b")}, false,
       {"chunk:a"}, "Ollama error: model 'm' not found"},
      {"connection lost", {ollama_line("a"), ollama_line("b").substr(0, 12)}, true, {"chunk:a"},
       "request or response body error"},
  };
  auto config = settings_for(ai_config::AiProvider::ollama, "");
  run_stream_cases(config, cases, "/api/chat",
                   R"({"model":"m","messages":[{"role":"system","content":"P"},{"role":"user","content":"q"}],"stream":true})");
}

std::string openai_delta(const std::string& content_json) {
  return R"(data: {"id":"c1","choices":[{"index":0,"delta":{"content":)" + content_json + "}}]}\n";
}

TEST(ChatStreams, OpenAi) {
  std::string accented = openai_delta("\"\xe2\x82\xac\"");  // a three-byte character, cut after its first byte
  std::size_t cut = accented.find('\xe2') + 1;
  std::vector<StreamCase> cases{
      {"deltas then DONE", {openai_delta("\"\""), openai_delta("\"Hi\""), "\n", "data: [DONE]\n", openai_delta("\"late\"")},
       false, {"chunk:", "chunk:Hi", "done"}, ""},
      {"cut lines and characters",
       {openai_delta("\"a\"").substr(0, 9), openai_delta("\"a\"").substr(9) + accented.substr(0, cut),
        accented.substr(cut) + "data: [DO", "NE]\n"},
       false, {"chunk:a", "chunk:\xe2\x82\xac", "done"}, ""},
      {"what is skipped",
       {": keep-alive\nevent: message\nid: 4\n" "data:{\"choices\":[{\"delta\":{\"content\":\"no blank\"}}]}\n" +
        openai_delta("null") + R"(data: {"choices":[{"delta":{"role":"assistant"}}]})" "\n" + "data: {broken\n" +
        "  " + openai_delta("\"trimmed\"").substr(0, openai_delta("\"trimmed\"").size() - 1) + " \r\n" +
        openai_delta("\"bad \xff\"") + openai_delta("\"after\"")},
       false, {"chunk:trimmed", "chunk:after", "done"}, ""},
      {"ends without DONE, last line unread", {openai_delta("\"a\""), openai_delta("\"b\"").substr(0, 60)}, false,
       {"chunk:a", "done"}, ""},
      {"connection lost", {openai_delta("\"a\""), "data: {"}, true, {"chunk:a"}, "request or response body error"},
  };
  auto config = settings_for(ai_config::AiProvider::openai, "");
  run_stream_cases(config, cases, "/v1/chat/completions",
                   R"({"messages":[{"content":"P","role":"system"},{"content":"q","role":"user"}],"model":"gpt-4o","stream":true})");
}

TEST(ChatStreams, Gemini) {
  auto part = [](const std::string& text) {
    return R"(data: {"candidates":[{"content":{"parts":[{"text":")" + text + R"("}],"role":"model"}}]})" "\r\n\r\n";
  };
  std::vector<StreamCase> cases{
      {"parts then the end", {part("Hel"), part("lo"), "data: [DONE]\n", part("!")}, false,
       {"chunk:Hel", "chunk:lo", "chunk:!", "done"}, ""},
      {"connection lost", {part("a"), part("b").substr(0, 30)}, true, {"chunk:a"}, "request or response body error"},
  };
  auto config = settings_for(ai_config::AiProvider::gemini, "");
  config.gemini.api_key = "K";
  config.system_prompt = "";
  run_stream_cases(config, cases, "/v1beta/models/gemini-1.5-flash:streamGenerateContent?alt=sse&key=K",
                   R"({"contents":[{"parts":[{"text":"q"}],"role":"user"}]})");
}

TEST(ChatStreams, StatusFailuresEmitNothing) {
  struct Case {
    ai_config::AiProvider provider;
    std::string text;  // ADDR: the server's base
  } cases[] = {
      {ai_config::AiProvider::ollama, "Ollama API Error: 500 Internal Server Error from ADDR/api/chat"},
      {ai_config::AiProvider::openai, "OpenAI API Error 500 Internal Server Error: {\"error\":\"down\"}"},
      {ai_config::AiProvider::gemini, "Gemini API Error 500 Internal Server Error: {\"error\":\"down\"}"},
  };
  for (const auto& c : cases) {
    FakeHttpServer server(ScriptedReply::json(R"({"error":"down"})", 500, "Internal Server Error"));
    setenv("QUORLEX_TEST_GEMINI_BASE_URL", server.base().c_str(), 1);
    Events events;
    auto got = chat_stream(events.emit(), settings_for(c.provider, server.base()), {});
    std::string text = c.text;
    if (auto at = text.find("ADDR"); at != std::string::npos) text.replace(at, 4, server.base());
    EXPECT_EQ(got.error(), text);
    EXPECT_TRUE(events.seen.empty());
    EXPECT_EQ(server.requests().size(), 1u);
  }
  unsetenv("QUORLEX_TEST_GEMINI_BASE_URL");
}

// A provider that never ends a line, or never ends its reply, is cut off at the limits
// instead of filling memory until the deadline.
TEST(ChatStreams, LinesAndRepliesBeyondTheLimits) {
  const std::string mebibyte(std::size_t{1} << 20, 'x');
  const std::string padding = ": " + std::string(64 * 1024, '.') + "\n";  // an event-stream comment line
  struct Case {
    ai_config::AiProvider provider;
    const char* what;
    std::vector<std::string> pieces;
    std::vector<std::string> events;
    std::string_view error;
  };
  std::vector<Case> cases{
      {ai_config::AiProvider::ollama, "no line end", {ollama_line("a"), mebibyte, "x"}, {"chunk:a"}, line_too_long_text},
      {ai_config::AiProvider::openai, "one long line in one piece", {openai_delta("\"a\""), mebibyte + "x\n"},
       {"chunk:a"}, line_too_long_text},
      {ai_config::AiProvider::gemini, "no line end", {mebibyte, mebibyte}, {}, line_too_long_text},
      {ai_config::AiProvider::openai, "lines without end",
       std::vector<std::string>(16 * 16 + 1, padding), {}, reply_too_large_text},
  };
  for (const auto& c : cases) {
    FakeHttpServer server(ScriptedReply::stream(c.pieces, 0ms));
    setenv("QUORLEX_TEST_GEMINI_BASE_URL", server.base().c_str(), 1);
    Events events;
    auto got = chat_stream(events.emit(), settings_for(c.provider, server.base()), {{"user", "q"}});
    EXPECT_EQ(got ? std::string("success") : got.error(), c.error) << c.what;
    EXPECT_EQ(events.seen, c.events) << c.what;
  }
  unsetenv("QUORLEX_TEST_GEMINI_BASE_URL");

  // One-shot replies are collected up to the same reply limit; a failure status with a
  // body beyond it is shown without the body.
  std::string huge = std::string(reply_limit_bytes, ' ') + "{}";
  FakeHttpServer server(ScriptedReply::json(huge));
  EXPECT_EQ(chat_once(settings_for(ai_config::AiProvider::openai, server.base()), {}).error(), reply_too_large_text);
  FakeHttpServer failing(ScriptedReply::json(huge, 500, "Internal Server Error"));
  EXPECT_EQ(chat_once(settings_for(ai_config::AiProvider::openai, failing.base()), {}).error(),
            "OpenAI API Error 500 Internal Server Error: ");
}

// ---------------------------------------------------------------------------------
// Connection test

TEST(ConnectionTest, ModelListsAndTheirNameRules) {
  struct Case {
    ai_config::AiProvider provider;
    std::string reply;
    std::string target;
    std::string result;
  } cases[] = {
      {ai_config::AiProvider::ollama, R"({"models":[{"name":"llama3:8b"},{"model":"only-model"},{"name":5,"model":"skipped"},{"x":1},"s"]})",
       "/api/tags", R"({"ok":true,"message":"Connected! Found 2 model(s).","models":["llama3:8b","only-model"]})"},
      {ai_config::AiProvider::openai, R"({"data":[{"id":"gpt-4o"},{"id":"o1-mini"},{"id":"GPT-4"},{"id":"gpt-4o"}]})", "/v1/models",
       R"({"ok":true,"message":"Connected! Found 2 GPT model(s).","models":["gpt-4o","gpt-4o"]})"},
      {ai_config::AiProvider::gemini,
       R"({"models":[{"name":"models/gemini-1.5-flash"},{"name":"models/text-embedding-004"},{"name":"gemini-pro"},{"name":"models/models/gemini"}]})",
       "/v1beta/models?key=K", R"({"ok":true,"message":"Connected! Found 2 Gemini model(s).","models":["gemini-1.5-flash","gemini-pro"]})"},
      {ai_config::AiProvider::openai, R"({"object":"list"})", "/v1/models", R"({"ok":true,"message":"Connected! Found 0 GPT model(s).","models":[]})"},
  };
  for (const auto& c : cases) {
    FakeHttpServer server(ScriptedReply::json(c.reply));
    setenv("QUORLEX_TEST_GEMINI_BASE_URL", server.base().c_str(), 1);
    auto config = settings_for(c.provider, server.base() + "//");
    config.enabled = false;  // the test runs all the same
    config.openai.api_key = "sk-t";
    config.gemini.api_key = "K";
    auto result = test_connection(config);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(to_json_text(*result), c.result);
    auto r = server.only_request();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.header("Authorization").value_or("none"), c.provider == ai_config::AiProvider::openai ? "Bearer sk-t" : "none");
  }
  unsetenv("QUORLEX_TEST_GEMINI_BASE_URL");
}

TEST(ConnectionTest, FailureTexts) {
  std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
  setenv("QUORLEX_TEST_GEMINI_BASE_URL", dead.c_str(), 1);
  auto config = settings_for(ai_config::AiProvider::ollama, dead + "//");
  config.gemini.api_key = "SECRETKEY";
  EXPECT_EQ(test_connection(config).error(),
            "Cannot reach Ollama at " + dead + "//: error sending request for url (" + dead + "/api/tags)");
  config.provider = ai_config::AiProvider::openai;
  EXPECT_EQ(test_connection(config).error(),
            "Cannot reach OpenAI at " + dead + "//: error sending request for url (" + dead + "/v1/models)");
  config.provider = ai_config::AiProvider::gemini;
  EXPECT_EQ(test_connection(config).error(),
            "Cannot reach Gemini API: error sending request for url (" + dead + "/v1beta/models?key=***)");
  unsetenv("QUORLEX_TEST_GEMINI_BASE_URL");

  struct Case {
    ai_config::AiProvider provider;
    ScriptedReply reply;
    std::string text;
  } cases[] = {
      {ai_config::AiProvider::ollama, ScriptedReply::json("{}", 500, "Internal Server Error"), "Ollama returned status 500 Internal Server Error"},
      {ai_config::AiProvider::openai, ScriptedReply::json(R"({"error":"bad key"})", 401, "Unauthorized"),
       R"(OpenAI returned 401 Unauthorized: {"error":"bad key"})"},
      {ai_config::AiProvider::openai, ScriptedReply::json("<html>"), "error decoding response body"},
      {ai_config::AiProvider::ollama, ScriptedReply::json(""), "error decoding response body"},
      {ai_config::AiProvider::gemini, ScriptedReply::json(R"({"error":{"code":400}})", 400, "Bad Request"),
       R"(Gemini returned 400 Bad Request: {"error":{"code":400}})"},
  };
  for (const auto& c : cases) {
    FakeHttpServer server(c.reply);
    setenv("QUORLEX_TEST_GEMINI_BASE_URL", server.base().c_str(), 1);
    EXPECT_EQ(test_connection(settings_for(c.provider, server.base())).error(), c.text);
    EXPECT_EQ(server.requests().size(), 1u);
  }
  unsetenv("QUORLEX_TEST_GEMINI_BASE_URL");

  // An endpoint that is set but empty is used as it is.
  config.provider = ai_config::AiProvider::openai;
  config.openai.endpoint = "";
  EXPECT_EQ(test_connection(config).error(), "Cannot reach OpenAI at : builder error");
}

TEST(ConnectionTest, FiveSecondsForTheLocalServer) {
  ScriptedReply silent;
  silent.no_head = true;
  ScriptedReply slow_body = ScriptedReply::stream({R"({"models":[)", "]}"}, 5500ms);
  for (const auto& [reply, text] : {std::pair{silent, std::string("error sending request")},
                                    std::pair{slow_body, std::string("request or response body error")}}) {
    FakeHttpServer server(reply);
    auto started = std::chrono::steady_clock::now();
    auto got = test_connection(settings_for(ai_config::AiProvider::ollama, server.base()));
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find(text), std::string::npos) << got.error();
    EXPECT_GE(took, 5s);
    EXPECT_LT(took, 7s);
  }
}

}  // namespace
}  // namespace quorlex::ai_provider
