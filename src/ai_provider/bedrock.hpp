#pragma once
// Our client of the Bedrock runtime: Converse and ConverseStream as JSON over HTTPS,
// signed with Signature Version 4 from the static keys of the settings alone (no
// credentials, region or session token from anywhere else). The endpoint is the
// region's, or AWS_ENDPOINT_URL_BEDROCK_RUNTIME when set. No retries.
#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "ai_config/ai_config.hpp"
#include "ai_provider/event_stream.hpp"
#include "platform/json.hpp"

namespace quorlex::ai_provider::bedrock {

// The five ways a call fails, each shown by its fixed name alone.
enum class ErrorKind { construct, timeout, dispatch, response, service };
// "failed to construct request", "request has timed out", "dispatch failure",
// "response error", "service error".
std::string_view kind_text(ErrorKind kind);

inline constexpr std::chrono::milliseconds connect_limit{10'000};
inline constexpr std::chrono::milliseconds chat_limit{60'000};
inline constexpr std::chrono::milliseconds test_limit{10'000};
inline constexpr std::chrono::milliseconds stream_limit{120'000};

// A client for one request: the region and the static keys, copied as typed.
struct Client {
  std::string region;
  std::string access_key_id;
  std::string secret_access_key;
};

Client build_bedrock_client(const ai_config::BedrockSettings& settings);

// "https://bedrock-runtime.{region}.amazonaws.com", or the override of the environment.
std::string endpoint_for(std::string_view region);

// POST /model/{modelId}/converse: the reply's JSON object.
std::expected<json::Value, ErrorKind> converse(const Client& client, std::string_view model_id,
                                               const json::Value& body, std::chrono::milliseconds limit);

struct StreamFailure {
  bool in_stream = false;  // the call had been answered and its stream had begun
  ErrorKind kind = ErrorKind::dispatch;
};

// An event of the stream: its ":event-type" and JSON payload text. False ends the reading.
using EventSink = std::function<bool(std::string_view event_type, std::string_view payload)>;

// POST /model/{modelId}/converse-stream: each event to the sink, in order. An exception
// or error message of the service fails with service error, a damaged or cut stream with
// response error. The end of the stream, or the sink's stop, is success.
std::expected<void, StreamFailure> converse_stream(const Client& client, std::string_view model_id,
                                                   const json::Value& body, const EventSink& on_event);

}  // namespace quorlex::ai_provider::bedrock
