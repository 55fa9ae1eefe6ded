// The writer: values to compact JSON text.
#include "platform/json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorlex::platform::json {

namespace {

void write_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the pending unescaped run before writing the escape; run then skips the escaped
    // character.
    out.append(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  // Flushes whatever follows the last escaped character, or the whole string if nothing needed
  // escaping.
  out.append(s.substr(run));
  out += '"';
}

// Shortest digits that read back as the same number, laid out in the usual JSON way:
// plain decimals for moderate magnitudes (whole numbers keep a ".0"), otherwise an
// exponent without padding or "+" ("1e-7", "1.5e20").
template <class F>
void write_float(std::string& out, F value) {
  // JSON has no spelling for NaN or the infinities, so they are written as null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // For a double, plain layout covers point from -4 to 16. That means 0.00001 prints plainly while
  // 0.000001 becomes "1e-6". Floats allow one more leading zero and fewer integer digits.
  constexpr int plain_digits = std::is_same_v<F, float> ? 13 : 16;
  constexpr int smallest_plain = std::is_same_v<F, float> ? -6 : -5;
  char buffer[64];
  // Scientific format without a precision gives the shortest round-trip digits, for example
  // "1.5e+20". The float overload gives the shortest digits for the float itself.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  // Splits the text into bare mantissa digits and an exponent. For example, "1.5e+20" gives digits
  // "15" and exponent 20.
  std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view power = text.substr(e + 1);
  if (power.front() == '+') power.remove_prefix(1);
  std::from_chars(power.data(), power.data() + power.size(), exponent);
  int length = static_cast<int>(digits.size());
  int point = exponent + 1;  // digits before the decimal point
  // The case for whole numbers: 1.5e+2 has digits "15" and point 3, so one zero is padded, giving
  // "150.0".
  if (point >= length && point <= plain_digits) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= plain_digits) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > smallest_plain && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exponent);
  }
}

// Decimal texts for 0–255 are built once, on first use. The static initialisation is thread-safe
// by language rule.
const std::array<std::string, 256>& byte_texts() {
  static const auto table = [] {
    std::array<std::string, 256> t;
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = std::to_string(i);
    return t;
  }();
  return table;
}

// Bytes come out as an array of numbers, so they read back as an array. Such an array compares
// equal to the original bytes.
void write_bytes(std::string& out, const Bytes& bytes) {
  const auto& texts = byte_texts();
  // Reserves up to three digits and a comma per byte, plus the brackets.
  out.reserve(out.size() + bytes.size() * 4 + 2);
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += texts[bytes[i]];
  }
  out += ']';
}

// Arrays and objects fall to the default case and write nothing, so callers must handle containers
// before reaching this.
void write_scalar(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::null: out += "null"; break;
    case Kind::boolean: out += v.as_bool() ? "true" : "false"; break;
    case Kind::unsigned_integer: out += std::to_string(v.as_unsigned()); break;
    case Kind::signed_integer: out += std::to_string(v.as_signed()); break;
    case Kind::floating:
      // Narrowing back to float makes from_float(0.1f) print "0.1" instead of
      // "0.10000000149011612".
      if (v.is_float32()) write_float(out, static_cast<float>(v.as_double()));
      else write_float(out, v.as_double());
      break;
    case Kind::string: write_string(out, v.as_string()); break;
    case Kind::bytes: write_bytes(out, v.as_bytes()); break;
    default: break;
  }
}

// Recursion depth equals the nesting depth of the value.
void write_compact(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::array: {
      out += '[';
      bool first = true;
      for (const auto& element : v.as_array()) {
        if (!first) out += ',';
        first = false;
        write_compact(out, element);
      }
      out += ']';
      break;
    }
    case Kind::object: {
      out += '{';
      bool first = true;
      for (const auto& member : v.as_object()) {
        if (!first) out += ',';
        first = false;
        write_string(out, member.key);
        out += ':';
        write_compact(out, member.value);
      }
      out += '}';
      break;
    }
    default: write_scalar(out, v);
  }
}

// Starts a new line indented two spaces per level.
void indent(std::string& out, int level) {
  out += '\n';
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// Empty containers stay on one line, and every other element gets its own line. Unlike the compact
// form, bytes are also split one per line. No trailing newline is written.
void write_indented(std::string& out, const Value& v, int level) {
  switch (v.kind()) {
    case Kind::array: {
      const auto& array = v.as_array();
      if (array.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      for (std::size_t i = 0; i < array.size(); ++i) {
        if (i) out += ',';
        indent(out, level + 1);
        write_indented(out, array[i], level + 1);
      }
      indent(out, level);
      out += ']';
      break;
    }
    case Kind::bytes: {
      const auto& bytes = v.as_bytes();
      if (bytes.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ',';
        indent(out, level + 1);
        out += byte_texts()[bytes[i]];
      }
      indent(out, level);
      out += ']';
      break;
    }
    case Kind::object: {
      const auto& object = v.as_object();
      if (object.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      for (std::size_t i = 0; i < object.size(); ++i) {
        if (i) out += ',';
        indent(out, level + 1);
        write_string(out, object[i].key);
        out += ": ";
        write_indented(out, object[i].value, level + 1);
      }
      indent(out, level);
      out += '}';
      break;
    }
    default: write_scalar(out, v);
  }
}

}  // namespace

// Appends to out without clearing it, so several values can be written into one buffer.
void write_to(std::string& out, const Value& value) { write_compact(out, value); }

std::string write(const Value& value) {
  std::string out;
  write_compact(out, value);
  return out;
}

std::string write_pretty(const Value& value) {
  std::string out;
  write_indented(out, value, 0);
  return out;
}

}  // namespace quorlex::platform::json
