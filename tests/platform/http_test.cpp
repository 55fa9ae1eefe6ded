// The HTTP client against real servers on loopback: the one-line failure texts of each
// stage, the deadline before and after the head, redirects, and the body in pieces.
#include "platform/http.hpp"

#include <gtest/gtest.h>

#include "support/fake_http_server.hpp"

namespace quorlex::platform::http {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::ScriptedReply;

// A port on which nothing listens: bound, then released.
int closed_port() {
  FakeHttpServer server(ScriptedReply{});
  return server.port();
}

Request get_request(std::string url, std::chrono::milliseconds timeout = 5s) {
  Request r;
  r.url = std::move(url);
  r.timeout = timeout;
  return r;
}

TEST(HttpText, StatusPhrasesAndMaskedKeys) {
  struct Case {
    int status;
    const char* text;
  };
  // RFC 9110's table of status codes, every code that it gives a phrase.
  const Case cases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
      {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"},
      {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"},
      {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Content Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {421, "Misdirected Request"}, {422, "Unprocessable Content"}, {426, "Upgrade Required"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      // Codes of the other HTTP RFCs in the registry, and codes with no phrase.
      {102, "Processing"}, {103, "Early Hints"}, {207, "Multi-Status"}, {208, "Already Reported"},
      {226, "IM Used"}, {418, "I'm a teapot"}, {423, "Locked"}, {424, "Failed Dependency"}, {425, "Too Early"},
      {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
      {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
      {299, "<unknown status code>"}, {306, "<unknown status code>"}, {599, "<unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_text(c.status), std::to_string(c.status) + " " + c.text);

  EXPECT_EQ(mask_query_parameter("https://h/v1beta/models/m:generateContent?key=SECRET", "key"),
            "https://h/v1beta/models/m:generateContent?key=***");
  EXPECT_EQ(mask_query_parameter("https://h/m:streamGenerateContent?alt=sse&key=S&x=1#f", "key"),
            "https://h/m:streamGenerateContent?alt=sse&key=***&x=1#f");
  EXPECT_EQ(mask_query_parameter("https://h/x?monkey=1&key=", "key"), "https://h/x?monkey=1&key=***");
  EXPECT_EQ(mask_query_parameter("https://h/key=1", "key"), "https://h/key=1");
}

TEST(HttpClient, RefusedBeforeSendingWhatCannotBeBuilt) {
  FakeHttpServer server(ScriptedReply::json("{}"));
  struct Case {
    std::string url;
    Headers headers;
  } cases[] = {
      {"/api/chat", {}},
      {"", {}},
      {"127.0.0.1:" + std::to_string(server.port()) + "/x", {}},
      {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/x", {}},
      {server.base() + "/x", {{"Authorization", "Bearer a\nb"}}},
      {server.base() + "/x", {{"Authorization", "Bearer a\rX-Injected: 1"}}},
      {server.base() + "/x", {{"Bad Name", "v"}}},
  };
  for (const auto& c : cases) {
    Request r = get_request(c.url);
    r.headers = c.headers;
    auto got = fetch(r);
    ASSERT_FALSE(got) << c.url;
    EXPECT_EQ(got.error().text(), "builder error") << c.url;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, NothingListeningAndMaskedAddress) {
  std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/v1beta/models?key=TOPSECRET";
  Request r = get_request(url);
  r.hidden_query_parameter = "key";
  auto got = fetch(r);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, FailureKind::send);
  EXPECT_FALSE(got.error().connected);
  std::string masked = url.substr(0, url.find("TOPSECRET")) + "***";
  EXPECT_EQ(got.error().text(), "error sending request for url (" + masked + ")");
}

TEST(HttpClient, DeadlineBeforeAndDuringTheBody) {
  ScriptedReply silent;
  silent.no_head = true;
  FakeHttpServer quiet(silent);
  auto started = std::chrono::steady_clock::now();
  auto got = fetch(get_request(quiet.base() + "/a", 400ms));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "error sending request for url (" + quiet.base() + "/a)");
  EXPECT_TRUE(got.error().timed_out);
  EXPECT_TRUE(got.error().connected);
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 3s);

  // The deadline is total: a body still arriving when it ends fails, after its pieces.
  FakeHttpServer slow(ScriptedReply::stream({"one\n", "two\n"}, 1000ms));
  std::string seen;
  auto cut = exchange(
      get_request(slow.base() + "/b", 500ms), [](const Head& h) { return h.status == 200; },
      [&](std::string_view piece) {
        seen.append(piece);
        return true;
      });
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), "request or response body error");
  EXPECT_TRUE(cut.error().timed_out);
  EXPECT_EQ(seen, "one\n");
}

TEST(HttpClient, BodiesThatBreakOff) {
  for (bool chunked : {true, false}) {
    ScriptedReply reply = ScriptedReply::stream({"partial"});
    reply.chunked = chunked;
    reply.break_off = true;
    FakeHttpServer server(reply);
    auto got = fetch(get_request(server.base() + "/"));
    ASSERT_FALSE(got) << chunked;
    EXPECT_EQ(got.error().kind, FailureKind::body);
    EXPECT_FALSE(got.error().timed_out);
  }
}

TEST(HttpClient, PiecesInOrderAndTheHeadAlone) {
  ScriptedReply reply = ScriptedReply::stream({"a", "bc", "def"});
  reply.status = 201;
  reply.reason = "Created";
  reply.headers = {{"X-Thing", "v 1"}};
  FakeHttpServer server(reply);
  Request post;
  post.method = "POST";
  post.url = server.base() + "/p?q=1";
  post.set_json_body(std::string(5000, 'x'));  // large enough that a client might wait for 100-continue
  std::vector<std::string> pieces;
  auto head = exchange(post, nullptr, [&](std::string_view p) {
    pieces.emplace_back(p);
    return true;
  });
  ASSERT_TRUE(head) << head.error().text();
  EXPECT_EQ(head->status, 201);
  EXPECT_EQ(head->header("x-thing").value_or(""), "v 1");
  EXPECT_EQ((pieces), (std::vector<std::string>{"a", "bc", "def"}));
  auto recorded = server.only_request();
  EXPECT_EQ(recorded.method, "POST");
  EXPECT_EQ(recorded.target, "/p?q=1");
  EXPECT_EQ(recorded.header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(recorded.body.size(), 5000u);

  // A head sink that declines leaves the body unread, and that is no failure.
  bool body_seen = false;
  auto declined = exchange(
      get_request(server.base() + "/"), [](const Head&) { return false; },
      [&](std::string_view) { return body_seen = true; });
  ASSERT_TRUE(declined);
  EXPECT_FALSE(body_seen);
}

TEST(HttpClient, RedirectsKeepCredentialsWithTheirOrigin) {
  FakeHttpServer elsewhere(ScriptedReply::json(R"({"where":"elsewhere"})"));
  FakeHttpServer server([&](const testing::RecordedRequest& r) {
    ScriptedReply reply;
    reply.status = 302;
    reply.reason = "Found";
    reply.chunked = false;
    if (r.target == "/same") reply.headers = {{"Location", "/final"}};
    else if (r.target == "/away") reply.headers = {{"Location", elsewhere.base() + "/taken"}};
    else if (r.target.starts_with("/loop")) reply.headers = {{"Location", "/loop" + std::to_string(std::stoi(r.target.substr(5)) + 1)}};
    else return ScriptedReply::json(R"({"where":"here"})");
    return reply;
  });
  Request same = get_request(server.base() + "/same");
  same.headers = {{"Authorization", "Bearer k"}};
  auto got = fetch(same);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, R"({"where":"here"})");
  EXPECT_EQ(server.requests().back().header("Authorization").value_or(""), "Bearer k");

  Request away = same;
  away.url = server.base() + "/away";
  got = fetch(away);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, R"({"where":"elsewhere"})");
  EXPECT_EQ(elsewhere.only_request().target, "/taken");
  EXPECT_FALSE(elsewhere.only_request().header("Authorization"));

  // Ten redirects are followed; the eleventh is refused.
  auto ten = fetch(get_request(server.base() + "/loop0"));
  ASSERT_FALSE(ten);
  EXPECT_EQ(ten.error().kind, FailureKind::redirect);
  EXPECT_EQ(ten.error().text(), "error following redirect for url (" + server.base() + "/loop10)");
}

}  // namespace
}  // namespace quorlex::platform::http
