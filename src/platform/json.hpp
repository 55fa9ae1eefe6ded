#pragma once
// The one JSON reader and writer of the program.
//
// The reader is strict (RFC 8259, nothing after the value but blanks) and keeps what the
// record decoders need for their messages: every value knows where it ended, objects keep
// their members in document order with duplicates, so that a decoder can say
// "duplicate field `id` at line 3 column 9". Arrays whose elements are all integers from
// 0 to 255 can be kept as one byte vector (Kind::bytes) instead of one node per byte, so
// that file contents of many megabytes cost about their own size; a request's array that
// mixes them with other values keeps only the elements that its decoders name.
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace quorlex::platform::json {

// Where the reader stood: line from 1, column = characters read on that line (so the
// column of the last character read; 0 before the first one).
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;  // document order; a repeated key is kept twice
using Bytes = std::vector<std::uint8_t>;

enum class Kind { null, boolean, unsigned_integer, signed_integer, floating, string, array, object, bytes };

class Value {
 public:
  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  // Integers: non-negative ones are kept unsigned, as the reader keeps them.
  template <std::signed_integral T>
    requires(!std::same_as<T, char>)
  Value(T v) {
    if (v >= 0) data_ = static_cast<std::uint64_t>(v);
    else data_ = static_cast<std::int64_t>(v);
  }
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T v) : data_(static_cast<std::uint64_t>(v)) {}
  Value(double d) : data_(d) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}
  Value(Bytes b) : data_(std::move(b)) {}

  // A 32-bit float, written as the shortest decimal that reads back as the same float.
  static Value from_float(float f);
  // {"k": v, ...} in the given order.
  static Value object(std::initializer_list<std::pair<std::string_view, Value>> members);

  Kind kind() const;
  bool is_null() const { return kind() == Kind::null; }
  bool is_string() const { return kind() == Kind::string; }
  bool is_object() const { return kind() == Kind::object; }
  // An array, or a byte vector (which is an array of small integers).
  bool is_array() const { return kind() == Kind::array || kind() == Kind::bytes; }

  // Accessors; each requires the matching kind.
  bool as_bool() const { return std::get<bool>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }
  const Bytes& as_bytes() const { return std::get<Bytes>(data_); }
  Bytes& as_bytes() { return std::get<Bytes>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_signed() const { return std::get<std::int64_t>(data_); }
  double as_double() const;  // any number
  bool is_float32() const { return float32_; }

  // The first member named `key` of an object, or nullptr (also when this is no object).
  const Value* find(std::string_view key) const;
  // The value at a JSON pointer ("/choices/0/message/content"; "~1" is "/", "~0" is
  // "~"), or nullptr when nothing is there. The empty pointer is the value itself.
  const Value* pointer(std::string_view path) const;
  // Appends a member to an object (a null value becomes an empty object first).
  Value& set(std::string key, Value value);
  // Appends an element to an array (a null value becomes an empty array first).
  Value& push(Value value);

  // Where the reader ended this value (its last character); {0,0} for built values.
  Position end() const { return end_; }
  // Where the reader stood before the value's first character (after the blanks).
  Position start() const { return start_; }

  friend bool operator==(const Value& a, const Value& b);

 private:
  friend class Reader;
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object, Bytes> data_{
      nullptr};
  bool float32_ = false;
  Position end_{};
  Position start_{};
};

