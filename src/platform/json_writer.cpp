// The writer: values to compact JSON text, whole or in pieces as it is produced.
#include "platform/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorlex::platform::json {

namespace {

// Where the text goes: either one growing string (the whole text), or a buffer of fixed
// room that is handed to a sink whenever it is full. The second never allocates after
// it starts, so a value of any size is written with one small buffer.
class Output {
 public:
  explicit Output(std::string& text) : text_(text) {}
  Output(std::string& buffer, std::size_t room, const std::function<void(std::string_view)>& sink)
      : text_(buffer), room_(room), sink_(&sink) {}

  void put(char c) {
    if (sink_ && text_.size() >= room_) flush();
    text_.push_back(c);
  }
  void put(std::string_view s) {
    if (!sink_) {
      text_.append(s);
      return;
    }
    while (!s.empty()) {
      if (text_.size() >= room_) flush();
      std::size_t take = std::min(s.size(), room_ - text_.size());
      text_.append(s.substr(0, take));
      s.remove_prefix(take);
    }
  }
  void put(std::size_t count, char c) {
    for (; count; --count) put(c);
  }

  // How many bytes one raw() call may ask for.
  std::size_t raw_limit() const { return sink_ ? room_ : std::numeric_limits<std::size_t>::max(); }
  // Lets `fill` write at most `most` bytes in place, uninitialised beforehand; it returns
  // where it stopped.
  template <class Fill>
  void raw(std::size_t most, Fill&& fill) {
    if (sink_ && text_.size() + most > room_) flush();
    std::size_t at = text_.size();
    text_.resize_and_overwrite(at + most, [&](char* p, std::size_t) {
      return static_cast<std::size_t>(fill(p + at) - p);
    });
  }

  void flush() {
    if (!sink_ || text_.empty()) return;
    (*sink_)(text_);
    text_.clear();
  }

