/*
 * Whole-buffer UTF-8 helpers built on decode_utf8 and append_utf8: validation, replacement of
 * ill-formed bytes with U+FFFD, detection of a sequence cut off at the end of a buffer, and
 * conversion from code page 437.
 */
#include "platform/utf8.hpp"

namespace quorlex::platform {

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();)
    if (decode_utf8(bytes, i) == invalid_utf8) return false;
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  if (i == bytes.size()) return std::string(bytes);
  std::string out(bytes.substr(0, i));
  out.reserve(bytes.size());
  while (i < bytes.size()) {
    std::size_t at = i;
    char32_t cp = decode_utf8(bytes, i);
    // Each ill-formed run gives one U+FFFD, however many bytes decode_utf8 passed over for it,
    // while well-formed sequences are copied byte for byte.
    if (cp == invalid_utf8) append_utf8(out, 0xFFFD);
    else out.append(bytes.substr(at, i - at));
  }
  return out;
}

std::size_t incomplete_utf8_tail(std::string_view bytes) {
  // Look back over at most three continuation bytes for the lead byte of the last sequence.
  std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    auto byte = static_cast<unsigned char>(bytes[n - back]);
    if ((byte & 0xC0) == 0x80) continue;
    auto lead = utf8_detail::lead_of(byte);
    // Complete already, or no lead byte at all.
    if (lead.continuation < static_cast<int>(back)) return 0;
    if (back >= 2) {
      auto second = static_cast<unsigned char>(bytes[n - back + 1]);
      if (second < lead.low || second > lead.high) return 0;
    }
    return back;
  }
  return 0;
}

std::string cp437_to_utf8(std::string_view bytes) {
  static constexpr char16_t high[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
      0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
      0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
      0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
      0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
      0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
      0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
      0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
      0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
  std::string out;
  out.reserve(bytes.size());
  // Bytes below 0x80 are the same in both encodings; only the upper half goes through the table.
  for (unsigned char c : bytes) append_utf8(out, c < 0x80 ? char32_t{c} : char32_t{high[c - 0x80]});
  return out;
}

}  // namespace quorlex::platform