struct Member {
  std::string key;
  Value value;
  Position key_end{};  // where the reader ended the key (its closing quote)
  friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

struct ReadOptions {
  // Keep arrays of integers 0..255 (at least one element) as Kind::bytes.
  bool compact_byte_arrays = false;
  // For values that are only ever decoded, such as a request's. An array that holds both
  // integers 0..255 and other values is no byte content and no list of texts or records,
  // and once it has mixed_array_kept elements it is too long for a record: no decoder takes
  // it. Past that many it keeps no more elements (nor the bytes of a long run that a
  // non-byte ends), only its first element of each kind, so that every decoder refuses it
  // with the error it gives the whole array. Kept whole, a file's worth of numbers would
  // cost some 64 bytes each.
  bool cut_mixed_arrays = false;
};
inline constexpr std::size_t mixed_array_kept = 4096;

// How the shells read a request: file contents as byte vectors, and an array that can only
// be refused at the cost of its first elements.
inline constexpr ReadOptions request_read_options{.compact_byte_arrays = true, .cut_mixed_arrays = true};

// The reader's error, and a decoder's cause, when a value does not fit in memory.
inline constexpr std::string_view out_of_memory = "out of memory";

// Parses one JSON text; only blanks may follow the value. The error text is the fault
// followed by " at line L column C", e.g. "EOF while parsing a value at line 1 column 0",
// "trailing characters at line 2 column 1", "expected `,` or `}` at line 1 column 9";
// when the values do not fit in memory, out_of_memory alone.
Result<Value> parse(std::string_view text, ReadOptions options = {});
// Gives the reader its text a piece at a time: the next piece on each call, an empty one at
// the end. A piece stays valid until the next call.
using TextSource = std::function<std::string_view()>;
// Parses one JSON text that arrives in pieces, exactly as parse() reads the pieces joined
// (the same value, the same error text), holding no more of the text than the piece at
// hand: a large byte array costs its bytes, not its text and its bytes.
Result<Value> parse_pieces(const TextSource& next_piece, ReadOptions options = {});

// Compact text: no blanks, no line breaks; byte vectors as arrays of numbers.
std::string write(const Value& value);
// Two-space indented text, "key": value, empty arrays "[]" and objects "{}" where they
// stand, no final line break.
std::string write_pretty(const Value& value);
// Appends the compact form to `out`.
void write_to(std::string& out, const Value& value);
// Hands the compact form to `sink` in pieces of at most `chunk_bytes` (at least 4) as it is
// produced, so that a large value never exists as one text; the pieces joined are exactly
// write(value). Nothing is allocated once the first piece is on its way.
void write_chunked(const Value& value, std::size_t chunk_bytes, const std::function<void(std::string_view)>& sink);

// ---------------------------------------------------------------------------------
// Typed decoding with the reader's messages.
//
// A decoding error is a message and, when the value came from a text, where the reader
// stood. Command arguments report the message alone; files add " at line L column C".

struct DecodeError {
  std::string message;
  Position at{};
  // "message at line L column C" (the message alone when no position is known).
  std::string with_position() const;
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

// How a found value is named in a type error: null, boolean `true`, integer `5`,
// floating point `1.5`, string "x", sequence, map.
std::string describe_found(const Value& value);
// "invalid type: <found>, expected <wanted>" at the value's end.
DecodeError invalid_type(const Value& found, std::string_view wanted);
// "invalid value: <found>, expected <wanted>" at the value's end.
DecodeError invalid_value(const Value& found, std::string_view wanted);

Decoded<std::string> decode_string(const Value& v);                    // "a string"
Decoded<bool> decode_bool(const Value& v);                             // "a boolean"
// A whole number from 0 to max; `wanted` names the kind: "u8", "u16", "u32", "u64".
Decoded<std::uint64_t> decode_unsigned(const Value& v, std::uint64_t max, std::string_view wanted);
Decoded<Bytes> decode_bytes(const Value& v);                           // "a sequence" of "u8"
Decoded<std::vector<std::string>> decode_string_list(const Value& v);  // "a sequence" of "a string"

// Reads a record in the manner of the program's stored files: from an object by field
// name (unknown keys ignored, a known key twice is "duplicate field `x`", a required one
// absent is "missing field `x`"), or from an array of the field values in field order.
// Anything else is "invalid type: <found>, expected <record_name>" ("struct Profile").
class RecordReader {
 public:
  explicit RecordReader(std::string_view record_name) : record_name_(record_name) {}

  // Registers a field; `read` stores the decoded value and returns an error or nothing.
  template <class F>
  RecordReader& field(std::string_view name, bool required, F&& read) {
    fields_.push_back({name, required, std::function<std::optional<DecodeError>(const Value&)>(std::forward<F>(read))});
    return *this;
  }

  // Convenience registrations for the common field types.
  RecordReader& text(std::string_view name, std::string& out);
  RecordReader& optional_text(std::string_view name, std::optional<std::string>& out);
  RecordReader& boolean(std::string_view name, bool& out);
  RecordReader& unsigned_int(std::string_view name, std::uint64_t max, std::string_view wanted, std::uint64_t& out);
  RecordReader& optional_unsigned(std::string_view name, std::uint64_t max, std::string_view wanted,
                                  std::optional<std::uint64_t>& out);
  // Absent reads as empty; null is an error.
  RecordReader& text_list(std::string_view name, std::vector<std::string>& out);

  std::optional<DecodeError> read(const Value& v) const;

 private:
  struct Field {
    std::string_view name;
    bool required;
    std::function<std::optional<DecodeError>(const Value&)> read;
  };
  std::string_view record_name_;
  std::vector<Field> fields_;
};

}  // namespace quorlex::platform::json

// Every layer reads and writes JSON, so the whole tree names the module `json::`.
namespace quorlex {
namespace json = platform::json;
}  // namespace quorlex
