// The reader: JSON text to values, strict, with the position of the first error.
#include "platform/json.hpp"

#include "platform/json_detail.hpp"
#include "platform/utf8.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace quorlex::platform::json {

std::string detail::with_position(std::string_view message, Position at) {
  std::string text(message);
  text += " at line ";
  text += std::to_string(at.line);
  text += " column ";
  text += std::to_string(at.column);
  return text;
}

namespace {
constexpr int max_depth = 128;
using detail::with_position;

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
}  // namespace

class Reader {
 public:
  Reader(std::string_view text, ReadOptions options) : text_(text), options_(options) {}
  Reader(const TextSource& source, ReadOptions options) : options_(options), source_(&source) {}

  Result<Value> read_document() {
    // A text's values can need more memory than there is (a request that carries a file,
    // say): that is the text's error, and what was read so far is given back on the way out.
    try {
      Value value;
      if (!read_value(value, 0)) return fail(std::move(error_));
      skip_blanks();
      if (!at_end()) return fail(with_position("trailing characters", peek_position()));
      return value;
    } catch (const std::bad_alloc&) {
      return fail(std::string(out_of_memory));
    }
  }

 private:
  // The text at hand: the whole text, or the piece being read. Text that arrives in pieces
  // is read window by window; the reader only looks back into the window for a token it
  // has begun (see begin_capture), and a token or character cut by a piece's end is
  // joined in `carry_` (see stitch).
  std::string_view text_;
  ReadOptions options_;
  std::size_t index_ = 0;
  Position pos_{1, 0};
  std::string error_;
  bool reserve_for_rest_ = true;
  static constexpr std::size_t large_text = 1 << 20;
  // A byte array that streams in is read into its vector a run of at most this many
  // numbers at a time; once it passes large_text, it is given the address space of
  // large_array_reserve bytes at once (see make_room).
  static constexpr std::size_t run_elements = 1 << 16;
  static constexpr std::size_t large_array_reserve = std::size_t{1} << 30;

  const TextSource* source_ = nullptr;
  bool source_ended_ = false;
  std::string_view pending_;  // the unread rest of the latest piece, behind a stitched window
  std::string carry_;
  bool capturing_ = false;
  std::size_t capture_from_ = 0;
  std::string captured_;

  bool at_end() { return index_ >= text_.size() && !next_window(); }
  char peek() const { return text_[index_]; }

  // The next piece, or false at the end of the text.
  bool pull(std::string_view& piece) {
    if (!pending_.empty()) {
      piece = pending_;
      pending_ = {};
      return true;
    }
    if (!source_ || source_ended_) return false;
    piece = (*source_)();
    if (piece.empty()) source_ended_ = true;
    return !piece.empty();
  }

  // Keeps what a begun token has read of the window before the window goes.
  void keep_capture() {
    if (!capturing_) return;
    captured_.append(text_.substr(capture_from_, index_ - capture_from_));
    capture_from_ = index_;
  }

  // Moves on to the next piece once the window is read.
  bool next_window() {
    keep_capture();
    std::string_view piece;
    if (!pull(piece)) return false;
    text_ = piece;
    index_ = capture_from_ = 0;
    return true;
  }

  // Makes at least `n` characters from here readable in the window (fewer only at the end
  // of the text), joining the window's rest with what follows.
  void stitch(std::size_t n) {
    if (text_.size() - index_ >= n || !(source_ || !pending_.empty())) return;
    keep_capture();
    std::string joined(text_.substr(index_));
    std::string_view piece;
    while (joined.size() < n && pull(piece)) {
      std::size_t take = std::min(n - joined.size(), piece.size());
      joined.append(piece.substr(0, take));
      pending_ = piece.substr(take);
    }
    carry_ = std::move(joined);
    text_ = carry_;
    index_ = capture_from_ = 0;
  }

  // Makes room in `bytes` for up to `wanted` (at least one) more bytes without moving
  // them, and says how many fit. Capacities stay powers of two, as one byte at a time would
  // make them: a file whose size is one is never moved into a capacity twice its size. A
  // streamed array that grows past large_text is never moved again before
  // large_array_reserve: the reserve costs address space only, and pages the numbers do
  // not reach stay free.
  std::size_t make_room(Bytes& bytes, std::size_t wanted) {
    if (bytes.size() == bytes.capacity()) {
      const std::size_t needed = bytes.size() + std::min<std::size_t>(wanted, 4096);
      const std::size_t grown = std::bit_ceil(needed);
      if (source_ && grown >= large_text && grown < large_array_reserve) {
        try {
          bytes.reserve(large_array_reserve);
        } catch (const std::bad_alloc&) {
          // Address space is short here: the array grows as any other.
        }
      }
      if (bytes.capacity() < needed) bytes.reserve(grown);
    }
    return std::min(wanted, bytes.capacity() - bytes.size());
  }

