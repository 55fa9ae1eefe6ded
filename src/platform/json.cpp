/*
 * Reads JSON text into Value trees, writes Values back as compact or indented text, and decodes
 * Values into typed fields with errors that point at a line and column. The Reader makes one pass
 * over the text and tracks a line/column position. Each Value records where it starts and ends,
 * and decode errors later report those positions. When compact_byte_arrays is set, an array made
 * only of small integers is stored as Bytes. Equality, both writers and the decoders treat such
 * Bytes like the matching array of unsigned integers. RecordReader matches object members by name,
 * or array elements by position, against its registered fields and runs each field's reader.
 */
#include "platform/json.hpp"

#include "platform/utf8.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorlex::json {

// ---------------------------------------------------------------------------------
// Value

Value Value::from_float(float f) {
  // The float is stored widened to double, and the flag makes the writer print the shortest float
  // digits: 0.1f writes as "0.1", not as the widened double's 0.10000000149011612.
  Value v(static_cast<double>(f));
  v.float32_ = true;
  return v;
}

// Members keep the given order and duplicate keys are kept as given; each key position is left
// default because no text was read.
Value Value::object(std::initializer_list<std::pair<std::string_view, Value>> members) {
  Object o;
  o.reserve(members.size());
  for (const auto& [key, value] : members) o.push_back(Member{std::string(key), value, {}});
  return Value(std::move(o));
}

// The variant's alternative order must match this mapping; every index past 7 counts as bytes.
Kind Value::kind() const {
  switch (data_.index()) {
    case 0: return Kind::null;
    case 1: return Kind::boolean;
    case 2: return Kind::unsigned_integer;
    case 3: return Kind::signed_integer;
    case 4: return Kind::floating;
    case 5: return Kind::string;
    case 6: return Kind::array;
    case 7: return Kind::object;
    default: return Kind::bytes;
  }
}

// Integers are converted and may lose precision above 2^53. Any non-number kind reaches
// std::get<double>, which throws std::bad_variant_access.
double Value::as_double() const {
  switch (kind()) {
    case Kind::unsigned_integer: return static_cast<double>(as_unsigned());
    case Kind::signed_integer: return static_cast<double>(as_signed());
    default: return std::get<double>(data_);
  }
}

// Linear search in member order, so with duplicate keys the first one wins; a non-object gives
// nullptr.
const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& member : as_object())
    if (member.key == key) return &member.value;
  return nullptr;
}

// Follows a pointer path such as "/a~1b/0": it looks up key "a/b" and then element 0. An empty
// path gives this value itself.
const Value* Value::pointer(std::string_view path) const {
  const Value* at = this;
  while (!path.empty()) {
    // Every token must begin with '/', so "a" or "a/b" gives nullptr.
    if (path.front() != '/') return nullptr;
    path.remove_prefix(1);
    std::size_t end = path.find('/');
    std::string_view raw = path.substr(0, end);
    // The rest of the path keeps its leading '/' for the next round.
    path = end == std::string_view::npos ? std::string_view{} : path.substr(end);
    std::string token;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '~') {
        token += raw[i];
        continue;
      }
      // '~' is only valid before '0' (meaning '~') or '1' (meaning '/'); "~2" or a trailing '~'
      // gives nullptr.
      if (i + 1 >= raw.size() || (raw[i + 1] != '0' && raw[i + 1] != '1')) return nullptr;
      token += raw[++i] == '0' ? '~' : '/';
    }
    if (at->is_object()) {
      at = at->find(token);
      if (!at) return nullptr;
    } else if (at->kind() == Kind::array) {
      // An index is decimal digits without a leading zero.
      if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
      std::size_t index = 0;
      for (char c : token) {
        // Stops as soon as the partial index exceeds the array size, so a long digit run cannot
        // overflow index. With 3 elements, "99999999999999999999" is rejected once index reaches
        // 9.
        if (c < '0' || c > '9' || index > at->as_array().size()) return nullptr;
        index = index * 10 + static_cast<std::size_t>(c - '0');
      }
      if (index >= at->as_array().size()) return nullptr;
      at = &at->as_array()[index];
    } else {
      // Scalars, and Bytes too (their kind is neither object nor array), end the walk with
      // nullptr.
      return nullptr;
    }
  }
  return at;
}

