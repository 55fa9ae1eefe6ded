#pragma once
// AWS Signature Version 4 for the requests of the Bedrock client, on OpenSSL.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorlex::ai_provider::sigv4 {

struct SigningRequest {
  std::string method;
  std::string canonical_uri;  // the path as the canonical request writes it
  std::string canonical_query;
  // Every header to sign (host and x-amz-date among them), names in any case.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string_view payload;
};

struct Credentials {
  std::string access_key_id;
  std::string secret_access_key;
};

// Percent-encoding of everything but A-Z a-z 0-9 - _ . ~ (and "/" when kept), upper-case
// hexadecimal digits.
std::string uri_encode(std::string_view text, bool keep_slash);

// "20150830T123600Z" for the time, in UTC.
std::string amz_date(std::chrono::system_clock::time_point at);

std::string sha256_hex(std::string_view data);

// The canonical request, the string to sign, and the "Authorization" value for the
// request signed at `amz_date` ("YYYYMMDDTHHMMSSZ").
std::string canonical_request(const SigningRequest& request);
std::string string_to_sign(const SigningRequest& request, std::string_view amz_date, std::string_view region,
                           std::string_view service);
std::string authorization(const SigningRequest& request, const Credentials& credentials, std::string_view amz_date,
                          std::string_view region, std::string_view service);

}  // namespace quorlex::ai_provider::sigv4
