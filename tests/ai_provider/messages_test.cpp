// The conversation in each provider's shape, and the records of the chat argument and of
// the local model server's replies.
#include "ai_provider/messages.hpp"

#include <gtest/gtest.h>

namespace quorlex::ai_provider {
namespace {

using Conversation = std::vector<ChatMessage>;

TEST(ProviderMessages, RolesSideBySide) {
  Conversation conversation{{"system", "S"}, {"user", "A"}, {"assistant", "B"}, {"Assistant", "C"},
                            {"tool", "D"},   {"user", ""}};
  EXPECT_EQ(json::write(build_gemini_contents(conversation)),
            R"([{"parts":[{"text":"A"}],"role":"user"},{"parts":[{"text":"B"}],"role":"model"},)"
            R"({"parts":[{"text":"C"}],"role":"Assistant"},{"parts":[{"text":"D"}],"role":"tool"},)"
            R"({"parts":[{"text":""}],"role":"user"}])");
  using Role = BedrockMessage::Role;
  EXPECT_EQ(build_bedrock_messages(conversation),
            (std::vector<BedrockMessage>{{Role::user, "A"}, {Role::assistant, "B"}, {Role::user, ""}}));
  EXPECT_FALSE(to_bedrock_message({"system", "S"}));

  // The local model server and OpenAI-compatible services get the prompt in front and
  // the conversation's own system messages as well.
  EXPECT_EQ(build_chat_messages("P", {{"system", "P"}, {"user", "U"}}),
            (Conversation{{"system", "P"}, {"system", "P"}, {"user", "U"}}));
  EXPECT_EQ(build_chat_messages("", {{"tool", "T"}}), (Conversation{{"tool", "T"}}));
  EXPECT_EQ(build_chat_messages("   ", {}), (Conversation{{"system", "   "}}));
}

TEST(ProviderMessages, SystemPromptPlacement) {
  Conversation only_system{{"system", "S"}};
  EXPECT_EQ(json::write(gemini_request_body("", only_system)), R"({"contents":[]})");
  EXPECT_EQ(json::write(gemini_request_body("   ", {{"user", "q"}})),
            R"({"contents":[{"parts":[{"text":"q"}],"role":"user"}],"systemInstruction":{"parts":[{"text":"   "}]}})");
  EXPECT_EQ(json::write(bedrock_request_body(build_bedrock_messages(only_system), "")), R"({"messages":[]})");
  EXPECT_EQ(json::write(bedrock_request_body({{BedrockMessage::Role::assistant, "a\"b"}}, "P")),
            R"({"messages":[{"role":"assistant","content":[{"text":"a\"b"}]}],"system":[{"text":"P"}]})");
  EXPECT_EQ(json::write(ollama_chat_request("m", {{"user", "u"}}, true)),
            R"({"model":"m","messages":[{"role":"user","content":"u"}],"stream":true})");
}

TEST(ProviderMessages, Records) {
  struct Case {
    std::string text;
    std::string outcome;  // "ok" or the message
  };
  auto read_messages = [](const std::string& text) -> std::string {
    auto value = json::parse(text, json::ReadOptions{.compact_byte_arrays = true});
    if (!value) return value.error();
    auto messages = read_chat_messages(*value);
    return messages ? "ok" : messages.error().message;
  };
  for (const auto& c : std::vector<Case>{
           {"[]", "ok"},
           {R"([{"role":"user","content":"c","date":1}])", "ok"},
           {R"([["user","c"]])", "ok"},
           {"null", "invalid type: null, expected a sequence"},
           {R"({"role":"user"})", "invalid type: map, expected a sequence"},
           {R"([{"role":"user","content":5}])", "invalid type: integer `5`, expected a string"},
           {R"([{"role":"user"}])", "missing field `content`"},
           {R"([{"role":"user","content":"a","content":"b"}])", "duplicate field `content`"},
           {"[7]", "invalid type: integer `7`, expected struct ChatMessage"},
       })
    EXPECT_EQ(read_messages(c.text), c.outcome) << c.text;

  auto reply = [](const std::string& text) -> std::string {
    auto value = json::parse(text);
    if (!value) return "not one value";
    auto r = read_ollama_response(*value);
    return r ? r->message.content + (r->done ? "|done" : "") : r.error().message;
  };
  EXPECT_EQ(reply(R"({"model":"m","message":{"role":"assistant","content":"hi"},"done":true,"eval_count":3})" "\n"),
            "hi|done");
  EXPECT_EQ(reply(R"({"message":{"role":"assistant","content":"hi"}})"), "missing field `done`");
  EXPECT_EQ(reply(R"({"message":{"content":"hi"},"done":false})"), "missing field `role`");
  EXPECT_EQ(reply(R"({"message":{"role":"a","content":"x"},"done":false} {"done":true})"), "not one value");
}

}  // namespace
}  // namespace quorlex::ai_provider