// A null value turns into an empty object first. No duplicate check is made, so find still returns
// an earlier member with the same key. The returned reference lives in a vector and is invalidated
// when a later push_back reallocates.
Value& Value::set(std::string key, Value value) {
  if (is_null()) data_ = Object{};
  auto& object = as_object();
  object.push_back(Member{std::move(key), std::move(value), {}});
  return object.back().value;
}

// A null value turns into an empty array first. The returned reference is invalidated like set's
// when the vector reallocates.
Value& Value::push(Value value) {
  if (is_null()) data_ = Array{};
  auto& array = as_array();
  array.push_back(std::move(value));
  return array.back();
}

// Bytes and arrays compare element by element, with each byte taken as an unsigned integer.
// Numbers of different kinds never compare equal: unsigned 1 differs from floating 1.0 and from
// signed 1.
bool operator==(const Value& a, const Value& b) {
  Kind ka = a.kind(), kb = b.kind();
  // Swaps the operands so that only the array-then-bytes order has to be handled.
  if (ka == Kind::bytes && kb == Kind::array) return b == a;
  if (ka == Kind::array && kb == Kind::bytes) {
    const auto& array = a.as_array();
    const auto& bytes = b.as_bytes();
    if (array.size() != bytes.size()) return false;
    for (std::size_t i = 0; i < array.size(); ++i)
      if (!(array[i] == Value(static_cast<std::uint64_t>(bytes[i])))) return false;
    return true;
  }
  bool a_number = ka == Kind::unsigned_integer || ka == Kind::signed_integer || ka == Kind::floating;
  bool b_number = kb == Kind::unsigned_integer || kb == Kind::signed_integer || kb == Kind::floating;
  if (a_number && b_number && ka != kb) return false;
  return a.data_ == b.data_;
}

// ---------------------------------------------------------------------------------
// Reader

namespace {
// Caps nesting of arrays and objects so the recursive reader's stack depth stays bounded; the
// 129th nested bracket fails.
constexpr int max_depth = 128;

std::string with_position(std::string_view message, Position at) {
  std::string text(message);
  text += " at line ";
  text += std::to_string(at.line);
  text += " column ";
  text += std::to_string(at.column);
  return text;
}

// Only these four characters count as whitespace between tokens.
bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
}  // namespace

class Reader {
 public:
  Reader(std::string_view text, ReadOptions options) : text_(text), options_(options) {}

  // After the value only blanks may follow. For "1 2" the reader stops after the blank at column
  // 2, and the error names the '2' at column 3.
  Result<Value> read_document() {
    Value value;
    if (!read_value(value, 0)) return fail(std::move(error_));
    skip_blanks();
    if (index_ < text_.size()) return fail(with_position("trailing characters", peek_position()));
    return value;
  }

 private:
  std::string_view text_;
  ReadOptions options_;
  std::size_t index_ = 0;
  // Lines count from 1. The column counts characters read on the current line, so it is 0 before
  // the first one and names the last character read.
  Position pos_{1, 0};
  std::string error_;

  bool at_end() const { return index_ >= text_.size(); }
  char peek() const { return text_[index_]; }

  // A newline starts the next line at column 0, so the column of a character is its 1-based place
  // on its line.
  void advance() {
    if (text_[index_] == '\n') {
      ++pos_.line;
      pos_.column = 0;
    } else {
      ++pos_.column;
    }
    ++index_;
  }

  // Where the reader would stand after the next character.
  Position peek_position() const {
    // At the end nothing follows, so the position stays where it is.
    if (at_end()) return pos_;
    if (peek() == '\n') return Position{pos_.line + 1, 0};
    return Position{pos_.line, pos_.column + 1};
  }

  bool error_here(std::string_view message) {  // after the character that was read
    error_ = with_position(message, pos_);
    return false;
  }
  bool error_ahead(std::string_view message) {  // at the character about to be read
    error_ = with_position(message, peek_position());
    return false;
  }

