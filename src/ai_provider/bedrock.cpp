#include "ai_provider/bedrock.hpp"

#include <cstdlib>
#include <optional>
#include <vector>

#include "ai_provider/sigv4.hpp"
#include "ai_provider/stream_readers.hpp"
#include "platform/http.hpp"

namespace quorlex::ai_provider::bedrock {

namespace http = platform::http;

namespace {

constexpr std::string_view signing_name = "bedrock";

// The region becomes part of the host name: nothing but what a region name holds.
bool valid_region(std::string_view region) {
  if (region.empty()) return false;
  for (char c : region)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

struct Target {
  std::string url;
  std::string host;  // as the "Host" header carries it
  std::string path;  // as sent, the model id encoded once
};

std::optional<Target> target_for(const Client& client, std::string_view model_id, std::string_view operation) {
  std::string base = endpoint_for(client.region);
  while (base.ends_with("/")) base.pop_back();
  auto scheme_end = base.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  std::size_t host_start = scheme_end + 3;
  std::size_t path_start = base.find_first_of("/?#", host_start);
  std::string authority = base.substr(host_start, path_start == std::string::npos ? std::string::npos
                                                                                  : path_start - host_start);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (authority.empty() || (path_start != std::string::npos && base[path_start] != '/')) return std::nullopt;
  std::string prefix = path_start == std::string::npos ? std::string() : base.substr(path_start);
  std::string path = prefix + "/model/" + sigv4::uri_encode(model_id, false) + "/" + std::string(operation);
  return Target{base.substr(0, host_start) + authority + path, authority, path};
}

std::expected<http::Request, ErrorKind> signed_request(const Client& client, std::string_view model_id,
                                                       std::string_view operation, const json::Value& body,
                                                       std::chrono::milliseconds limit) {
  if (!valid_region(client.region)) return std::unexpected(ErrorKind::construct);
  auto target = target_for(client, model_id, operation);
  if (!target) return std::unexpected(ErrorKind::construct);
  http::Request request;
  request.method = "POST";
  request.url = target->url;
  request.timeout = limit;
  request.connect_timeout = connect_limit;
  request.follow_redirects = false;
  request.body = json::write(body);
  std::string date = sigv4::amz_date(std::chrono::system_clock::now());
  request.headers = {{"Content-Type", "application/json"}, {"Host", target->host}, {"X-Amz-Date", date}};
  sigv4::SigningRequest signing{"POST", sigv4::uri_encode(target->path, true), "", request.headers, request.body};
  request.headers.emplace_back(
      "Authorization", sigv4::authorization(signing, {client.access_key_id, client.secret_access_key}, date,
                                            client.region, signing_name));
  return request;
}

// A failure before the reply's head: the deadline after connecting, or no dispatch.
ErrorKind before_head(const http::Failure& failure) {
  if (failure.kind == http::FailureKind::builder) return ErrorKind::construct;
  if (failure.timed_out && failure.connected) return ErrorKind::timeout;
  return ErrorKind::dispatch;
}

ErrorKind after_head(const http::Failure& failure) {
  return failure.timed_out ? ErrorKind::timeout : ErrorKind::response;
}

struct Sent {
  bool head = false;     // the reply's head arrived
  bool success = false;  // with a 2xx status
  std::optional<http::Failure> failure;
};

// Sends a signed request; a 2xx body goes to `on_body`, any other is left unread.
Sent send(const http::Request& request, const http::BodySink& on_body) {
  Sent sent;
  auto done = http::exchange(
      request,
      [&sent](const http::Head& h) {
        sent.head = true;
        sent.success = http::is_success(h.status);
        return sent.success;
      },
      on_body);
  if (!done) sent.failure = std::move(done).error();
  return sent;
}

}  // namespace

std::string_view kind_text(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::construct: return "failed to construct request";
    case ErrorKind::timeout: return "request has timed out";
    case ErrorKind::dispatch: return "dispatch failure";
    case ErrorKind::response: return "response error";
    case ErrorKind::service: return "service error";
  }
  return "dispatch failure";
}

Client build_bedrock_client(const ai_config::BedrockSettings& settings) {
  return Client{settings.region, settings.access_key_id, settings.secret_access_key};
}

std::string endpoint_for(std::string_view region) {
  if (const char* override_url = std::getenv("AWS_ENDPOINT_URL_BEDROCK_RUNTIME"); override_url && *override_url)
    return override_url;
  return "https://bedrock-runtime." + std::string(region) + ".amazonaws.com";
}

std::expected<json::Value, ErrorKind> converse(const Client& client, std::string_view model_id,
                                               const json::Value& body, std::chrono::milliseconds limit) {
  auto request = signed_request(client, model_id, "converse", body, limit);
  if (!request) return std::unexpected(request.error());
  std::string reply;
  bool too_large = false;
  auto sent = send(*request, [&reply, &too_large](std::string_view piece) {
    if (reply.size() + piece.size() > reply_limit_bytes) {
      too_large = true;
      return false;
    }
    reply.append(piece);
    return true;
  });
  if (sent.failure) return std::unexpected(sent.head ? after_head(*sent.failure) : before_head(*sent.failure));
  if (!sent.success) return std::unexpected(ErrorKind::service);
  if (too_large) return std::unexpected(ErrorKind::response);
  auto parsed = json::parse(reply);
  if (!parsed || !parsed->is_object()) return std::unexpected(ErrorKind::response);
  return std::move(*parsed);
}

std::expected<void, StreamFailure> converse_stream(const Client& client, std::string_view model_id,
                                                   const json::Value& body, const EventSink& on_event) {
  auto request = signed_request(client, model_id, "converse-stream", body, stream_limit);
  if (!request) return std::unexpected(StreamFailure{false, request.error()});
  bool stopped = false;
  std::optional<ErrorKind> stream_error;
  event_stream::Decoder decoder;
  std::vector<event_stream::Message> messages;
  auto sent = send(*request, [&](std::string_view piece) {
    messages.clear();
    auto fed = decoder.feed(piece, messages);
    // Whole messages before a damaged one are still the service's.
    for (const auto& message : messages) {
      auto type = message.text_header(":message-type").value_or("");
      if (type == "exception" || type == "error") {
        stream_error = ErrorKind::service;
        return false;
      }
      if (type != "event") continue;
      if (!on_event(message.text_header(":event-type").value_or(""), message.payload)) {
        stopped = true;
        return false;
      }
    }
    if (!fed) {
      stream_error = ErrorKind::response;
      return false;
    }
    return true;
  });
  if (sent.failure) {
    if (!sent.head) return std::unexpected(StreamFailure{false, before_head(*sent.failure)});
    return std::unexpected(StreamFailure{true, after_head(*sent.failure)});
  }
  if (!sent.success) return std::unexpected(StreamFailure{false, ErrorKind::service});
  if (stream_error) return std::unexpected(StreamFailure{true, *stream_error});
  if (!stopped && decoder.has_partial()) return std::unexpected(StreamFailure{true, ErrorKind::response});
  return {};
}

}  // namespace quorlex::ai_provider::bedrock
