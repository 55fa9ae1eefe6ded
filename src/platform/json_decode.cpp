// Decoding: typed fields out of values, with the error texts the commands answer.
#include "platform/json.hpp"

#include "platform/json_detail.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorlex::platform::json {

std::string DecodeError::with_position() const {
  if (at.line == 0) return message;
  return detail::with_position(message, at);
}

namespace {
// A string as a type error shows it: in double quotes, with backslash escapes.
std::string quoted_for_message(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[12];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Fixed notation writes every integer digit, so 1e300 comes out as over 300 characters, which is
// why the buffer is this large. A whole value such as 5.0 comes out as "5" and gets ".0" appended.
std::string float_for_message(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
  std::string text(buffer, static_cast<std::size_t>(end - buffer));
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}
}  // namespace

// Arrays and compacted byte vectors are both named "sequence", so a decoder's message does not
// show how the reader stored the array.
std::string describe_found(const Value& value) {
  switch (value.kind()) {
    case Kind::null: return "null";
    case Kind::boolean: return std::string("boolean `") + (value.as_bool() ? "true" : "false") + "`";
    case Kind::unsigned_integer: return "integer `" + std::to_string(value.as_unsigned()) + "`";
    case Kind::signed_integer: return "integer `" + std::to_string(value.as_signed()) + "`";
    case Kind::floating: return "floating point `" + float_for_message(value.as_double()) + "`";
    case Kind::string: return "string " + quoted_for_message(value.as_string());
    case Kind::array:
    case Kind::bytes: return "sequence";
    case Kind::object: return "map";
  }
  // Each enumerator returns inside the switch; this line only keeps the function returning on
  // every path.
  return "null";
}

namespace {
// A scalar is named once it has been read; a sequence or map as soon as its bracket is seen.
Position where_found(const Value& found) { return found.is_array() || found.is_object() ? found.start() : found.end(); }
}  // namespace

// The position comes from where_found: a container points at the position just before its opening
// bracket, a scalar at its last character.
DecodeError invalid_type(const Value& found, std::string_view wanted) {
  return DecodeError{"invalid type: " + describe_found(found) + ", expected " + std::string(wanted), where_found(found)};
}

DecodeError invalid_value(const Value& found, std::string_view wanted) {
  return DecodeError{"invalid value: " + describe_found(found) + ", expected " + std::string(wanted), found.end()};
}

Decoded<std::string> decode_string(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.as_string();
}

Decoded<bool> decode_bool(const Value& v) {
  if (v.kind() != Kind::boolean) return std::unexpected(invalid_type(v, "a boolean"));
  return v.as_bool();
}

// The reader keeps non-negative integers, and "-0", as unsigned, so a signed integer here is
// negative. -1 with max 255 and "u8" gives "invalid value: integer `-1`, expected u8". A float
// such as 1.0 gives "invalid type: floating point `1.0`, expected u8".
Decoded<std::uint64_t> decode_unsigned(const Value& v, std::uint64_t max, std::string_view wanted) {
  switch (v.kind()) {
    case Kind::unsigned_integer:
      if (v.as_unsigned() > max) return std::unexpected(invalid_value(v, wanted));
      return v.as_unsigned();
    case Kind::signed_integer: return std::unexpected(invalid_value(v, wanted));
    default: return std::unexpected(invalid_type(v, wanted));
  }
}

// A plain array is checked element by element, and the first element that is not 0..255 returns
// its own error and position.
Decoded<Bytes> decode_bytes(const Value& v) {
  if (v.kind() == Kind::bytes) return v.as_bytes();
  if (v.kind() != Kind::array) return std::unexpected(invalid_type(v, "a sequence"));
  Bytes bytes;
  bytes.reserve(v.as_array().size());
  for (const auto& element : v.as_array()) {
    auto b = decode_unsigned(element, 255, "u8");
    if (!b) return std::unexpected(std::move(b).error());
    bytes.push_back(static_cast<std::uint8_t>(*b));
  }
  return bytes;
}

// A non-empty byte vector holds numbers, so the error names its first byte as an integer, just as
// the array path would refuse its first element. That Value is built here, so it carries no
// position.
Decoded<std::vector<std::string>> decode_string_list(const Value& v) {
  if (v.kind() == Kind::bytes) {
    if (v.as_bytes().empty()) return std::vector<std::string>{};
    return std::unexpected(invalid_type(Value(static_cast<std::uint64_t>(v.as_bytes()[0])), "a string"));
  }
  if (v.kind() != Kind::array) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::string> list;
  list.reserve(v.as_array().size());
  for (const auto& element : v.as_array()) {
    auto s = decode_string(element);
    if (!s) return std::unexpected(std::move(s).error());
    list.push_back(std::move(*s));
  }
  return list;
}

namespace {
// On failure `out` is left as it was; it is written only with a decoded value.
template <class T>
std::optional<DecodeError> store(Decoded<T> decoded, T& out) {
  if (!decoded) return std::move(decoded).error();
  out = std::move(*decoded);
  return std::nullopt;
}
}  // namespace

RecordReader& RecordReader::text(std::string_view name, std::string& out) {
  return field(name, true, [&out](const Value& v) { return store(decode_string(v), out); });
}

// A null clears the field, while an absent key never calls this, so `out` keeps whatever it held
// before.
RecordReader& RecordReader::optional_text(std::string_view name, std::optional<std::string>& out) {
  return field(name, false, [&out](const Value& v) -> std::optional<DecodeError> {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    auto s = decode_string(v);
    if (!s) return std::move(s).error();
    out = std::move(*s);
    return std::nullopt;
  });
}

RecordReader& RecordReader::boolean(std::string_view name, bool& out) {
  return field(name, true, [&out](const Value& v) { return store(decode_bool(v), out); });
}

RecordReader& RecordReader::unsigned_int(std::string_view name, std::uint64_t max, std::string_view wanted,
                                         std::uint64_t& out) {
  return field(name, true, [&out, max, wanted](const Value& v) { return store(decode_unsigned(v, max, wanted), out); });
}

RecordReader& RecordReader::optional_unsigned(std::string_view name, std::uint64_t max, std::string_view wanted,
                                              std::optional<std::uint64_t>& out) {
  return field(name, false, [&out, max, wanted](const Value& v) -> std::optional<DecodeError> {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    auto n = decode_unsigned(v, max, wanted);
    if (!n) return std::move(n).error();
    out = *n;
    return std::nullopt;
  });
}

// Not required, so an absent key leaves `out` as the caller set it.
RecordReader& RecordReader::text_list(std::string_view name, std::vector<std::string>& out) {
  return field(name, false, [&out](const Value& v) { return store(decode_string_list(v), out); });
}

// Members are taken in document order, and each is matched by a linear search of the registered
// fields; keys that match no field are skipped. Field readers store as they go and the first error
// stops the read, so fields read before it are already written. A repeated key is reported at the
// end of its second key.
std::optional<DecodeError> RecordReader::read(const Value& v) const {
  if (v.kind() == Kind::object) {
    std::vector<bool> seen(fields_.size(), false);
    for (const auto& member : v.as_object()) {
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].name != member.key) continue;
        if (seen[i]) return DecodeError{"duplicate field `" + member.key + "`", member.key_end};
        seen[i] = true;
        if (auto error = fields_[i].read(member.value)) return error;
        break;
      }
    }
    // Missing fields are checked only after every member has been read, in registration order, so
    // a field's type error is reported before any missing field.
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].required && !seen[i])
        // Known once the closing brace has been read.
        return DecodeError{"missing field `" + std::string(fields_[i].name) + "`", v.end()};
    return std::nullopt;
  }
  // Positional form: every field, optional or not, takes the next element. With 3 fields and 2
  // elements, the first two fields are read and then "invalid length 2, expected struct Profile
  // with 3 elements" is returned. Extra elements are refused only after all the fields have been
  // read.
  if (v.kind() == Kind::array) {
    const auto& elements = v.as_array();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i >= elements.size())
        return DecodeError{"invalid length " + std::to_string(elements.size()) + ", expected " +
                               std::string(record_name_) + " with " + std::to_string(fields_.size()) + " elements",
                           v.end()};
      if (auto error = fields_[i].read(elements[i])) return error;
    }
    if (elements.size() > fields_.size()) return DecodeError{"trailing characters", v.end()};
    return std::nullopt;
  }
  // The bytes are rebuilt as unsigned integer values and read again through the array path.
  if (v.kind() == Kind::bytes) {
    // A compacted array of small numbers is still an array of field values.
    return read(Value(Array(v.as_bytes().begin(), v.as_bytes().end())));
  }
  // For example, a string gives "invalid type: string \"x\", expected struct Profile".
  return invalid_type(v, record_name_);
}

}  // namespace quorlex::platform::json
