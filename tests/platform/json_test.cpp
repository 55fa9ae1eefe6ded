/*
 * Exercises the JSON reader, writer and decoders: syntax errors with line and column, member order
 * and duplicate keys, compact byte arrays, reading from pieces, chunked and pretty writing, number
 * formatting, and record decoding with positioned errors. Most tests are tables of cases checked
 * in a loop, with the input echoed on failure. Reading in pieces goes through parse_cut, which
 * feeds parse_pieces from a buffer that is overwritten on every request. Results go through
 * outcome, which prints the kind, the text and the end position, so a piecewise read can be
 * compared string for string with a whole one.
 */
#include "platform/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

namespace quorlex::platform::json {
namespace {

// Turns a read into one comparable string, either the error message or "parsed", so a case that
// wrongly parses fails with a readable difference instead of a crash.
std::string parse_error(std::string_view text) {
  auto result = parse(text);
  return result ? std::string("parsed") : result.error();
}

TEST(JsonReader, SyntaxErrorsNameTheFaultAndWhereItIs) {
  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n ", "EOF while parsing a value at line 2 column 1"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"{}\n}", "trailing characters at line 2 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"@", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonReader, ReadsValuesAndKeepsMemberOrderAndDuplicates) {
  auto v = parse(R"({"b": [1, -2, 2.5, true, null], "a": "x\u00e9\ud83d\ude00\n", "b": {}})");
  ASSERT_TRUE(v) << v.error();
  const auto& members = v->as_object();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "b");
  EXPECT_EQ(members[1].value.as_string(), "x\xc3\xa9\xf0\x9f\x98\x80\n");
  EXPECT_EQ(members[2].key, "b");
  EXPECT_EQ(v->find("b")->kind(), Kind::array);  // the first of a repeated key
  const auto& array = v->find("b")->as_array();
  EXPECT_EQ(array[0].kind(), Kind::unsigned_integer);
  EXPECT_EQ(array[1].as_signed(), -2);
  EXPECT_EQ(array[2].as_double(), 2.5);
  EXPECT_EQ(write(*v), R"({"b":[1,-2,2.5,true,null],"a":"xé😀\n","b":{}})");
}

// With compact_byte_arrays set, an array becomes Kind::bytes only if it is non-empty and every
// element is an integer from 0 to 255: 256, -1, 1.5 or a string keep it an array, "-0" still
// counts as a byte, and whitespace or newlines between elements make no difference.
TEST(JsonReader, ByteArraysStayCompactOnlyWhenEveryElementIsAByte) {
  ReadOptions compact{.compact_byte_arrays = true};
  struct Case {
    std::string_view text;
    Kind kind;
  } cases[] = {
      {"[104, 105]", Kind::bytes}, {"[0,255]", Kind::bytes},   {"[104,256]", Kind::array},
      {"[104,-1]", Kind::array},   {"[1.5]", Kind::array},     {"[007]", Kind::array},
      {"[]", Kind::array},         {"[1,\"a\"]", Kind::array}, {"[ 1 ,\n2 ]", Kind::bytes},
      {"[1,-0]", Kind::bytes},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text, compact);
    // A leading zero is a syntax error in any array, so this case checks the failure instead of a
    // kind.
    if (c.text == "[007]") {
      EXPECT_FALSE(v);
      continue;
    }
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(v->kind(), c.kind) << c.text;
  }
  // Writing never shows the compact kind: [104,256] and Bytes{104,105} write as plain arrays, and
  // a compact read compares equal to the plain read of the same text.
  auto mixed = parse("[104,256]", compact);
  EXPECT_EQ(write(*mixed), "[104,256]");
  EXPECT_EQ(write(Value(Bytes{104, 105})), "[104,105]");
  EXPECT_EQ(*parse("[104,105]", compact), *parse("[104,105]"));
}

// What a reading gave, in a form that tells a byte vector from an array of numbers.
std::string outcome(const Result<Value>& v) {
  if (!v) return "error: " + v.error();
  std::string kinds;
  // write gives the same text for bytes and for arrays, so the kind is prefixed for the top level
  // and for a "content" member; the end position makes a read that stops somewhere else differ as
  // well.
  if (v->is_array() && v->kind() == Kind::bytes) kinds = "bytes ";
  else if (const Value* content = v->find("content"); content && content->kind() == Kind::bytes) kinds = "bytes ";
  return kinds + write(*v) + " ending at " + std::to_string(v->end().line) + ":" + std::to_string(v->end().column);
}

