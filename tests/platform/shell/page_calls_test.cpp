/*
 * Tests how calls from the page are routed: a call is parsed, checked against the permission
 * grant, the window label and whether the calling page is local, then given to the shell's own
 * handler or to the program's, and exactly one reply is encoded for it. Ends supplies both
 * handlers and records what reached them. Further tests cover which addresses count as pages of
 * the application, which navigations are refused, and how dialog options fall back.
 */
#include "platform/shell/page_calls.hpp"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quorlex::platform::shell {
namespace {

// The two ends of the router as the window has them: a shell with two commands of its
// own (one that fails by throwing) and the program's handler (which runs out of memory for
// one command), each recording what it got.
struct Ends {
  // In the cases below this grant allows plugin:dialog|open from the window labelled main, and not
  // plugin:window|close.
  PermissionAuthority permissions = PermissionAuthority::program_grant();
  std::vector<std::string> shell_calls, program_calls;

  PageCallRoutes routes() {
    return PageCallRoutes{
        permissions,
        [this](const IncomingCall& call, const Reply& reply) {
          if (call.name == "plugin:window|title") throw std::runtime_error("the window is gone");
          if (call.name != "plugin:dialog|open") return false;
          shell_calls.push_back(call.name + " " + json::write(call.args));
          reply(json::Value("/home/u/key"));
          return true;
        },
        [this](IncomingCall call, Reply reply) {
          // The router reports this std::bad_alloc as "out of memory", and no call is recorded.
          if (call.name == "local_write_file") throw std::bad_alloc();
          program_calls.push_back(call.name + " " + json::write(call.args));
          reply(json::Value(json::Array{}));
        },
    };
  }
};

TEST(PageCalls, EachCallGoesWhereTheGrantAndTheCallingPageLetIt) {
  struct Case {
    std::string_view message, label;
    bool local;
    std::string_view answer, shell_call, program_call;
  } cases[] = {
      {R"({"cmd":"plugin:dialog|open","args":{"directory":true}})", "main", true, R"({"ok":"/home/u/key"})",
       R"(plugin:dialog|open {"directory":true})", ""},
      {R"({"cmd":"plugin:window|title"})", "main", true,
       R"({"err":"Command plugin:window|title failed: the window is gone"})", "", ""},
      {R"({"cmd":"plugin:event|listen","args":{}})", "main", true,
       R"({"err":"Command plugin:event|listen is not available in this shell"})", "", ""},
      // Refused before any command runs: not granted, another window, a page from elsewhere.
      {R"({"cmd":"plugin:window|close"})", "main", true, R"({"err":"Command plugin:window|close not allowed by ACL"})",
       "", ""},
      {R"({"cmd":"plugin:dialog|open"})", "other", true, R"({"err":"Command plugin:dialog|open not allowed by ACL"})",
       "", ""},
      {R"({"cmd":"plugin:dialog|open"})", "main", false, R"({"err":"Command plugin:dialog|open not allowed by ACL"})",
       "", ""},
      // The program's commands are not in the grant: any window, but only a page of the application.
      {R"({"cmd":"local_list_files","args":{"path":"/"}})", "main", true, R"({"ok":[]})", "",
       R"(local_list_files {"path":"/"})"},
      {R"({"cmd":"load_snippets"})", "other", true, R"({"ok":[]})", "", "load_snippets {}"},
      {R"({"cmd":"local_list_files","args":{"path":"/"}})", "main", false,
       R"({"err":"Command local_list_files not allowed by ACL"})", "", ""},
      {R"({"cmd":5})", "main", true, R"({"err":"invalid command call: no command name"})", "", ""},
      // Memory ran out on the call's way to the program.
      {R"({"cmd":"local_write_file","args":{}})", "main", true, R"({"err":"invalid command call: out of memory"})",
       "", ""},
  };
  // Each case uses fresh Ends, must get exactly one answer, and records a call only on the side
  // that should have run; refused calls reach neither handler.
  for (const auto& c : cases) {
    Ends ends;
    std::vector<std::string> answers;
    route_page_call(parse_call(c.message), Caller{c.label, c.local}, ends.routes(),
                    [&answers](Result<json::Value> answer) { answers.push_back(encode_reply(answer)); });
    ASSERT_EQ(answers.size(), 1u) << c.message;
    EXPECT_EQ(answers[0], c.answer) << c.message;
    EXPECT_EQ(ends.shell_calls, c.shell_call.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{std::string(c.shell_call)})
        << c.message;
    EXPECT_EQ(ends.program_calls, c.program_call.empty() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{std::string(c.program_call)})
        << c.message;
  }
}

TEST(PageCalls, OnlyTheApplicationsOwnDocumentsAreLocalPages) {
  struct Case {
    std::string_view uri;
    std::optional<std::string_view> rest;
    bool local, local_in_development;
  } cases[] = {
      {"quorlex://localhost", "", true, true},
      {"quorlex://localhost/", "/", true, true},
      {"quorlex://localhost/assets/a.js?v=1#top", "/assets/a.js?v=1#top", true, true},
      {"quorlex://localhost?q", "?q", true, true},
      {"quorlex://localhost#f", "#f", true, true},
      {"quorlex://localhost.example.com/", std::nullopt, false, false},
      {"quorlex://localhost:8080/", std::nullopt, false, false},
      {"quorlex://other/", std::nullopt, false, false},
      {"http://localhost:3000/", std::nullopt, false, true},
      {"http://localhost:3000/index.html", std::nullopt, false, true},
      {"http://localhost:3001/", std::nullopt, false, false},
      {"https://example.com/", std::nullopt, false, false},
      {"", std::nullopt, false, false},
  };
  // app_origin_rest returns what follows the application origin, query and fragment included, and
  // nullopt for any other host, port or scheme; the development address counts as local only when
  // the flag is true, and only on its own port.
  for (const auto& c : cases) {
    EXPECT_EQ(app_origin_rest(c.uri), c.rest) << c.uri;
    EXPECT_EQ(is_local_page(c.uri, false, development_url), c.local) << c.uri;
    EXPECT_EQ(is_local_page(c.uri, true, development_url), c.local_in_development) << c.uri;
  }
}

TEST(PageCalls, TheViewNeverLeavesForALocalFile) {
  struct Case {
    std::string_view uri;
    bool allowed;
  } cases[] = {{"file:///home/u/notes.txt", false}, {"file:", false},          {"quorlex://localhost/", true},
               {"https://example.com/file:", true},  {"http://localhost:3000/", true}};
  // Only the file scheme is refused, a bare "file:" included; the same letters later in an address
  // do not count.
  for (const auto& c : cases) EXPECT_EQ(navigation_allowed(c.uri), c.allowed) << c.uri;
}

TEST(PageCalls, OptionsFallBackWhenAbsentOrOfAnotherType) {
  auto options = json::parse(R"({"title":"Pick a key","multiple":true,"count":5})").value();
  // Both helpers return the fallback when the key is missing, the value has another type, or the
  // options are not an object; the fallbacks default to an empty string and false.
  EXPECT_EQ(text_option(options, "title", "Open File"), "Pick a key");
  EXPECT_EQ(text_option(options, "defaultPath"), "");
  EXPECT_EQ(text_option(options, "count", "Open File"), "Open File");
  EXPECT_EQ(text_option(json::Value("title"), "title", "Open File"), "Open File");
  EXPECT_TRUE(bool_option(options, "multiple"));
  EXPECT_FALSE(bool_option(options, "directory"));
  EXPECT_TRUE(bool_option(options, "title", true));
  EXPECT_TRUE(bool_option(json::Value{}, "multiple", true));
}

}  // namespace
}  // namespace quorlex::platform::shell