  // A token read character by character; end_capture gives its whole text.
  void begin_capture() {
    capturing_ = true;
    capture_from_ = index_;
    captured_.clear();
  }
  std::string_view end_capture() {
    capturing_ = false;
    std::string_view here = text_.substr(capture_from_, index_ - capture_from_);
    if (captured_.empty()) return here;
    captured_.append(here);
    return captured_;
  }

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
  Position peek_position() {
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
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (!read_number(out)) return false;
          break;
        }
        return error_ahead("expected value");
    }
    out.end_ = pos_;
    return true;
  }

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


  bool read_string(std::string& s) {
    for (;;) {
      // Copy the plain run in one piece.
      std::size_t start = index_;
      while (index_ < text_.size()) {
        unsigned char c = static_cast<unsigned char>(text_[index_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++index_;
      }
      pos_.column += static_cast<std::uint32_t>(index_ - start);
      s.append(text_.substr(start, index_ - start));
      if (index_ >= text_.size()) {
        if (at_end()) return error_here("EOF while parsing a string");
        continue;  // the run goes on in the next piece
      }
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return true;
      }
      if (c >= 0x80) {
        stitch(4);
        std::size_t n = platform::utf8_sequence_length(text_, index_);
        if (n == 0) {
          advance();
          return error_here("invalid unicode code point");
        }
        s.append(text_.substr(index_, n));
        index_ += n;
        pos_.column += static_cast<std::uint32_t>(n);
        continue;
      }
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

  bool read_number(Value& out) {
    begin_capture();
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
    if (c == '0' && !at_end() && peek() >= '0' && peek() <= '9') return error_ahead("invalid number");
    while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      advance();
      if (at_end() || peek() < '0' || peek() > '9') {
        if (at_end()) return error_here("EOF while parsing a value");
        return error_ahead("invalid number");
      }
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (at_end()) return error_here("EOF while parsing a value");
      if (peek() < '0' || peek() > '9') return error_ahead("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    std::string_view digits = end_capture();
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
          if (i == 0) out.data_ = std::uint64_t{0};  // "-0" is the integer zero
          else out.data_ = i;
          return true;
        }
      }
    }
    double d;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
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

  // Takes a run of small integers, each followed by a separator, into `bytes`: true when
  // it took at least one. Within the run, "n," with a digit next is taken at once (the form
  // the shells send); the run ends after the last element, whose separator the caller reads.
  // A number cut by the end of a piece is joined first: "255," with a digit next is the most
  // the run looks at.
  bool take_byte_run(Bytes& bytes) {
    stitch(5);
    const char* t = text_.data();
    const std::size_t size = text_.size();
    std::size_t i = index_;
    std::size_t taken_to = index_;  // after the last element taken
    bool plain = false;
    // The bulk of the run: while five characters are left, "n," with a digit next is read
    // without a bound check a character, and its byte is written straight into the vector,
    // a run of room at a time. What this loop does not take, the loop after it decides as
    // ever.
    auto digit = [&](std::size_t at) { return static_cast<unsigned>(t[at] - '0'); };
    bool run_cut = false;  // the last run ended at an element it could not take
    while (!run_cut && size - i >= 5) {
      // Each element takes at least two characters; a run is bounded, so that pages of the
      // vector are touched only as far as the numbers reach.
      const std::size_t room = make_room(bytes, std::min((size - i) / 2, run_elements));
      const std::size_t from = bytes.size();
      bytes.resize(from + room);
      std::uint8_t* out = bytes.data() + from;
      std::uint8_t* const out_end = out + room;
      run_cut = true;
      while (size - i >= 5) {
        if (out == out_end) {
          run_cut = false;
          break;
        }
        unsigned a = digit(i), b = digit(i + 1), n;
        std::size_t length;
        if (a > 9) break;
        if (b > 9) {
          n = a;
          length = 1;
        } else if (a == 0) {
          break;
        } else if (unsigned c = digit(i + 2); c > 9) {
          n = a * 10 + b;
          length = 2;
        } else {
          n = a * 100 + b * 10 + c;
          length = 3;
        }
        if (n > 255 || t[i + length] != ',' || digit(i + length + 1) > 9) break;
        *out++ = static_cast<std::uint8_t>(n);
        i += length + 1;
      }
      bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    }
    if (i > index_) {
      plain = true;
      taken_to = i - 1;
    }
    for (;;) {
      std::size_t first = i;
      unsigned n = 0;
      std::size_t d = 0;
      while (i < size && d < 4 && t[i] >= '0' && t[i] <= '9') {
        n = n * 10 + static_cast<unsigned>(t[i] - '0');
        ++i;
        ++d;
      }
      if (!(d > 0 && n <= 255 && (d == 1 || t[first] != '0') && i < size &&
            (t[i] == ',' || t[i] == ']' || is_blank(t[i]))))
        break;
      bytes.push_back(static_cast<std::uint8_t>(n));
      plain = true;
      taken_to = i;
      if (t[i] != ',' || i + 1 >= size || t[i + 1] < '0' || t[i + 1] > '9') break;
      ++i;
    }
    if (plain) {
      pos_.column += static_cast<std::uint32_t>(taken_to - index_);
      index_ = taken_to;
    }
    return plain;
  }

  static bool is_byte(const Value& v) { return v.kind() == Kind::unsigned_integer && v.as_unsigned() <= 255; }

  // How an array keeps its elements: as one byte vector while every one is a byte, else as
  // values; once cut (see ReadOptions::cut_mixed_arrays), not at all.
  enum class Keep { bytes, values, none };

  struct ArrayInProgress {
    Array array;
    Bytes bytes;
    Keep keep = Keep::values;
    bool has_byte = false;  // among the elements kept as values
    bool has_other = false;
  };

  void keep_value(ArrayInProgress& a, Value element) {
    if (a.keep == Keep::bytes) {
      if (is_byte(element)) {  // a byte the fast path does not take, such as "-0"
        a.bytes.push_back(static_cast<std::uint8_t>(element.as_unsigned()));
        return;
      }
      // The bytes so far become values; an array that is cut needs no more of them than it
      // keeps, since all of them are bytes.
      const std::size_t rebuilt =
          options_.cut_mixed_arrays ? std::min(a.bytes.size(), mixed_array_kept) : a.bytes.size();
      a.array.reserve(rebuilt + 1);
      for (std::size_t i = 0; i < rebuilt; ++i) a.array.emplace_back(static_cast<std::uint64_t>(a.bytes[i]));
      a.has_byte = !a.bytes.empty();
      if (a.bytes.capacity() > 4096) reserve_for_rest_ = false;
      a.bytes.clear();
      a.bytes.shrink_to_fit();
      a.keep = Keep::values;
    }
    if (a.keep == Keep::none) return;
    (is_byte(element) ? a.has_byte : a.has_other) = true;
    a.array.push_back(std::move(element));
    if (options_.cut_mixed_arrays && a.has_byte && a.has_other && a.array.size() >= mixed_array_kept)
      a.keep = Keep::none;
  }

  bool read_array(Value& out, int depth) {
    ArrayInProgress a;
    a.keep = options_.compact_byte_arrays ? Keep::bytes : Keep::values;
    skip_blanks();
    if (at_end()) return error_ahead("EOF while parsing a list");
    if (peek() == ']') {
      advance();
      out.data_ = Array{};
      return true;
    }
    // A large text is mostly one file's numbers. Each element takes at least two
    // characters: reserving for all the rest of the text costs address space only, and the
    // numbers are never moved on growth. Once that guess has been wrong, it is not made again.
    if (a.keep == Keep::bytes && !source_ && reserve_for_rest_ && text_.size() - index_ >= large_text)
      a.bytes.reserve((text_.size() - index_) / 2 + 1);
    for (;;) {
      // Byte runs go into the vector, or, once the array is cut, past it.
      const bool run = a.keep != Keep::values && take_byte_run(a.bytes);
      if (a.keep == Keep::none) a.bytes.clear();
      if (!run) {
        Value element;
        if (!read_value(element, depth)) return false;
        keep_value(a, std::move(element));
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
      if (!at_end() && peek() == ']') return error_ahead("trailing comma");
    }
    if (a.keep == Keep::bytes) {
      // A short array early in a long text keeps only what it holds; a large streamed one
      // keeps its reserve, which it would take a copy to give back.
      if (a.bytes.capacity() > 2 * a.bytes.size() + 4096 && !(source_ && a.bytes.size() >= large_text)) {
        a.bytes.shrink_to_fit();
        reserve_for_rest_ = false;
      }
      out.data_ = std::move(a.bytes);
    } else {
      out.data_ = std::move(a.array);
    }
    return true;
  }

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

Result<Value> parse(std::string_view text, ReadOptions options) { return Reader(text, options).read_document(); }

Result<Value> parse_pieces(const TextSource& next_piece, ReadOptions options) {
  return Reader(next_piece, options).read_document();
}

}  // namespace quorlex::platform::json