// Reads `text` handed over in the pieces that start at `cuts` (empty pieces left out: an
// empty piece is the end of the text).
Result<Value> parse_cut(std::string_view text, const std::vector<std::size_t>& cuts, ReadOptions options) {
  // Cuts that do not move forward are skipped by keeping from at the largest cut so far, and a cut
  // at 0 or at the end adds no piece: for "abcdef" with cuts {2, 4} the pieces are "ab", "cd" and
  // "ef", and with {0} there is one piece, the whole text.
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (std::size_t to : cuts) {
    if (to > from) pieces.push_back(text.substr(from, to - from));
    from = std::max(from, to);
  }
  if (from < text.size()) pieces.push_back(text.substr(from));
  std::size_t next = 0;
  std::string held;  // each piece is overwritten once the next is asked for, as a reused buffer is
  return parse_pieces(
      [&]() -> std::string_view {
        // An empty view tells parse_pieces that the text has ended, which is why empty pieces are
        // never queued.
        if (next == pieces.size()) return {};
        // Copying into the one held string replaces the bytes behind the view handed out last
        // time, so the test passes only if the parser keeps its own copy of anything that spans
        // pieces.
        held = pieces[next++];
        return held;
      },
      options);
}

TEST(JsonReader, TextInPiecesReadsAsTheWholeTextWhereverItIsCut) {
  ReadOptions compact{.compact_byte_arrays = true};
  std::string_view texts[] = {
      // numbers, in and out of byte arrays
      R"({"id":1,"cmd":"local_write_file","args":{"path":"/t/a b","content":[0,7,10,99,100,255,1]}})",
      "[255,0,12,7]", "[ 1 ,\n2 ,\t3 ]", "[104,256,7]", "[104,-1]", "[12,1.5]", "[007]", "[1,2,]", "[1 2]",
      "[2555]", "[25,", "-12.5e-3", "[123456789012345678901234567890]", "1e999", "-0",
      // escapes and characters of several bytes
      R"("a\"b\\c\/d\b\f\n\r\t\u00e9\ud83d\ude00")", R"("x\ud83d")", R"("\udc00")", R"("\q")",
      "\"caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x82\xac\"", "\"\xc3\"", "\"\xe2\x82\"", "\"a\x01\"",
      // the end of the text
      "{\"a\":[1,2]}  \r\n\t", "{\"a\":[1,2]} x", "{\"a\":[1,2]", "[1,2", "\"abc", "nul", "tru",
  };
  // Each text is read under both the default and the compact options, first whole and then cut
  // once at every position from 0 through its length; every piecewise outcome, errors and end
  // positions included, must match the whole read.
  for (std::string_view text : texts) {
    for (ReadOptions options : {ReadOptions{}, compact}) {
      std::string whole = outcome(parse(text, options));
      for (std::size_t cut = 0; cut <= text.size(); ++cut)
        EXPECT_EQ(outcome(parse_cut(text, {cut}, options)), whole) << text << " cut at " << cut;
      std::vector<std::size_t> every;
      // Cuts 1 through size-1 make one-character pieces; 0 and size are left out because they
      // would add no piece.
      for (std::size_t at = 1; at < text.size(); ++at) every.push_back(at);
      EXPECT_EQ(outcome(parse_cut(text, every, options)), whole) << text << " a character a piece";
    }
  }
}

TEST(JsonReader, AByteArrayInPiecesStaysCompact) {
  std::string text = "{\"content\":[";
  // Element i is i*7 % 256, always a byte, so the array must stay compact; cuts every 997
  // characters from 1000 fall inside numbers as well as on commas, and writing back must reproduce
  // the text exactly.
  for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7 % 256) + (i + 1 < 20000 ? "," : "]}");
  std::vector<std::size_t> cuts;
  for (std::size_t at = 1000; at < text.size(); at += 997) cuts.push_back(at);
  auto v = parse_cut(text, cuts, ReadOptions{.compact_byte_arrays = true});
  ASSERT_TRUE(v) << v.error();
  ASSERT_EQ(v->find("content")->kind(), Kind::bytes);
  EXPECT_EQ(v->find("content")->as_bytes().size(), 20000u);
  EXPECT_EQ(write(*v), text);
}