  void skip_blanks() {
    while (!at_end() && is_blank(peek())) advance();
  }

  // Fills out from the text at index_. Blanks are skipped first, so start_ is the position just
  // before the value's first character and end_ is that of its last character. In "[1]" the outer
  // array spans (1,0) to (1,3) and the 1 spans (1,1) to (1,2).
  bool read_value(Value& out, int depth) {
    skip_blanks();
    if (at_end()) return error_ahead("EOF while parsing a value");
    out.start_ = pos_;
    char c = peek();
    switch (c) {
      case 'n':
        advance();
        if (!read_ident("ull")) return false;
        out.data_ = nullptr;
        break;
      case 't':
        advance();
        if (!read_ident("rue")) return false;
        out.data_ = true;
        break;
      case 'f':
        advance();
        if (!read_ident("alse")) return false;
        out.data_ = false;
        break;
      case '"': {
        advance();
        std::string s;
        if (!read_string(s)) return false;
        out.data_ = std::move(s);
        break;
      }
      case '[':
        // The depth check runs before the bracket is consumed, so the error points at the bracket
        // itself.
        if (depth >= max_depth) return error_ahead("recursion limit exceeded");
        advance();
        if (!read_array(out, depth + 1)) return false;
        break;
      case '{':
        if (depth >= max_depth) return error_ahead("recursion limit exceeded");
        advance();
        if (!read_object(out, depth + 1)) return false;
        break;
      default:
        // Only '-' or a digit can start a number; "+1" or ".5" fails here as "expected value".
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (!read_number(out)) return false;
          break;
        }
        return error_ahead("expected value");
    }
    out.end_ = pos_;
    return true;
  }

  // Consumes one character at a time. A wrong character is reported at that character, and text
  // ending early, as in "nul", is reported as EOF.
  bool read_ident(std::string_view rest) {
    for (char expected : rest) {
      if (at_end()) return error_here("EOF while parsing a value");
      char c = peek();
      advance();
      if (c != expected) return error_here("expected ident");
    }
    return true;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads exactly four hex digits in either case and builds the value big-endian; any other
  // character is an invalid escape.
  bool read_hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return error_here("EOF while parsing a string");
      int d = hex_digit(peek());
      advance();
      if (d < 0) return error_here("invalid escape");
      out = out * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
  }


  // Length of the well-formed UTF-8 sequence starting at `index_`, or 0.
  std::size_t utf8_sequence_length() const {
    // Rejects overlong forms (leads 0xC0 and 0xC1 are excluded, and the min check covers the
    // rest), surrogates and code points above 0x10FFFF. E0 80 80 decodes to 0, which is below
    // 0x800, so it gives 0.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[i]); };
    unsigned char b0 = byte(index_);
    std::size_t n;
    std::uint32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) n = 2, min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF) n = 3, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4) n = 4, min = 0x10000;
    else return 0;
    if (index_ + n > text_.size()) return 0;
    // The lead byte keeps 7-n payload bits: mask 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    std::uint32_t cp = b0 & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
      unsigned char b = byte(index_ + i);
      if ((b & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
  }

  // Called after the opening quote has been consumed; appends the decoded characters to s and
  // consumes the closing quote.
  bool read_string(std::string& s) {
    for (;;) {
      // Copy the plain run in one piece.
      std::size_t start = index_;
      // Runs of plain ASCII are scanned without advance. None of them is a newline, so the column
      // can be bumped by the run length afterwards.
      while (index_ < text_.size()) {
        unsigned char c = static_cast<unsigned char>(text_[index_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++index_;
      }
      pos_.column += static_cast<std::uint32_t>(index_ - start);
      s.append(text_.substr(start, index_ - start));
      if (at_end()) return error_here("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return true;
      }
      // Valid multi-byte characters are copied unchanged, and the column grows by their byte
      // count, so "é" counts as two columns.
      if (c >= 0x80) {
        std::size_t n = utf8_sequence_length();
        if (n == 0) {
          advance();
          return error_here("invalid unicode code point");
        }
        s.append(text_.substr(index_, n));
        index_ += n;
        pos_.column += static_cast<std::uint32_t>(n);
        continue;
      }
      // A raw newline or other control character ends the string with an error, so a string never
      // spans lines.
      if (c < 0x20) {
        advance();
        return error_here("control character (\\u0000-\\u001F) found while parsing a string");
      }
      advance();  // the backslash
      if (at_end()) return error_here("EOF while parsing a string");
      char e = peek();
      advance();
      switch (e) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case '/': s += '/'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u': {
          std::uint32_t cp;
          if (!read_hex4(cp)) return false;
          // A low surrogate without a preceding high one is rejected; the message text is kept as
          // it stands.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return error_here("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at_end()) return error_here("EOF while parsing a string");
            if (peek() != '\\') return error_ahead("unexpected end of hex escape");
            advance();
            if (at_end()) return error_here("EOF while parsing a string");
            if (peek() != 'u') return error_ahead("unexpected end of hex escape");
            advance();
            std::uint32_t low;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return error_here("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          platform::append_utf8(s, cp);
          break;
        }
        default:
          return error_here("invalid escape");
      }
    }
  }

  // Validates the number grammar while advancing, then converts the consumed span. A value without
  // '.' or exponent becomes unsigned when non-negative and signed when negative. A value that does
  // not fit 64 bits falls through to double, so 18446744073709551616 reads as floating
  // 1.8446744073709552e19.
  bool read_number(Value& out) {
    std::size_t start = index_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      advance();
    }
    if (at_end()) return error_here("EOF while parsing a value");
    char c = peek();
    if (c < '0' || c > '9') {
      advance();
      return error_here("invalid number");
    }
    advance();
    // A leading zero may not be followed by another digit: "01" fails at the '1'.
    if (c == '0' && !at_end() && peek() >= '0' && peek() <= '9') return error_ahead("invalid number");
    while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      advance();
      // A '.' needs at least one digit after it: "1." at the end of the text is an EOF error, and
      // "1.e5" is an invalid number.
      if (at_end() || peek() < '0' || peek() > '9') {
        if (at_end()) return error_here("EOF while parsing a value");
        return error_ahead("invalid number");
      }
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      advance();
      // One sign is allowed, then at least one digit: "1e" and "1e+" at the end of the text are
      // EOF errors, and "1ex" is an invalid number.
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (at_end()) return error_here("EOF while parsing a value");
      if (peek() < '0' || peek() > '9') return error_ahead("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    std::string_view digits = text_.substr(start, index_ - start);
    if (!is_float) {
      if (!negative) {
        std::uint64_t u;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u);
        if (ec == std::errc() && p == digits.data() + digits.size()) {
          out.data_ = u;
          return true;
        }
      } else {
        std::int64_t i;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), i);
        if (ec == std::errc() && p == digits.data() + digits.size()) {
          // "-0" fits the signed parse but is stored as unsigned 0; "-0.0" stays the floating
          // -0.0.
          if (i == 0) out.data_ = std::uint64_t{0};  // "-0" is the integer zero
          else out.data_ = i;
          return true;
        }
      }
    }
    double d;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    // from_chars reports result_out_of_range for values that are too large and may also report it
    // for values too small to represent. strtod tells the two apart: "1e-400" becomes a signed
    // zero, while "1e400" (strtod gives infinity) fails.
    if (ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; only overflow is out of range.
      if (std::strtod(std::string(digits).c_str(), nullptr) == 0.0) {
        out.data_ = negative ? -0.0 : 0.0;
        return true;
      }
      return error_here("number out of range");
    }
    if (ec != std::errc() || !std::isfinite(d)) return error_here("number out of range");
    out.data_ = d;
    return true;
  }

  // With compaction on, elements are gathered as Bytes while each one is 0..255 written without a
  // leading zero and directly followed by ',', ']' or a blank. The first element that fails this
  // turns the gathered bytes into unsigned Values, and reading goes on normally. So [1,2] becomes
  // Bytes, [1, 2, 300] becomes an array of three integers, and [] is always an Array.
  bool read_array(Value& out, int depth) {
    Array array;
    Bytes bytes;
    bool compact = options_.compact_byte_arrays;
    skip_blanks();
    if (at_end()) return error_ahead("EOF while parsing a list");
    if (peek() == ']') {
      advance();
      out.data_ = std::move(array);
      return true;
    }
    for (;;) {
      if (compact) {
        // Fast path for byte arrays: a small integer followed by a separator.
        std::size_t i = index_;
        unsigned n = 0;
        std::size_t d = 0;
        // Up to four digits are scanned, so 1000 exceeds 255, and a fifth digit leaves a digit
        // where a separator is needed.
        while (i < text_.size() && d < 4 && text_[i] >= '0' && text_[i] <= '9') {
          n = n * 10 + static_cast<unsigned>(text_[i] - '0');
          ++i;
          ++d;
        }
        // "-1", "1.5", "1e2", "07" and "256" all fail this test and switch to normal reading.
        bool plain = d > 0 && n <= 255 && (d == 1 || text_[index_] != '0') && i < text_.size() &&
                     (text_[i] == ',' || text_[i] == ']' || is_blank(text_[i]));
        if (plain) {
          // The digits contain no newline, so the column can be bumped directly.
          pos_.column += static_cast<std::uint32_t>(i - index_);
          index_ = i;
          bytes.push_back(static_cast<std::uint8_t>(n));
        } else {
          compact = false;
          // Converts the gathered bytes into the array; the element that broke the fast path is
          // then read by read_value below.
          array.reserve(bytes.size() + 1);
          for (auto b : bytes) array.emplace_back(static_cast<std::uint64_t>(b));
          bytes.clear();
          bytes.shrink_to_fit();
        }
      }
      if (!compact) {
        Value element;
        if (!read_value(element, depth)) return false;
        array.push_back(std::move(element));
      }
      skip_blanks();
      if (at_end()) return error_ahead("EOF while parsing a list");
      char c = peek();
      if (c == ']') {
        advance();
        break;
      }
      if (c != ',') return error_ahead("expected `,` or `]`");
      advance();
      skip_blanks();
      // A ']' right after a comma is rejected: "[1,]" fails at the bracket.
      if (!at_end() && peek() == ']') return error_ahead("trailing comma");
    }
    if (compact) out.data_ = std::move(bytes);
    else out.data_ = std::move(array);
    return true;
  }

  // Keeps members in text order and does not check duplicate keys here; key_end records the
  // position of the key's closing quote for later duplicate-field errors.
  bool read_object(Value& out, int depth) {
    Object object;
    skip_blanks();
    if (at_end()) return error_ahead("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      out.data_ = std::move(object);
      return true;
    }
    for (;;) {
      if (at_end()) return error_ahead("EOF while parsing an object");
      if (peek() != '"') {
        // The empty object was handled before the loop, so a '}' here can only come after a comma.
        if (peek() == '}') return error_ahead("trailing comma");
        return error_ahead("key must be a string");
      }
      advance();
      Member member;
      if (!read_string(member.key)) return false;
      member.key_end = pos_;
      skip_blanks();
      if (at_end()) return error_ahead("EOF while parsing an object");
      if (peek() != ':') return error_ahead("expected `:`");
      advance();
      if (!read_value(member.value, depth)) return false;
      object.push_back(std::move(member));
      skip_blanks();
      if (at_end()) return error_ahead("EOF while parsing an object");
      char c = peek();
      if (c == '}') {
        advance();
        break;
      }
      if (c != ',') return error_ahead("expected `,` or `}`");
      advance();
      skip_blanks();
    }
    out.data_ = std::move(object);
    return true;
  }
};

