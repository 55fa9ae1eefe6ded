#pragma once
// What a stand-in for the Bedrock runtime needs: a check of a received request's
// Signature Version 4, worked out again from the request as it came over the wire, and an
// encoder of event-stream frames. Both are written apart from the program's own code, so
// that a fault there is not mirrored here.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_http_server.hpp"

namespace quorlex::testing {

inline std::string hex_of(const unsigned char* p, std::size_t n) {
  std::ostringstream out;
  for (std::size_t i = 0; i < n; ++i) {
    static const char* d = "0123456789abcdef";
    out << d[p[i] >> 4] << d[p[i] & 15];
  }
  return out.str();
}

inline std::string sha256_of(const std::string& data) {
  unsigned char md[32];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  return hex_of(md, n);
}

inline std::string hmac_of(const std::string& key, const std::string& data) {
  unsigned char md[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), md, &n);
  return std::string(reinterpret_cast<char*>(md), n);
}

// Empty when the request carries a valid signature for these keys, region and the
// signing name "bedrock"; otherwise what is wrong.
inline std::string signature_fault(const RecordedRequest& request, const std::string& access_key,
                                   const std::string& secret, const std::string& region) {
  auto auth = request.header("Authorization");
  auto date = request.header("X-Amz-Date");
  if (!auth || !date) return "no Authorization or X-Amz-Date";
  if (request.header("X-Amz-Security-Token")) return "a session token was sent";
  std::string scope = date->substr(0, 8) + "/" + region + "/bedrock/aws4_request";
  std::string prefix = "AWS4-HMAC-SHA256 Credential=" + access_key + "/" + scope + ", SignedHeaders=";
  if (!auth->starts_with(prefix)) return "wrong credential scope: " + *auth;
  std::string rest = auth->substr(prefix.size());
  auto comma = rest.find(", Signature=");
  if (comma == std::string::npos) return "no signature";
  std::string signed_list = rest.substr(0, comma), signature = rest.substr(comma + 12);
  // The path as received, each byte but "/" encoded once more.
  std::string path = request.target.substr(0, request.target.find('?'));
  std::string canonical_uri;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      canonical_uri += static_cast<char>(c);
    } else {
      char enc[4];
      std::snprintf(enc, sizeof enc, "%%%02X", c);
      canonical_uri += enc;
    }
  }
  std::string canonical = request.method + "\n" + canonical_uri + "\n\n";
  std::stringstream names(signed_list);
  std::string name;
  bool has_host = false;
  while (std::getline(names, name, ';')) {
    auto value = request.header(name);
    if (!value) return "signed header not sent: " + name;
    has_host = has_host || name == "host";
    canonical += name + ":" + *value + "\n";
  }
  if (!has_host) return "host not signed";
  canonical += "\n" + signed_list + "\n" + sha256_of(request.body);
  std::string to_sign = "AWS4-HMAC-SHA256\n" + *date + "\n" + scope + "\n" + sha256_of(canonical);
  std::string key = hmac_of("AWS4" + secret, date->substr(0, 8));
  key = hmac_of(hmac_of(hmac_of(key, region), "bedrock"), "aws4_request");
  std::string expected = hmac_of(key, to_sign);
  std::string expected_hex = hex_of(reinterpret_cast<const unsigned char*>(expected.data()), expected.size());
  if (expected_hex != signature) return "signature mismatch";
  return "";
}

// One event-stream header: its name, type byte and value bytes as they go on the wire.
struct FrameHeader {
  std::string name;
  std::uint8_t type;
  std::string value;

  static FrameHeader text(std::string name, const std::string& value) {
    std::string v;
    v += static_cast<char>(value.size() >> 8);
    v += static_cast<char>(value.size() & 0xFF);
    return {std::move(name), 7, v + value};
  }
};

inline void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

inline std::uint32_t crc_of(const std::string& data) {
  return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string encode_frame(const std::vector<FrameHeader>& headers, const std::string& payload) {
  std::string block;
  for (const auto& h : headers) {
    block += static_cast<char>(h.name.size());
    block += h.name;
    block += static_cast<char>(h.type);
    block += h.value;
  }
  std::string frame;
  put_u32(frame, static_cast<std::uint32_t>(16 + block.size() + payload.size()));
  put_u32(frame, static_cast<std::uint32_t>(block.size()));
  put_u32(frame, crc_of(frame));
  frame += block + payload;
  put_u32(frame, crc_of(frame));
  return frame;
}

// An event of ConverseStream: {":message-type": "event", ":event-type": type, ...}.
inline std::string event_frame(const std::string& type, const std::string& payload) {
  return encode_frame({FrameHeader::text(":event-type", type), FrameHeader::text(":content-type", "application/json"),
                       FrameHeader::text(":message-type", "event")},
                      payload);
}

inline std::string delta_frame(const std::string& text) {
  return event_frame("contentBlockDelta",
                     R"({"contentBlockIndex":0,"delta":{"text":")" + text + R"("},"p":"abc"})");
}

inline std::string exception_frame(const std::string& type, const std::string& message) {
  return encode_frame({FrameHeader::text(":exception-type", type), FrameHeader::text(":content-type", "application/json"),
                       FrameHeader::text(":message-type", "exception")},
                      R"({"message":")" + message + R"("})");
}

}  // namespace quorlex::testing