// Long arrays are read in runs and grown as they stream in: every element counts, wherever
// a run, a piece or a growth ends, and one that is not a byte still makes the whole an array.
TEST(JsonReader, LongByteArraysReadWholeAcrossRunsAndGrowth) {
  struct Case {
    std::size_t length;
    std::size_t not_a_byte_at;  // length: none
  } cases[] = {
      {65535, 65535}, {65536, 65536}, {65537, 65537}, {131073, 131073}, {(1u << 20) + 3, (1u << 20) + 3},
      {70000, 65536}, {70000, 69999}, {(1u << 20) + 3, 1u << 20},
  };
  // Lengths sit just below, at and above 65536, at 131073 and past 1 << 20, and the one non-byte
  // is placed at index 65536, at the last index or at index 1 << 20, so each boundary is crossed
  // both by bytes and by a non-byte.
  for (const auto& c : cases) {
    std::string text = "{\"content\":[";
    for (std::size_t i = 0; i < c.length; ++i) {
      // (i*131 + i/7) % 256 keeps every other value in 0..255, so only the single 256 can turn the
      // array into a plain array; a case whose not_a_byte_at equals length has none.
      text += i == c.not_a_byte_at ? "256" : std::to_string((i * 131 + i / 7) % 256);
      text += i + 1 < c.length ? "," : "]}";
    }
    std::vector<std::size_t> cuts;
    // Cuts start at 4093 and then come every 1 << 20 characters, so the longer texts are also
    // split at places unrelated to element boundaries.
    for (std::size_t at = 4093; at < text.size(); at += 1u << 20) cuts.push_back(at);
    const bool bytes = c.not_a_byte_at == c.length;
    for (bool streamed : {false, true}) {
      auto v = streamed ? parse_cut(text, cuts, ReadOptions{.compact_byte_arrays = true})
                        : parse(text, ReadOptions{.compact_byte_arrays = true});
      ASSERT_TRUE(v) << c.length << ": " << v.error();
      const Value& content = *v->find("content");
      EXPECT_EQ(content.kind(), bytes ? Kind::bytes : Kind::array) << c.length << " " << c.not_a_byte_at;
      EXPECT_TRUE(write(*v) == text) << c.length << " " << c.not_a_byte_at << (streamed ? " streamed" : " whole");
      // A streamed array no larger than a power of two is never given twice the room.
      if (streamed && bytes && c.length < (1u << 20)) {
        // std::bit_ceil rounds up to a power of two: lengths 65535 and 65536 allow capacity 65536,
        // 65537 and 70000 allow 131072, and 131073 allows 262144.
        EXPECT_LE(content.as_bytes().capacity(), std::bit_ceil(c.length)) << c.length;
      }
    }
  }
}

// A request's array that holds bytes and other values keeps only what a decoder can name:
// every decoder refuses it with the error, position included, that the whole array gets.
TEST(JsonReader, MixedArraysOfARequestKeepWhatEveryDecoderRefusesThemFor) {
  // Runs four decoders on the value and keeps each outcome as "ok" or the error with its position,
  // so two reads compare equal only if every decoder agrees on success, message and place.
  auto outcomes = [](const Value& v) {
    auto text = [](const auto& decoded) { return decoded ? std::string("ok") : decoded.error().with_position(); };
    // A record whose first field takes a byte, so that it reads past the first element.
    std::uint64_t n = 0;
    std::string s;
    RecordReader row("struct Row");
    // A record read from an array takes fields by position, so element 0 must be a byte and
    // element 1 a string; every array here therefore fails by element 1 at the latest.
    row.unsigned_int("n", 255, "u8", n).text("s", s);
    auto row_error = row.read(v);
    return std::vector<std::string>{text(decode_bytes(v)), text(decode_string_list(v)), text(decode_string(v)),
                                    row_error ? row_error->with_position() : "ok"};
  };
  struct Case {
    std::size_t length, other_at;
    std::string_view other;
  } cases[] = {
      {10, 9, "256"},           {mixed_array_kept - 1, mixed_array_kept - 2, "\"x\""},
      {mixed_array_kept + 1, mixed_array_kept, "-1"}, {100000, 99999, "1.5"},
      {100000, 70000, "[7]"},   {100000, 0, "null"},
      {100000, 1, "{}"},
  };
  for (const auto& c : cases) {
    std::string text = "[";
    for (std::size_t i = 0; i < c.length; ++i) {
      text += i == c.other_at ? std::string(c.other) : std::to_string(i * 7 % 256);
      text += i + 1 < c.length ? "," : "]";
    }
    std::vector<std::size_t> cuts;
    // Cuts every 4093 characters put piece boundaries throughout the array, inside numbers too.
    for (std::size_t at = 4093; at < text.size(); at += 4093) cuts.push_back(at);
    // The reference read keeps the whole array; request_read_options may keep less, and the checks
    // below require that what it keeps gives every decoder the same outcome, holds at most
    // mixed_array_kept + 1 elements, and writes back the exact text when the array has no more
    // than mixed_array_kept elements.
    const auto whole = parse(text, ReadOptions{.compact_byte_arrays = true});
    ASSERT_TRUE(whole) << whole.error();
    for (bool streamed : {false, true}) {
      auto read = streamed ? parse_cut(text, cuts, request_read_options) : parse(text, request_read_options);
      ASSERT_TRUE(read) << read.error();
      // Every case holds one element that is not a byte, so neither read may come back compact.
      ASSERT_EQ(read->kind(), Kind::array) << c.length << " " << c.other_at;
      EXPECT_EQ(outcomes(*read), outcomes(*whole)) << c.length << " " << c.other_at;
      EXPECT_LE(read->as_array().size(), mixed_array_kept + 1) << c.length << " " << c.other_at;
      if (c.length <= mixed_array_kept) {
        EXPECT_TRUE(write(*read) == text) << c.length << " kept whole";
      }
    }
  }
}

