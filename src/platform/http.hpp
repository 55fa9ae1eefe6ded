#pragma once
// The HTTP client of the AI providers, on libcurl: a fresh connection per request, a total
// deadline from connecting until the body has been read, the body handed over piece by
// piece as the network delivers it, and one-line failure descriptions that name which
// stage failed.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorlex::platform::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  Headers headers;
  std::string body;  // sent with POST
  std::chrono::milliseconds timeout{60'000};  // the whole exchange
  std::optional<std::chrono::milliseconds> connect_timeout;  // within the whole exchange
  bool follow_redirects = true;  // at most 10; "Authorization" stays with the first origin
  // A query parameter whose value never appears in a text ("key" for an API key carried
  // in the address): shown as "***".
  std::string hidden_query_parameter;

  // A JSON body: the text, and "Content-Type: application/json" unless one is set.
  void set_json_body(std::string text);
};

enum class FailureKind {
  builder,   // not an absolute http(s) address, or a header that cannot be sent
  send,      // no connection, no answer, or the deadline before the reply's head
  redirect,  // more than 10 redirects
  body,      // the body broke off, or the deadline while it arrived
  decode,    // the body is not what was expected
};

struct Failure {
  FailureKind kind = FailureKind::send;
  bool timed_out = false;  // the deadline ended it
  bool connected = false;  // a connection had been made
  std::string shown_url;   // the address of the failed request, its hidden parameter masked

  // "builder error", "error sending request for url (ADDRESS)", "error following redirect
  // for url (ADDRESS)", "request or response body error", "error decoding response body".
  std::string text() const;
};

struct Head {
  int status = 0;
  Headers headers;  // as received, names in their own case
  // The first value of the header (name compared without case), or nothing.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Called once when the final reply's head has arrived; false leaves the body unread.
using HeadSink = std::function<bool(const Head&)>;
// Called for each piece of the body in order; false ends the reading (no failure).
using BodySink = std::function<bool(std::string_view piece)>;

// Sends the request and feeds the sinks. Gives the head once the exchange has ended, or
// the failure (a failure after the head is always of kind body).
std::expected<Head, Failure> exchange(const Request& request, const HeadSink& on_head, const BodySink& on_body);

struct Response {
  Head head;
  std::string body;  // empty when it was not read
};

// The whole exchange in one: the body is read when `read_body` says so for the status.
std::expected<Response, Failure> fetch(const Request& request,
                                       const std::function<bool(int status)>& read_body = nullptr);

// The body as text: UTF-8, or Latin-1 when the reply names that charset; bytes that are
// no UTF-8 are replaced by U+FFFD.
std::string body_text(const Head& head, std::string_view body);

// "404 Not Found"; a code without a standard phrase gives "599 <unknown status code>".
std::string status_text(int status);

bool is_success(int status);

// The address with the value of the query parameter `name` replaced by "***".
std::string mask_query_parameter(std::string_view url, std::string_view name);

}  // namespace quorlex::platform::http
