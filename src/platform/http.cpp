#include "platform/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "platform/fs.hpp"
#include "platform/utf8.hpp"

namespace quorlex::platform::http {

namespace {

bool equal_no_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A header name is an RFC 9110 token; a value holds no control character but tab.
bool valid_header(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || std::string_view("\"(),/:;<=>?@[\\]{}").find(c) != std::string_view::npos)
      return false;
  }
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return false;
  }
  return true;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// An absolute http or https address, as curl will use it.
bool absolute_http_url(const std::string& url) {
  std::unique_ptr<CURLU, CurlFree> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  std::string s = scheme;
  curl_free(scheme);
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
  bool has_host = host && *host;
  curl_free(host);
  return has_host && (s == "http" || s == "https");
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one exchange learns while curl runs it.
struct Exchange {
  const HeadSink* on_head = nullptr;
  const BodySink* on_body = nullptr;
  Head current;            // the head being received
  bool location = false;   // the head being received names a redirect target
  bool follow = false;
  bool head_done = false;  // the final head has arrived
  bool read_body = true;
  bool stopped = false;    // a sink ended the reading
  bool connected = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (ex.head_done) return line.size();  // trailers
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    ex.current = Head{};
    ex.location = false;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      int code = 0;
      for (std::size_t i = space + 1; i < line.size() && i < space + 4; ++i)
        if (std::isdigit(static_cast<unsigned char>(line[i]))) code = code * 10 + (line[i] - '0');
      ex.current.status = code;
    }
    return size * count;
  }
  if (!line.empty()) {
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      if (equal_no_case(name, "location")) ex.location = true;
      ex.current.headers.emplace_back(std::string(name), std::string(value));
    }
    return size * count;
  }
  // The blank line ends a head: an interim one, a redirect that curl follows, or the reply.
  int status = ex.current.status;
  if (status >= 100 && status < 200) return size * count;
  if (ex.follow && ex.location && status >= 300 && status < 400 && status != 304) return size * count;
  ex.head_done = true;
  if (*ex.on_head && !(*ex.on_head)(ex.current)) {
    ex.read_body = false;
    ex.stopped = true;
    return 0;  // ends the exchange here: the body is not read
  }
  return size * count;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  std::size_t n = size * count;
  if (!ex.head_done) return n;  // the body of a redirect
  if (*ex.on_body && !(*ex.on_body)(std::string_view(data, n))) {
    ex.stopped = true;
    return 0;
  }
  return n;
}

int on_connected(void* user, char*, char*, int, int) {
  static_cast<Exchange*>(user)->connected = true;
  return CURL_PREREQFUNC_OK;
}

Failure failure(FailureKind kind, const Request& request, const std::string& url) {
  Failure f;
  f.kind = kind;
  f.shown_url = request.hidden_query_parameter.empty() ? url
                                                       : mask_query_parameter(url, request.hidden_query_parameter);
  return f;
}

}  // namespace

void Request::set_json_body(std::string text) {
  body = std::move(text);
  bool has_type = std::any_of(headers.begin(), headers.end(),
                              [](const auto& h) { return equal_no_case(h.first, "content-type"); });
  if (!has_type) headers.emplace_back("Content-Type", "application/json");
}

std::string Failure::text() const {
  switch (kind) {
    case FailureKind::builder: return "builder error";
    case FailureKind::send: return "error sending request for url (" + shown_url + ")";
    case FailureKind::redirect: return "error following redirect for url (" + shown_url + ")";
    case FailureKind::body: return "request or response body error";
    case FailureKind::decode: return "error decoding response body";
  }
  return "builder error";
}

std::optional<std::string_view> Head::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equal_no_case(key, name)) return std::string_view(value);
  return std::nullopt;
}

