#include "ai_provider/event_stream.hpp"

#include <zlib.h>

#include <cstring>

namespace quorlex::ai_provider::event_stream {

namespace {

std::uint32_t crc32_of(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::uint64_t big_endian(std::string_view bytes) {
  std::uint64_t v = 0;
  for (char c : bytes) v = (v << 8) | static_cast<unsigned char>(c);
  return v;
}

// Reads the headers block; any overrun or unknown type is a fault.
Result<std::vector<Header>> read_headers(std::string_view block) {
  std::vector<Header> headers;
  std::size_t i = 0;
  auto take = [&](std::size_t n) -> std::optional<std::string_view> {
    if (block.size() - i < n) return std::nullopt;
    std::string_view part = block.substr(i, n);
    i += n;
    return part;
  };
  while (i < block.size()) {
    auto name_length = take(1);
    if (!name_length) return fail("header name out of bounds");
    auto name = take(static_cast<unsigned char>((*name_length)[0]));
    auto type = name ? take(1) : std::nullopt;
    if (!name || name->empty() || !type) return fail("header name out of bounds");
    Header header{std::string(*name), false};
    auto fixed = [&](std::size_t n) -> Result<std::uint64_t> {
      auto part = take(n);
      if (!part) return fail("header value out of bounds");
      return big_endian(*part);
    };
    switch (static_cast<unsigned char>((*type)[0])) {
      case 0: header.value = true; break;
      case 1: header.value = false; break;
      case 2: header.value = static_cast<std::int8_t>(TRY(fixed(1))); break;
      case 3: header.value = static_cast<std::int16_t>(TRY(fixed(2))); break;
      case 4: header.value = static_cast<std::int32_t>(TRY(fixed(4))); break;
      case 5: header.value = static_cast<std::int64_t>(TRY(fixed(8))); break;
      case 6:
      case 7: {
        auto length = TRY(fixed(2));
        auto data = take(length);
        if (!data) return fail("header value out of bounds");
        if ((*type)[0] == 6)
          header.value = std::vector<std::uint8_t>(data->begin(), data->end());
        else
          header.value = std::string(*data);
        break;
      }
      case 8: header.value = Timestamp{static_cast<std::int64_t>(TRY(fixed(8)))}; break;
      case 9: {
        auto data = take(16);
        if (!data) return fail("header value out of bounds");
        Uuid uuid;
        std::memcpy(uuid.bytes, data->data(), 16);
        header.value = uuid;
        break;
      }
      default: return fail("unknown header value type");
    }
    headers.push_back(std::move(header));
  }
  return headers;
}

}  // namespace

std::optional<std::string_view> Message::text_header(std::string_view name) const {
  for (const auto& h : headers)
    if (h.name == name)
      if (const auto* s = std::get_if<std::string>(&h.value)) return std::string_view(*s);
  return std::nullopt;
}

Result<void> Decoder::feed(std::string_view bytes, std::vector<Message>& out) {
  if (failed_) return fail(*failed_);
  buffer_.append(bytes);
  std::size_t used = 0;
  auto failure = [this](std::string text) -> Result<void> {
    failed_ = text;
    buffer_.clear();
    return fail(std::move(text));
  };
  while (buffer_.size() - used >= 12) {
    std::string_view frame(buffer_.data() + used, buffer_.size() - used);
    std::uint64_t total = big_endian(frame.substr(0, 4));
    std::uint64_t headers_length = big_endian(frame.substr(4, 4));
    if (crc32_of(frame.substr(0, 8)) != big_endian(frame.substr(8, 4))) return failure("prelude checksum mismatch");
    if (total < min_frame_bytes || total > max_frame_bytes || headers_length > total - min_frame_bytes)
      return failure("frame length out of bounds");
    if (frame.size() < total) break;
    frame = frame.substr(0, total);
    if (crc32_of(frame.substr(0, total - 4)) != big_endian(frame.substr(total - 4)))
      return failure("message checksum mismatch");
    auto headers = read_headers(frame.substr(12, headers_length));
    if (!headers) return failure(headers.error());
    out.push_back(Message{std::move(*headers), std::string(frame.substr(12 + headers_length, total - 16 - headers_length))});
    used += total;
  }
  buffer_.erase(0, used);
  return {};
}

}  // namespace quorlex::ai_provider::event_stream