// Each call uses a fresh Reader, so no position or error state carries over between documents.
Result<Value> parse(std::string_view text, ReadOptions options) { return Reader(text, options).read_document(); }

// ---------------------------------------------------------------------------------
// Writer

namespace {

void write_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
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
  out.append(s.substr(run));
  out += '"';
}

// Shortest digits that read back as the same number, laid out in the usual JSON way:
// plain decimals for moderate magnitudes (whole numbers keep a ".0"), otherwise an
// exponent without padding or "+" ("1e-7", "1.5e20").
template <class F>
void write_float(std::string& out, F value) {
  // JSON has no NaN or infinity, so these are written as null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // For double, 1e15 prints as "1000000000000000.0" (16 integer digits), while 1e16 prints as
  // "1e16". For double, 0.00001 stays plain (point -4) and 0.000001 becomes "1e-6"; a float stays
  // plain down to 1e-6 and writes 1e-7 as "1e-7".
  constexpr int plain_digits = std::is_same_v<F, float> ? 13 : 16;
  constexpr int smallest_plain = std::is_same_v<F, float> ? -6 : -5;
  char buffer[64];
  // Scientific to_chars without a precision gives the shortest digits that read back to the same
  // value, as in "1.2345e+02".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view power = text.substr(e + 1);
  if (power.front() == '+') power.remove_prefix(1);
  // The exponent is read after any '+' has been dropped; from_chars keeps a '-' sign.
  std::from_chars(power.data(), power.data() + power.size(), exponent);
  int length = static_cast<int>(digits.size());
  int point = exponent + 1;  // digits before the decimal point
  // Example: 123.45 gives digits "12345" and point 3, so the second branch writes "123.45". 1.5e20
  // has point 21, above the limit, so it goes to the exponent form as "1.5e20".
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

// Decimal texts for 0..255, built once on first use so that writing a byte needs no formatting.
const std::array<std::string, 256>& byte_texts() {
  static const auto table = [] {
    std::array<std::string, 256> t;
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = std::to_string(i);
    return t;
  }();
  return table;
}

void write_bytes(std::string& out, const Bytes& bytes) {
  const auto& texts = byte_texts();
  // At most four characters per byte ("255,"), plus the two brackets.
  out.reserve(out.size() + bytes.size() * 4 + 2);
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += texts[bytes[i]];
  }
  out += ']';
}