 private:
  std::string& text_;
  std::size_t room_ = 0;
  const std::function<void(std::string_view)>* sink_ = nullptr;
};

template <class T>
void write_integer(Output& out, T value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.put(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

void write_string(Output& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.put('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.put(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out.put("\\\""); break;
      case '\\': out.put("\\\\"); break;
      case '\b': out.put("\\b"); break;
      case '\f': out.put("\\f"); break;
      case '\n': out.put("\\n"); break;
      case '\r': out.put("\\r"); break;
      case '\t': out.put("\\t"); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        out.put(std::string_view(escape, sizeof escape));
      }
    }
  }
  out.put(s.substr(run));
  out.put('"');
}

// Shortest digits that read back as the same number, laid out in the usual JSON way:
// plain decimals for moderate magnitudes (whole numbers keep a ".0"), otherwise an
// exponent without padding or "+" ("1e-7", "1.5e20").
template <class F>
void write_float(Output& out, F value) {
  if (!std::isfinite(value)) {
    out.put("null");
    return;
  }
  constexpr int plain_digits = std::is_same_v<F, float> ? 13 : 16;
  constexpr int smallest_plain = std::is_same_v<F, float> ? -6 : -5;
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  if (text.front() == '-') {
    out.put('-');
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  char digit_buffer[32];
  std::size_t length = 0;
  for (char c : text.substr(0, e))
    if (c != '.') digit_buffer[length++] = c;
  std::string_view digits(digit_buffer, length);
  int exponent = 0;
  std::string_view power = text.substr(e + 1);
  if (power.front() == '+') power.remove_prefix(1);
  std::from_chars(power.data(), power.data() + power.size(), exponent);
  int digit_count = static_cast<int>(length);
  int point = exponent + 1;  // digits before the decimal point
  if (point >= digit_count && point <= plain_digits) {
    out.put(digits);
    out.put(static_cast<std::size_t>(point - digit_count), '0');
    out.put(".0");
  } else if (point > 0 && point <= plain_digits) {
    out.put(digits.substr(0, static_cast<std::size_t>(point)));
    out.put('.');
    out.put(digits.substr(static_cast<std::size_t>(point)));
  } else if (point > smallest_plain && point <= 0) {
    out.put("0.");
    out.put(static_cast<std::size_t>(-point), '0');
    out.put(digits);
  } else {
    out.put(digits[0]);
    if (length > 1) {
      out.put('.');
      out.put(digits.substr(1));
    }
    out.put('e');
    write_integer(out, exponent);
  }
}

// Each byte's text with the comma that leads it, padded to four characters so that one
// fixed-size copy writes it; `length` counts what belongs to it.
struct ByteText {
  char text[4];
  std::uint8_t length;
};

constexpr std::array<ByteText, 256> byte_texts = [] {
  std::array<ByteText, 256> table{};
  for (int i = 0; i < 256; ++i) {
    auto& t = table[static_cast<std::size_t>(i)];
    t.text[0] = ',';
    std::uint8_t n = 1;
    if (i >= 100) t.text[n++] = static_cast<char>('0' + i / 100);
    if (i >= 10) t.text[n++] = static_cast<char>('0' + i / 10 % 10);
    t.text[n++] = static_cast<char>('0' + i % 10);
    t.length = n;
  }
  return table;
}();

std::string_view byte_digits(std::uint8_t b) {
  return std::string_view(byte_texts[b].text + 1, byte_texts[b].length - 1u);
}

void write_bytes(Output& out, const Bytes& bytes) {
  out.put('[');
  if (!bytes.empty()) out.put(byte_digits(bytes[0]));
  // The rest in runs written in place, each element at most four characters.
  const std::size_t run_limit = std::min<std::size_t>(out.raw_limit() / 4, std::numeric_limits<std::size_t>::max() / 8);
  for (std::size_t i = 1; i < bytes.size();) {
    std::size_t run = std::min(bytes.size() - i, run_limit);
    const std::uint8_t* from = bytes.data() + i;
    out.raw(run * 4, [from, run](char* p) {
      for (std::size_t k = 0; k < run; ++k) {
        const ByteText& t = byte_texts[from[k]];
        std::memcpy(p, t.text, 4);
        p += t.length;
      }
      return p;
    });
    i += run;
  }
  out.put(']');
}

void write_scalar(Output& out, const Value& v) {
  switch (v.kind()) {
    case Kind::null: out.put("null"); break;
    case Kind::boolean: out.put(v.as_bool() ? "true" : "false"); break;
    case Kind::unsigned_integer: write_integer(out, v.as_unsigned()); break;
    case Kind::signed_integer: write_integer(out, v.as_signed()); break;
    case Kind::floating:
      if (v.is_float32()) write_float(out, static_cast<float>(v.as_double()));
      else write_float(out, v.as_double());
      break;
    case Kind::string: write_string(out, v.as_string()); break;
    case Kind::bytes: write_bytes(out, v.as_bytes()); break;
    default: break;
  }
}

void write_compact(Output& out, const Value& v) {
  switch (v.kind()) {
    case Kind::array: {
      out.put('[');
      bool first = true;
      for (const auto& element : v.as_array()) {
        if (!first) out.put(',');
        first = false;
        write_compact(out, element);
      }
      out.put(']');
      break;
    }
    case Kind::object: {
      out.put('{');
      bool first = true;
      for (const auto& member : v.as_object()) {
        if (!first) out.put(',');
        first = false;
        write_string(out, member.key);
        out.put(':');
        write_compact(out, member.value);
      }
      out.put('}');
      break;
    }
    default: write_scalar(out, v);
  }
}

// About the length of the compact text, at least that of every byte vector's, so that
// the whole text is reserved once and a large file's numbers are never copied on growth.
std::size_t estimated_length(const Value& v) {
  switch (v.kind()) {
    case Kind::null:
    case Kind::boolean: return 5;
    case Kind::unsigned_integer:
    case Kind::signed_integer:
    case Kind::floating: return 24;
    case Kind::string: return v.as_string().size() + 2;
    case Kind::bytes: return v.as_bytes().size() * 4 + 2;
    case Kind::array: {
      std::size_t n = 2;
      for (const auto& element : v.as_array()) n += estimated_length(element) + 1;
      return n;
    }
    case Kind::object: {
      std::size_t n = 2;
      for (const auto& member : v.as_object()) n += member.key.size() + 4 + estimated_length(member.value);
      return n;
    }
  }
  return 0;
}

void indent(Output& out, int level) {
  out.put('\n');
  out.put(static_cast<std::size_t>(level) * 2, ' ');
}

void write_indented(Output& out, const Value& v, int level) {
  switch (v.kind()) {
    case Kind::array: {
      const auto& array = v.as_array();
      if (array.empty()) {
        out.put("[]");
        break;
      }
      out.put('[');
      for (std::size_t i = 0; i < array.size(); ++i) {
        if (i) out.put(',');
        indent(out, level + 1);
        write_indented(out, array[i], level + 1);
      }
      indent(out, level);
      out.put(']');
      break;
    }
    case Kind::bytes: {
      const auto& bytes = v.as_bytes();
      if (bytes.empty()) {
        out.put("[]");
        break;
      }
      out.put('[');
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out.put(',');
        indent(out, level + 1);
        out.put(byte_digits(bytes[i]));
      }
      indent(out, level);
      out.put(']');
      break;
    }
    case Kind::object: {
      const auto& object = v.as_object();
      if (object.empty()) {
        out.put("{}");
        break;
      }
      out.put('{');
      for (std::size_t i = 0; i < object.size(); ++i) {
        if (i) out.put(',');
        indent(out, level + 1);
        write_string(out, object[i].key);
        out.put(": ");
        write_indented(out, object[i].value, level + 1);
      }
      indent(out, level);
      out.put('}');
      break;
    }
    default: write_scalar(out, v);
  }
}

}  // namespace

void write_to(std::string& out, const Value& value) {
  out.reserve(out.size() + estimated_length(value));
  Output to(out);
  write_compact(to, value);
}

std::string write(const Value& value) {
  std::string out;
  write_to(out, value);
  return out;
}

void write_chunked(const Value& value, std::size_t chunk_bytes, const std::function<void(std::string_view)>& sink) {
  // A small value gets a buffer of its own size; the buffer is the one allocation. Four
  // characters is the room one number of a byte vector needs with its comma.
  std::size_t room = std::max<std::size_t>(std::min(chunk_bytes, estimated_length(value)), 4);
  std::string buffer;
  buffer.reserve(room);
  Output out(buffer, room, sink);
  write_compact(out, value);
  out.flush();
}

std::string write_pretty(const Value& value) {
  std::string out;
  Output to(out);
  write_indented(to, value, 0);
  return out;
}

}  // namespace quorlex::platform::json
