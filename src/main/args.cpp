#include "main/args.hpp"

#include <limits>

namespace quorlex::app {

std::string invalid_args(const ArgRequest& request, std::string_view cause) {
  std::string text = "invalid args `";
  text += request.key;
  text += "` for command `";
  text += request.command;
  text += "`: ";
  text += cause;
  return text;
}

Result<const json::Value*> lookup_arg_value(const ArgRequest& request) {
  std::string command(request.command);
  std::string key(request.key);
  if (std::holds_alternative<json::Bytes>(request.payload))
    return fail("command " + command + " expected a value for key " + key + " but the IPC call used a bytes payload");
  if (key.empty()) return fail("command " + command + " has an argument with no name with a non-optional value");
  const json::Value* value = std::get<json::Value>(request.payload).find(request.key);
  if (!value) return fail("command " + command + " missing required key " + key);
  return value;
}

namespace {
template <class T>
Result<T> decode_with(const ArgRequest& request, json::Decoded<T> (*read)(const json::Value&)) {
  auto found = lookup_arg_value(request);
  if (!found) return fail(invalid_args(request, found.error()));
  auto value = read(**found);
  if (!value) return fail(invalid_args(request, value.error().message));
  return std::move(*value);
}
}  // namespace

Result<std::string> decode_text_arg(const ArgRequest& request) { return decode_with(request, &json::decode_string); }

Result<bool> decode_bool_arg(const ArgRequest& request) { return decode_with(request, &json::decode_bool); }

Result<json::Bytes> decode_bytes_arg(const ArgRequest& request) { return decode_with(request, &json::decode_bytes); }

Result<std::uint32_t> decode_u32_arg(const ArgRequest& request) {
  auto found = lookup_arg_value(request);
  if (!found) return fail(invalid_args(request, found.error()));
  auto value = json::decode_unsigned(**found, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!value) return fail(invalid_args(request, value.error().message));
  return static_cast<std::uint32_t>(*value);
}

Result<std::optional<std::string>> decode_optional_text_arg(const ArgRequest& request) {
  if (std::holds_alternative<json::Bytes>(request.payload))
    return fail(invalid_args(request, "command " + std::string(request.command) + " expected a value for key " +
                                          std::string(request.key) + " but the IPC call used a bytes payload"));
  const json::Value* value = std::get<json::Value>(request.payload).find(request.key);
  if (!value || value->is_null()) return std::optional<std::string>{};
  auto text = json::decode_string(*value);
  if (!text) return fail(invalid_args(request, text.error().message));
  return std::optional<std::string>(std::move(*text));
}

}  // namespace quorlex::app