TEST(JsonWriter, PrettyFormUsesTwoSpacesAndInlineEmptyContainers) {
  // Pretty output indents two spaces per level, puts each member or element on its own line with
  // ": " after keys, writes nullptr as null, and writes empty arrays and objects as [] and {} on
  // the line of their key.
  Value profile = Value::object({{"id", "p1"}, {"tags", Array{}}, {"color", nullptr}, {"o", Object{}}});
  Value store = Value::object({{"profiles", Array{profile}}});
  EXPECT_EQ(write_pretty(store),
            "{\n  \"profiles\": [\n    {\n      \"id\": \"p1\",\n      \"tags\": [],\n      \"color\": null,\n"
            "      \"o\": {}\n    }\n  ]\n}");
  EXPECT_EQ(write_pretty(Value::object({{"profiles", Array{}}})), "{\n  \"profiles\": []\n}");
}

TEST(JsonWriter, EscapesAndNumbers) {
  EXPECT_EQ(write(Value("q\"b\\\x1f\t")), R"("q\"b\\\u001f\t")");
  // from_float writes at float precision: 0.1f gives "0.1" rather than the digits of its widening
  // to double, and whole values such as 50.0f keep a trailing ".0".
  EXPECT_EQ(write(Value::from_float(0.1f)), "0.1");
  EXPECT_EQ(write(Value::from_float(50.0f)), "50.0");
  EXPECT_EQ(write(Value::from_float(33.333332f)), "33.333332");
  EXPECT_EQ(write(Value(0.1)), "0.1");
  struct Case {
    float f;
    std::string_view text;
  } floats[] = {{0.0f, "0.0"},       {-0.0f, "-0.0"},       {100.0f, "100.0"},      {1e-5f, "0.00001"},
                {1.25e-7f, "1.25e-7"}, {1e-7f, "1e-7"},      {1e13f, "1e13"},        {123456.79f, "123456.79"},
                {-2.5f, "-2.5"},      {3.4028235e38f, "3.4028235e38"}};
  // The cases fix where the form switches: 1e-5 stays plain as 0.00001 while 1.25e-7 and 1e-7 take
  // an exponent, 123456.79 stays plain while 1e13 takes one, and negative zero keeps its sign.
  for (const auto& c : floats) EXPECT_EQ(write(Value::from_float(c.f)), c.text) << c.text;
  // Doubles follow the same pattern, 1e300 with an exponent and 12345678.0 plain, and the largest
  // uint64 is written with all its digits.
  EXPECT_EQ(write(Value(1e300)), "1e300");
  EXPECT_EQ(write(Value(12345678.0)), "12345678.0");
  EXPECT_EQ(write(Value(std::uint64_t{18446744073709551615ULL})), "18446744073709551615");
}