// Arrays and objects fall into the default branch and write nothing; the container writers handle
// them.
void write_scalar(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::null: out += "null"; break;
    case Kind::boolean: out += v.as_bool() ? "true" : "false"; break;
    case Kind::unsigned_integer: out += std::to_string(v.as_unsigned()); break;
    case Kind::signed_integer: out += std::to_string(v.as_signed()); break;
    case Kind::floating:
      // A float32 value is narrowed back to float so that the shortest float digits are printed.
      if (v.is_float32()) write_float(out, static_cast<float>(v.as_double()));
      else write_float(out, v.as_double());
      break;
    case Kind::string: write_string(out, v.as_string()); break;
    case Kind::bytes: write_bytes(out, v.as_bytes()); break;
    default: break;
  }
}

// Writes with no whitespace at all, and object members in stored order, so duplicate keys are
// written again.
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

// Starts a new line indented by two spaces per level.
void indent(std::string& out, int level) {
  out += '\n';
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// Empty containers stay on one line as "[]" or "{}". Bytes are written one element per line
// exactly like an array of integers, so compaction never changes the output.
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

// ---------------------------------------------------------------------------------
// Decoding

std::string DecodeError::with_position() const {
  // A line of 0 means no position, and the message goes out alone.
  if (at.line == 0) return message;
  return json::with_position(message, at);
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

std::string float_for_message(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buffer[400];
  // Fixed notation writes every integer digit, so 1e20 shows as "100000000000000000000.0" and 0.5
  // as "0.5".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
  std::string text(buffer, static_cast<std::size_t>(end - buffer));
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}
}  // namespace

// Produces the "found" half of a decode error, such as "integer `7`" or "string \"x\""; arrays and
// Bytes both read as "sequence".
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
  return "null";
}

