// The value: its kinds, accessors, lookups and comparisons.
#include "platform/json.hpp"

namespace quorlex::platform::json {

// Keeps the number as a double but marks it as single precision, so the writer later prints the
// shortest digits that read back as that float.
Value Value::from_float(float f) {
  Value v(static_cast<double>(f));
  v.float32_ = true;
  return v;
}

// Members keep the order given, and a repeated key is stored twice rather than merged.
Value Value::object(std::initializer_list<std::pair<std::string_view, Value>> members) {
  Object o;
  o.reserve(members.size());
  for (const auto& [key, value] : members) o.push_back(Member{std::string(key), value, {}});
  return Value(std::move(o));
}

// The case numbers must follow the order of the alternatives in data_. Any index past 7 is
// reported as bytes.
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

// Integer kinds are converted, so an unsigned value above 2^53 is rounded. For a non-numeric kind,
// std::get throws std::bad_variant_access.
double Value::as_double() const {
  switch (kind()) {
    case Kind::unsigned_integer: return static_cast<double>(as_unsigned());
    case Kind::signed_integer: return static_cast<double>(as_signed());
    default: return std::get<double>(data_);
  }
}

// This is a linear scan, and the first matching member wins. Keys added twice through set
// therefore resolve to the earliest one.
const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& member : as_object())
    if (member.key == key) return &member.value;
  return nullptr;
}

// Walks a JSON Pointer path one token at a time, and an empty path yields this value. For example,
// "/a~1b/0" looks up key "a/b" and then index 0 of the array stored there.
const Value* Value::pointer(std::string_view path) const {
  const Value* at = this;
  while (!path.empty()) {
    if (path.front() != '/') return nullptr;
    path.remove_prefix(1);
    std::size_t end = path.find('/');
    std::string_view raw = path.substr(0, end);
    // Leaves the separating '/' at the head of the rest of the path, where the next round checks
    // it.
    path = end == std::string_view::npos ? std::string_view{} : path.substr(end);
    std::string token;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '~') {
        token += raw[i];
        continue;
      }
      // "~0" decodes to '~' and "~1" to '/'. A lone '~' or any other escape such as "~2" fails the
      // whole lookup.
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
        // Once index exceeds the array size, more digits can only make it larger. Stopping here
        // keeps a long digit string from overflowing std::size_t.
        if (c < '0' || c > '9' || index > at->as_array().size()) return nullptr;
        index = index * 10 + static_cast<std::size_t>(c - '0');
      }
      if (index >= at->as_array().size()) return nullptr;
      at = &at->as_array()[index];
    } else {
      return nullptr;
    }
  }
  return at;
}

// A null value becomes an empty object first. An existing key is not replaced: the new member is
// appended after it.
Value& Value::set(std::string key, Value value) {
  if (is_null()) data_ = Object{};
  auto& object = as_object();
  object.push_back(Member{std::move(key), std::move(value), {}});
  return object.back().value;
}

Value& Value::push(Value value) {
  if (is_null()) data_ = Array{};
  auto& array = as_array();
  array.push_back(std::move(value));
  return array.back();
}

// Numbers of different kinds are unequal, so 1 (unsigned), 1 (signed) and 1.0 never match. Bytes
// equal an array only if each element is an unsigned integer with the same value, in the same
// order.
bool operator==(const Value& a, const Value& b) {
  Kind ka = a.kind(), kb = b.kind();
  // Swaps the operands so that the single branch below handles both orders.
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
  // The float32 flag is not part of data_, so from_float(0.5f) equals Value(0.5).
  return a.data_ == b.data_;
}

}  // namespace quorlex::platform::json