TEST(JsonWriter, PiecesJoinToTheWholeTextAtEveryPieceSize) {
  Bytes ramp(1000);
  // Element i holds i*7 cut to 8 bits, giving numbers of one to three digits; the other cases add
  // empty and nested byte vectors, escapes in keys and values, a negative 64-bit integer, a double
  // and the largest uint64.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i * 7);
  const Value cases[] = {
      Value(Bytes{}),
      Value(Bytes{0, 255}),
      Value(ramp),
      Value::object({{"id", 7}, {"ok", Bytes{100, 10, 1}}}),
      Value(Array{Value(Bytes{1, 22, 255}), Value(Array{Value(Bytes{}), Value(Bytes{200})}), Value("x")}),
      Value::object({{"q\"\\\n\x01", "tab\there \u00e9 \"quoted\""}, {"n", -12345678901234}, {"f", 0.1}}),
      Value(std::uint64_t{18446744073709551615ULL}),
  };
  for (const auto& value : cases) {
    const std::string whole = write(value);
    // Small pieces put a boundary inside numbers, escapes and keys.
    for (std::size_t piece : {1u, 4u, 5u, 7u, 64u, 1u << 20}) {
      std::string joined;
      std::size_t largest = 0;
      write_chunked(value, piece, [&](std::string_view s) {
        joined += s;
        largest = std::max(largest, s.size());
      });
      EXPECT_EQ(joined, whole) << whole.substr(0, 60) << " in pieces of " << piece;
      // No piece may exceed the requested size, except that sizes below 4 may still produce pieces
      // of up to 4 bytes; 1 << 20 is larger than any whole text here, so that size yields a single
      // piece.
      EXPECT_LE(largest, std::max<std::size_t>(piece, 4)) << whole.substr(0, 60);
    }
  }
  EXPECT_EQ(write(Value(Bytes{0, 255, 10})), "[0,255,10]");
  EXPECT_EQ(write(Value::object({{"ok", Bytes{}}})), R"({"ok":[]})");
}

TEST(JsonDecoding, FoundValuesAreNamedInTypeErrors) {
  struct Case {
    std::string_view text;
    std::string_view found;
  } cases[] = {
      {"null", "null"},         {"true", "boolean `true`"},      {"5", "integer `5`"},
      {"-5", "integer `-5`"},   {"1.5", "floating point `1.5`"}, {"2.0", "floating point `2.0`"},
      {"\"x\\\"\"", "string \"x\\\"\""}, {"[1]", "sequence"},   {"{}", "map"},
  };
  // A floating value is named floating point even when it is integral, as "2.0" shows, and a
  // string is shown quoted with its escapes kept.
  for (const auto& c : cases) EXPECT_EQ(describe_found(*parse(c.text)), c.found) << c.text;
}

// Target of read_sample: id and port must be present, while color may be absent or null and tags
// may be absent.
struct Sample {
  std::string id;
  std::uint64_t port = 0;
  std::optional<std::string> color;
  std::vector<std::string> tags;
};

std::string read_sample(std::string_view text) {
  auto v = parse(text);
  if (!v) return v.error();
  Sample s;
  RecordReader reader("struct Sample");
  // Fields are declared in order on one reader and bound to the members they fill; read returns an
  // error carrying a position, or nothing on success.
  reader.text("id", s.id).unsigned_int("port", 65535, "u16", s.port).optional_text("color", s.color).text_list("tags", s.tags);
  if (auto error = reader.read(*v)) return error->with_position();
  return "ok " + s.id;
}

TEST(JsonDecoding, RecordsReportMissingDuplicateAndInvalidFieldsWithPositions) {
  struct Case {
    std::string_view text;
    std::string_view result;
  } cases[] = {
      {R"({"id":"a","port":22})", "ok a"},
      {R"({"id":"a","port":22,"color":null,"x":[1,{}],"x":2})", "ok a"},
      {R"(["a",22,null,[]])", "ok a"},
      {"{}", "missing field `id` at line 1 column 2"},
      {"{\"id\":\"a\" }", "missing field `port` at line 1 column 11"},
      {R"({"id":"a","id":"b","port":1})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a","port":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 22"},
      {R"({"id":"a","port":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 19"},
      {R"({"id":"a","port":22.5})", "invalid type: floating point `22.5`, expected u16 at line 1 column 21"},
      {R"({"id":null,"port":1})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"a","port":1,"tags":null})", "invalid type: null, expected a sequence at line 1 column 30"},
      {R"({"id":"a","port":1,"tags":["t",3]})", "invalid type: integer `3`, expected a string at line 1 column 32"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
  };
  // Positions name the last character at fault: "port":65536 fails at column 22, its final 6, a
  // repeated "id" at column 14, the closing quote of the second key, and a missing field at the
  // object's closing brace; unknown keys such as "x" are skipped even when repeated.
  for (const auto& c : cases) EXPECT_EQ(read_sample(c.text), c.result) << c.text;
}

}  // namespace
}  // namespace quorlex::platform::json