namespace {
// A scalar is named once it has been read; a sequence or map as soon as its bracket is seen.
Position where_found(const Value& found) { return found.is_array() || found.is_object() ? found.start() : found.end(); }
}  // namespace

// For example: invalid type: string "x", expected a boolean.
DecodeError invalid_type(const Value& found, std::string_view wanted) {
  return DecodeError{"invalid type: " + describe_found(found) + ", expected " + std::string(wanted), where_found(found)};
}

// Unlike invalid_type, this always points at the end of the value, containers included.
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

// A negative integer is a wrong value rather than a wrong type. With max 255 and "u8", -1 and 256
// both give "invalid value: integer ..., expected u8", while 1.0 gives "invalid type: floating
// point `1.0`, expected u8".
Decoded<std::uint64_t> decode_unsigned(const Value& v, std::uint64_t max, std::string_view wanted) {
  switch (v.kind()) {
    case Kind::unsigned_integer:
      if (v.as_unsigned() > max) return std::unexpected(invalid_value(v, wanted));
      return v.as_unsigned();
    case Kind::signed_integer: return std::unexpected(invalid_value(v, wanted));
    default: return std::unexpected(invalid_type(v, wanted));
  }
}

// Compacted Bytes are returned as they are. A plain array is checked element by element, and the
// first element that is not a number from 0 to 255 ends decoding with its error.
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

