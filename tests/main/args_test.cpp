#include "main/args.hpp"

#include "main/commands_profiles.hpp"

#include <gtest/gtest.h>
#include <string>

#include "support/child_checks.hpp"
#include "support/process_memory.hpp"

namespace quorlex::main {
namespace {

Payload payload(std::string_view text) { return *json::parse(text, json::request_read_options); }

template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string("ok") : r.error();
}

TEST(ArgumentDecoding, TextsOfDecodingFailures) {
  struct Case {
    std::string_view command, args, key, kind, error;
  } cases[] = {
      {"local_rename", "{}", "oldPath", "text",
       "invalid args `oldPath` for command `local_rename`: command local_rename missing required key oldPath"},
      {"local_read_file", R"({"path":null})", "path", "text",
       "invalid args `path` for command `local_read_file`: invalid type: null, expected a string"},
      {"send_ssh_input", R"({"sessionid":"main-session"})", "sessionId", "text",
       "invalid args `sessionId` for command `send_ssh_input`: command send_ssh_input missing required key sessionId"},
      {"local_delete", R"({"isDir":"yes"})", "isDir", "bool",
       "invalid args `isDir` for command `local_delete`: invalid type: string \"yes\", expected a boolean"},
      {"local_write_file", R"({"content":[104,256]})", "content", "bytes",
       "invalid args `content` for command `local_write_file`: invalid value: integer `256`, expected u8"},
      {"local_write_file", R"({"content":[104,-1]})", "content", "bytes",
       "invalid args `content` for command `local_write_file`: invalid value: integer `-1`, expected u8"},
      {"local_write_file", R"({"content":[1.5]})", "content", "bytes",
       "invalid args `content` for command `local_write_file`: invalid type: floating point `1.5`, expected u8"},
      {"local_write_file", R"({"content":"hi"})", "content", "bytes",
       "invalid args `content` for command `local_write_file`: invalid type: string \"hi\", expected a sequence"},
      {"resize_terminal", R"({"cols":4294967296})", "cols", "u32",
       "invalid args `cols` for command `resize_terminal`: invalid value: integer `4294967296`, expected u32"},
      {"resize_terminal", R"({"cols":-3})", "cols", "u32",
       "invalid args `cols` for command `resize_terminal`: invalid value: integer `-3`, expected u32"},
      {"resize_terminal", R"({"cols":80.5})", "cols", "u32",
       "invalid args `cols` for command `resize_terminal`: invalid type: floating point `80.5`, expected u32"},
      {"start_ssh_session", R"({"password":5})", "password", "optional",
       "invalid args `password` for command `start_ssh_session`: invalid type: integer `5`, expected a string"},
      {"local_read_file", "[1,2]", "path", "text",
       "invalid args `path` for command `local_read_file`: command local_read_file missing required key path"},
      {"x", "{}", "", "text", "invalid args `` for command `x`: command x has an argument with no name with a non-optional value"},
  };
  for (const auto& c : cases) {
    Payload p = payload(c.args);
    ArgRequest request{c.command, c.key, p};
    std::string error;
    if (c.kind == "text") error = error_of(decode_text_arg(request));
    if (c.kind == "bool") error = error_of(decode_bool_arg(request));
    if (c.kind == "bytes") error = error_of(decode_bytes_arg(request));
    if (c.kind == "u32") error = error_of(decode_u32_arg(request));
    if (c.kind == "optional") error = error_of(decode_optional_text_arg(request));
    EXPECT_EQ(error, c.error) << c.args;
  }
}

TEST(ArgumentDecoding, AcceptedValues) {
  Payload p = payload(R"({"content":[104,105],"empty":[],"cols":0,"max":4294967295,"pw":null,"s":"x","on":true})");
  auto arg = [&](std::string_view key) { return ArgRequest{"cmd", key, p}; };
  EXPECT_EQ(*decode_bytes_arg(arg("content")), (json::Bytes{104, 105}));
  EXPECT_TRUE(decode_bytes_arg(arg("empty"))->empty());
  EXPECT_EQ(*decode_u32_arg(arg("cols")), 0u);
  EXPECT_EQ(*decode_u32_arg(arg("max")), 4294967295u);
  EXPECT_EQ(*decode_optional_text_arg(arg("pw")), std::nullopt);
  EXPECT_EQ(*decode_optional_text_arg(arg("absent")), std::nullopt);
  EXPECT_EQ(*decode_optional_text_arg(arg("s")), "x");
  EXPECT_TRUE(*decode_bool_arg(arg("on")));
}

TEST(ArgumentDecoding, AKeyGivenTwiceTakesItsLastValue) {
  struct Case {
    std::string_view args, kind, outcome;  // the decoded value, or the error text
  } cases[] = {
      {R"({"path":"first","path":"last"})", "text", "last"},
      {R"({"path":5,"path":"last"})", "text", "last"},
      {R"({"path":"first","path":5})", "text",
       "invalid args `path` for command `cmd`: invalid type: integer `5`, expected a string"},
      {R"({"path":"first","other":1,"path":"last"})", "optional", "last"},
      {R"({"path":"first","path":null})", "optional", "none"},
      {R"({"path":true,"path":false})", "bool", "false"},
      {R"({"path":1,"path":2})", "u32", "2"},
      {R"({"path":[1],"path":[2,3]})", "bytes", "2 bytes"},
  };
  for (const auto& c : cases) {
    Payload p = payload(c.args);
    ArgRequest request{"cmd", "path", p};
    std::string outcome;
    auto show = [&](const auto& r, auto text) { outcome = r ? text(*r) : r.error(); };
    if (c.kind == "text") show(decode_text_arg(request), [](const std::string& v) { return v; });
    if (c.kind == "optional")
      show(decode_optional_text_arg(request), [](const std::optional<std::string>& v) { return v.value_or("none"); });
    if (c.kind == "bool") show(decode_bool_arg(request), [](bool v) { return std::string(v ? "true" : "false"); });
    if (c.kind == "u32") show(decode_u32_arg(request), [](std::uint32_t v) { return std::to_string(v); });
    if (c.kind == "bytes")
      show(decode_bytes_arg(request), [](const BytesArg& v) { return std::to_string(v.size()) + " bytes"; });
    EXPECT_EQ(outcome, c.outcome) << c.args;
  }
}

TEST(ArgumentDecoding, RawBytePayloadsCarryNoKeys) {
  Payload raw = json::Bytes{1, 2, 3};
  std::string cause = "command local_read_file expected a value for key path but the IPC call used a bytes payload";
  EXPECT_EQ(decode_text_arg({"local_read_file", "path", raw}).error(),
            "invalid args `path` for command `local_read_file`: " + cause);
  EXPECT_EQ(decode_optional_text_arg({"local_read_file", "path", raw}).error(),
            "invalid args `path` for command `local_read_file`: " + cause);
}

TEST(ArgumentDecoding, ProfileRecords) {
  const std::string fields = R"("id":"a","name":"n","ip":"h","user":"u","port":22)";
  struct Case {
    std::string args, error;
  } cases[] = {
      {"{}", "command save_profile missing required key profile"},
      {R"({"Profile":{}})", "command save_profile missing required key profile"},
      {R"({"profile":null})", "invalid type: null, expected struct Profile"},
      {R"({"profile":"p"})", "invalid type: string \"p\", expected struct Profile"},
      {R"({"profile":{}})", "missing field `id`"},
      {R"({"profile":{"Id":"a","name":"n","ip":"h","user":"u","port":22}})", "missing field `id`"},
      {R"({"profile":{"id":"a","id":"b"}})", "duplicate field `id`"},
      {R"({"profile":{)" + fields + R"(,"port":1}})", "duplicate field `port`"},
      {R"({"profile":{"id":"a","name":"n","ip":"h","user":"u","port":-1}})",
       "invalid value: integer `-1`, expected u16"},
      {R"({"profile":{)" + fields + R"(,"tags":null}})", "invalid type: null, expected a sequence"},
      {R"({"profile":{)" + fields + R"(,"tags":[1]}})", "invalid type: integer `1`, expected a string"},
      {R"({"profile":{)" + fields + R"(,"last_connected":1.5}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"profile":["a","n","h","u",22]})", "invalid length 5, expected struct Profile with 9 elements"},
      {R"({"profile":[1,2,3,4,5,6,7,8,9]})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    Payload p = payload(c.args);
    EXPECT_EQ(error_of(decode_profile_arg({"save_profile", "profile", p})),
              "invalid args `profile` for command `save_profile`: " + c.error)
        << c.args;
  }

  // Optional fields absent or null, unknown keys ignored; the array form in field order.
  for (std::string args : {R"({"profile":{)" + fields + R"(,"color":null,"extra":{"x":1}}})",
                           std::string(R"({"profile":["a","n","h","u",22,null,[],null,null]})")}) {
    Payload p = payload(args);
    auto profile = decode_profile_arg({"save_profile", "profile", p});
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(*profile, (profile_manager::Profile{"a", "n", "h", "u", 22, std::nullopt, {}, std::nullopt, std::nullopt}));
  }
}

// Decodes, with 16 MiB of address space to spare, a text argument of 64 MiB and then a
// small one; exits with 0 when each answers as it should.
void decode_with_little_memory(const Payload& args) {
  testing::ChildChecks checks;
  CHILD_CHECK(checks, testing::limit_address_space(16u << 20));
  const std::string error = "invalid args `path` for command `local_delete`: out of memory";
  CHILD_CHECK(checks, error_of(decode_text_arg({"local_delete", "path", args})) == error);
  CHILD_CHECK(checks, error_of(decode_optional_text_arg({"local_delete", "path", args})) == error);
  // The call goes on: what fits is decoded as ever.
  CHILD_CHECK(checks, error_of(decode_bool_arg({"local_delete", "isDir", args})) == "ok");
  checks.exit();
}

TEST(ArgumentDecoding, AnArgumentThatMemoryCannotCopyFailsAsThatArgument) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
#endif
  const Payload args = json::Value::object({{"path", std::string(64u << 20, 'p')}, {"isDir", true}});
  EXPECT_EXIT(decode_with_little_memory(args), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorlex::main
