#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quorlex::platform {
namespace {

TEST(Utf8Decode, WellFormedSequencesOnlyAndEachBrokenOneOnce) {
  // `length` is how far one step moves: the whole sequence, or its longest broken prefix.
  struct Case {
    std::string_view bytes;
    char32_t code_point;
    std::size_t length;
  } cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xEF\xBF\xBF", 0xFFFF, 3},             // a noncharacter is still text
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},      // the last code point
      {"\xC0\xAF", invalid_utf8, 1},            // overlong forms
      {"\xE0\x80\xAF", invalid_utf8, 1},
      {"\xF0\x8F\xBF\xBF", invalid_utf8, 1},
      {"\xED\xA0\x80", invalid_utf8, 1},       // surrogates
      {"\xED\xBF\xBF", invalid_utf8, 1},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xF4\x90\x80\x80", invalid_utf8, 1},  // beyond U+10FFFF
      {"\xF5\x80", invalid_utf8, 1},
      {"\x80", invalid_utf8, 1},                 // a stray continuation byte
      {"\xE2\x82", invalid_utf8, 2},            // truncated
      {"\xF0\x9F\x98z", invalid_utf8, 3},
  };
  for (const auto& c : cases) {
    std::size_t i = 0;
    EXPECT_EQ(decode_utf8(c.bytes, i), c.code_point) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(i, c.length) << ::testing::PrintToString(c.bytes);
    bool whole = c.code_point != invalid_utf8 && c.length == c.bytes.size();
    EXPECT_EQ(utf8_sequence_length(c.bytes, 0), c.code_point == invalid_utf8 ? 0 : c.length);
    EXPECT_EQ(is_valid_utf8(c.bytes), whole) << ::testing::PrintToString(c.bytes);
  }
}

TEST(Utf8Encode, EveryLengthRoundTrips) {
  struct Case {
    char32_t code_point;
    std::string_view bytes;
  } cases[] = {
      {0x00, std::string_view("\0", 1)}, {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},              {0x800, "\xE0\xA0\x80"}, {0xFFFD, "\xEF\xBF\xBD"},
      {0x10000, "\xF0\x90\x80\x80"},  {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, c.bytes);
    std::size_t i = 0;
    EXPECT_EQ(decode_utf8(out, i), c.code_point);
  }
}

TEST(ValidUtf8, EachBrokenSequenceBecomesOneReplacement) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"plain", "plain"},
      {"€ ok \uFFFD", "€ ok \uFFFD"},
      {"a\xff" "b", "a\uFFFDb"},
      {"\xe2\x82", "\uFFFD"},                      // truncated
      {"\xe2\x82z", "\uFFFDz"},
      {"\xf0\x9f\x98", "\uFFFD"},
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},      // a surrogate is not UTF-8
      {"\xc0\xaf", "\uFFFD\uFFFD"},                // overlong
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}


TEST(Utf8Carry, HoldsBackOnlyABeginningCharacter) {
  struct Case {
    std::string bytes;
    std::size_t held;
  } cases[] = {
      {"abc", 0},
      {"", 0},
      {"a\xE2", 1},           // first byte of a three-byte character
      {"a\xE2\x82", 2},       // two of three
      {"a\xE2\x82\xAC", 0},   // complete
      {"\xF0\x9F\x98", 3},    // three of four
      {"\xF0\x9F\x98\x80", 0},
      {"\xC3", 1},
      {"\xE9", 1},            // a lone lead byte may still be completed
      {"\x82\xAC", 0},        // stray continuation bytes are not held
      {"\xE0\x80", 0},        // already ill-formed (overlong)
      {"\xED\xA0", 0},        // surrogate range
      {"\xF5", 0},            // never a lead byte
      {"\xC0", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(incomplete_utf8_tail(c.bytes), c.held) << ::testing::PrintToString(c.bytes);
}

TEST(Cp437Names, TheHighHalfBecomesItsCharacters) {
  EXPECT_EQ(cp437_to_utf8("plain.txt"), "plain.txt");
  EXPECT_EQ(cp437_to_utf8("k\x81.txt"), "k\u00FC.txt");
  EXPECT_EQ(cp437_to_utf8("\x80\x9E\xB0\xC9\xE0\xFF"), "\u00C7\u20A7\u2591\u2554\u03B1\u00A0");
}

}  // namespace
}  // namespace quorlex::platform
