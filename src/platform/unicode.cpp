/*
 * Lower-cases UTF-8 text with the full Unicode mapping. ASCII is handled inline; other text is
 * decoded to code points, and each one goes through the capital-sigma rule, then the table of
 * one-to-many mappings, then the run table of single mappings. The tables come from the included
 * generated file. The run and range tables are searched with upper_bound, so each must be sorted
 * by first code point.
 */
#include "platform/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/utf8.hpp"

namespace quorlex::platform {

namespace {

struct LowerRun {
  char32_t first;
  std::uint32_t count;
  std::uint32_t stride;
  std::int32_t delta;
};
struct SpecialLower {
  char32_t from;
  char32_t to[3];
  std::uint32_t length;
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "platform/lower_case_table.inc"

template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t cp) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                             [](char32_t c, const CodeRange& r) { return c < r.first; });
  // The range with the largest first value not above cp is the only candidate, so the ranges must
  // not overlap.
  return it != std::begin(ranges) && cp <= std::prev(it)->last;
}

char32_t simple_lower(char32_t cp) {
  auto it = std::upper_bound(std::begin(lower_runs), std::end(lower_runs), cp,
                             [](char32_t c, const LowerRun& r) { return c < r.first; });
  if (it == std::begin(lower_runs)) return cp;
  const LowerRun& run = *std::prev(it);
  char32_t offset = cp - run.first;
  // A run maps every stride-th code point from first, count of them, by adding delta. With first
  // 0x100, count 3, stride 2 and delta 1, the points 0x100, 0x102 and 0x104 each gain 1, while
  // 0x101 stays as it is.
  if (offset % run.stride != 0 || offset / run.stride >= run.count) return cp;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run.delta);
}

bool is_cased(char32_t cp) { return in_ranges(cased_ranges, cp); }
bool is_case_ignorable(char32_t cp) { return in_ranges(case_ignorable_ranges, cp); }

// Capital sigma lower-cases to the final form when it ends a word: a cased letter stands
// before it and none after it (case-ignorable marks in between do not count).
bool is_final_sigma(const std::vector<char32_t>& text, std::size_t at) {
  std::size_t j = at;
  while (j > 0 && is_case_ignorable(text[j - 1])) --j;
  if (j == 0 || !is_cased(text[j - 1])) return false;
  std::size_t k = at + 1;
  while (k < text.size() && is_case_ignorable(text[k])) ++k;
  return k == text.size() || !is_cased(text[k]);
}

}  // namespace

std::string to_lower_unicode(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // Fast path: ASCII needs no context and no table.
  std::size_t i = 0;
  while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80) {
    char c = utf8[i++];
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  if (i == utf8.size()) return out;
  std::vector<char32_t> text;
  // Once a non-ASCII byte appears, the prefix already lowered is reloaded as code points, because
  // the sigma rule looks at the letters before it.
  for (unsigned char c : out) text.push_back(c);
  while (i < utf8.size()) {
    char32_t cp = decode_utf8(utf8, i);
    text.push_back(cp == invalid_utf8 ? 0xFFFD : cp);
  }
  out.clear();
  for (std::size_t k = 0; k < text.size(); ++k) {
    char32_t cp = text[k];
    if (cp == 0x03A3) {
      append_utf8(out, is_final_sigma(text, k) ? 0x03C2 : 0x03C3);
      continue;
    }
    // Special mappings are searched linearly and take precedence over the runs; each gives up to
    // three code points.
    auto special = std::find_if(std::begin(special_lower), std::end(special_lower),
                                [&](const SpecialLower& s) { return s.from == cp; });
    if (special != std::end(special_lower)) {
      for (std::uint32_t n = 0; n < special->length; ++n) append_utf8(out, special->to[n]);
      continue;
    }
    append_utf8(out, simple_lower(cp));
  }
  return out;
}

}  // namespace quorlex::platform
