#pragma once
// UTF-8, one rule for the whole tree: which bytes are well-formed (no overlong forms, no
// surrogates, nothing above U+10FFFF), how ill-formed bytes are replaced, how a character
// split across reads is carried, and how a code point is written. The JSON reader, the
// terminal reader, zip names, credentials and every text shown to the page use it.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorlex::platform {

// What decode_utf8 gives for bytes that begin no well-formed sequence.
inline constexpr char32_t invalid_utf8 = 0x110000;

namespace utf8_detail {

// How a byte begins a sequence: the number of continuation bytes that follow (-1 when the
// byte begins none), the range allowed for the first of them (the others are always
// 0x80..0xBF; the narrower ranges are what exclude overlong forms, surrogates and code
// points above U+10FFFF), and the bits the byte carries.
struct Lead {
  int continuation;
  unsigned char low;
  unsigned char high;
  char32_t bits;
};

constexpr Lead lead_of(unsigned char byte) {
  if (byte < 0x80) return {0, 0x80, 0xBF, byte};
  if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x80, 0xBF, static_cast<char32_t>(byte & 0x1F)};
  if (byte >= 0xE0 && byte <= 0xEF)
    return {2, static_cast<unsigned char>(byte == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(byte == 0xED ? 0x9F : 0xBF), static_cast<char32_t>(byte & 0x0F)};
  if (byte >= 0xF0 && byte <= 0xF4)
    return {3, static_cast<unsigned char>(byte == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(byte == 0xF4 ? 0x8F : 0xBF), static_cast<char32_t>(byte & 0x07)};
  return {-1, 0, 0, 0};
}

}  // namespace utf8_detail

// Decodes the code point at `i` and moves `i` past it. Bytes that begin no well-formed
// sequence give invalid_utf8 and are passed over as their longest ill-formed prefix (at
// least one byte), so that a broken sequence counts once.
inline char32_t decode_utf8(std::string_view bytes, std::size_t& i) {
  auto lead = utf8_detail::lead_of(static_cast<unsigned char>(bytes[i++]));
  if (lead.continuation < 0) return invalid_utf8;
  char32_t cp = lead.bits;
  unsigned char low = lead.low, high = lead.high;
  for (int k = 0; k < lead.continuation; ++k) {
    if (i >= bytes.size()) return invalid_utf8;
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < low || byte > high) return invalid_utf8;
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (byte & 0x3F);
    ++i;
  }
  return cp;
}

// The length of the well-formed sequence that starts at `at`, or 0.
inline std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
  std::size_t end = at;
  return decode_utf8(bytes, end) == invalid_utf8 ? 0 : end - at;
}

// Where the code point that ends just before `end` starts, in well-formed UTF-8.
inline std::size_t utf8_sequence_start(std::string_view text, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by one U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The number of bytes at the end of `bytes` that begin a UTF-8 sequence the bytes do not
// complete (0 to 3): a reader holds them back until its next read brings the rest. A tail
// that is already ill-formed is not held.
std::size_t incomplete_utf8_tail(std::string_view bytes);

inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Text of bytes in code page 437, as old zip tools store names.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace quorlex::platform