// A non-empty Bytes value holds numbers, so the error names its first byte as the found integer;
// empty Bytes yields an empty list.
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
template <class T>
std::optional<DecodeError> store(Decoded<T> decoded, T& out) {
  // On failure out is left untouched and the error is handed back.
  if (!decoded) return std::move(decoded).error();
  out = std::move(*decoded);
  return std::nullopt;
}
}  // namespace

RecordReader& RecordReader::text(std::string_view name, std::string& out) {
  return field(name, true, [&out](const Value& v) { return store(decode_string(v), out); });
}

// Registered as not required: an absent member leaves out as it was, and an explicit null clears
// it.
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

// Same scheme as optional_text: null clears out, an absent member leaves it alone, and any other
// value must be an unsigned integer within max.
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

// The field is not required, but an explicit null is not accepted: decode_string_list reports it
// as an invalid type, expected a sequence.
RecordReader& RecordReader::text_list(std::string_view name, std::vector<std::string>& out) {
  return field(name, false, [&out](const Value& v) { return store(decode_string_list(v), out); });
}

// In the object form, members are matched by name in text order and unknown members are ignored.
// The first failing field returns its error at once, and fields read before it have already
// written their outputs.
std::optional<DecodeError> RecordReader::read(const Value& v) const {
  if (v.kind() == Kind::object) {
    std::vector<bool> seen(fields_.size(), false);
    for (const auto& member : v.as_object()) {
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].name != member.key) continue;
        // A second occurrence of a known field is reported at its key's closing quote.
        if (seen[i]) return DecodeError{"duplicate field `" + member.key + "`", member.key_end};
        seen[i] = true;
        if (auto error = fields_[i].read(member.value)) return error;
        break;
      }
    }
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].required && !seen[i])
        // Known once the closing brace has been read.
        return DecodeError{"missing field `" + std::string(fields_[i].name) + "`", v.end()};
    return std::nullopt;
  }
  // In the array form, fields take elements by position and every field needs one, required or
  // not. For a three-field record, [1,2] first reads two fields, then fails with "invalid length
  // 2, expected NAME with 3 elements".
  if (v.kind() == Kind::array) {
    const auto& elements = v.as_array();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i >= elements.size())
        return DecodeError{"invalid length " + std::to_string(elements.size()) + ", expected " +
                               std::string(record_name_) + " with " + std::to_string(fields_.size()) + " elements",
                           v.end()};
      if (auto error = fields_[i].read(elements[i])) return error;
    }
    // Extra elements are rejected only after all fields have been read.
    if (elements.size() > fields_.size()) return DecodeError{"trailing characters", v.end()};
    return std::nullopt;
  }
  if (v.kind() == Kind::bytes) {
    // A compacted array of small numbers is still an array of field values.
    return read(Value(Array(v.as_bytes().begin(), v.as_bytes().end())));
  }
  // Any scalar or null fails with the record's name as the expected type.
  return invalid_type(v, record_name_);
}

}  // namespace quorlex::json