std::expected<Head, Failure> exchange(const Request& request, const HeadSink& on_head, const BodySink& on_body) {
  init_curl_once();
  if (!absolute_http_url(request.url)) return std::unexpected(failure(FailureKind::builder, request, request.url));
  for (const auto& [name, value] : request.headers)
    if (!valid_header(name, value)) return std::unexpected(failure(FailureKind::builder, request, request.url));

  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return std::unexpected(failure(FailureKind::builder, request, request.url));
  std::unique_ptr<curl_slist, CurlFree> headers;
  auto add_header = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  for (const auto& [name, value] : request.headers)
    // "Name;" is curl's way to send a header whose value is empty.
    add_header(value.empty() ? name + ";" : name + ": " + value);
  add_header("Expect:");  // no 100-continue wait for larger bodies

  Exchange ex;
  ex.on_head = &on_head;
  ex.on_body = &on_body;
  ex.follow = request.follow_redirects;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Custom credentials go to the first origin only (scheme, host and port).
  curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.connect_timeout)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &on_connected);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &ex);
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK || ex.stopped) return std::move(ex.current);

  // After a redirect the failed request is the last one, at curl's effective address.
  long redirects = 0;
  curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
  char* effective = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  std::string url = redirects > 0 && effective ? std::string(effective) : request.url;
  FailureKind kind = ex.head_done                         ? FailureKind::body
                     : code == CURLE_TOO_MANY_REDIRECTS   ? FailureKind::redirect
                     : code == CURLE_URL_MALFORMAT        ? FailureKind::builder
                                                          : FailureKind::send;
  Failure f = failure(kind, request, url);
  f.timed_out = code == CURLE_OPERATION_TIMEDOUT;
  f.connected = ex.connected;
  return std::unexpected(std::move(f));
}

std::expected<Response, Failure> fetch(const Request& request, const std::function<bool(int status)>& read_body) {
  Response response;
  auto head = exchange(
      request,
      [&](const Head& h) { return !read_body || read_body(h.status); },
      [&](std::string_view piece) {
        response.body.append(piece);
        return true;
      });
  if (!head) return std::unexpected(std::move(head).error());
  response.head = std::move(*head);
  return response;
}

std::string body_text(const Head& head, std::string_view body) {
  std::string type(head.header("content-type").value_or(""));
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  auto charset = type.find("charset=");
  if (charset != std::string::npos) {
    std::string_view name = std::string_view(type).substr(charset + 8);
    if (name.starts_with("\"")) name.remove_prefix(1);
    if (name.starts_with("iso-8859-1") || name.starts_with("latin1")) {
      std::string out;
      for (char c : body) append_utf8(out, static_cast<unsigned char>(c));
      return out;
    }
  }
  return to_valid_utf8(body);
}

bool is_success(int status) { return status >= 200 && status <= 299; }

std::string status_text(int status) {
  // The registered phrases: RFC 9110's table, with the codes of the other HTTP RFCs.
  static const std::pair<int, const char*> phrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"}, {200, "OK"},
      {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"}, {204, "No Content"},
      {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"},
      {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Content Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Content"}, {423, "Locked"},
      {424, "Failed Dependency"}, {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
      {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  for (const auto& [code, phrase] : phrases)
    if (code == status) return std::to_string(status) + " " + phrase;
  return std::to_string(status) + " <unknown status code>";
}

std::string mask_query_parameter(std::string_view url, std::string_view name) {
  auto query = url.find('?');
  if (query == std::string_view::npos) return std::string(url);
  auto fragment = url.find('#', query);
  std::string out(url.substr(0, query + 1));
  std::string_view rest = url.substr(query + 1, fragment == std::string_view::npos ? url.npos : fragment - query - 1);
  bool first = true;
  while (true) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    if (!first) out += '&';
    first = false;
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == name && eq != std::string_view::npos)
      out += std::string(name) + "=***";
    else
      out += pair;
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  if (fragment != std::string_view::npos) out += url.substr(fragment);
  return out;
}

}  // namespace quorlex::platform::http
