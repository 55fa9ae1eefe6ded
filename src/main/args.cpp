#include "main/args.hpp"

#include <limits>
#include <new>

namespace quorlex::main {

std::string invalid_args(const ArgRequest& request, std::string_view cause) {
  std::string text = "invalid args `";
  text += request.key;
  text += "` for command `";
  text += request.command;
  text += "`: ";
  text += cause;
  return text;
}

namespace {
// A key given twice in a call's arguments takes its last value.
const json::Value* last_arg(const ArgRequest& request) {
  const json::Value& args = std::get<json::Value>(request.payload);
  if (!args.is_object()) return nullptr;
  const auto& members = args.as_object();
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->key == request.key) return &it->value;
  return nullptr;
}

std::string bytes_payload_cause(const ArgRequest& request) {
  return "command " + std::string(request.command) + " expected a value for key " + std::string(request.key) +
         " but the IPC call used a bytes payload";
}
}  // namespace

Result<const json::Value*> lookup_arg_value(const ArgRequest& request) {
  if (std::holds_alternative<json::Bytes>(request.payload)) return fail(bytes_payload_cause(request));
  std::string command(request.command);
  if (request.key.empty()) return fail("command " + command + " has an argument with no name with a non-optional value");
  const json::Value* value = last_arg(request);
  if (!value) return fail("command " + command + " missing required key " + std::string(request.key));
  return value;
}

Result<std::string> decode_text_arg(const ArgRequest& request) {
  return decode_record_arg(request, &json::decode_string);
}

Result<bool> decode_bool_arg(const ArgRequest& request) { return decode_record_arg(request, &json::decode_bool); }

Result<BytesArg> decode_bytes_arg(const ArgRequest& request) {
  return decode_record_arg(request, [](const json::Value& v) -> json::Decoded<BytesArg> {
    if (v.kind() == json::Kind::bytes) return BytesArg(std::span<const std::uint8_t>(v.as_bytes()));
    auto bytes = json::decode_bytes(v);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    return BytesArg(std::move(*bytes));
  });
}

Result<std::uint32_t> decode_u32_arg(const ArgRequest& request) {
  auto value = TRY(decode_record_arg(request, [](const json::Value& v) {
    return json::decode_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
  }));
  return static_cast<std::uint32_t>(value);
}

Result<std::optional<std::string>> decode_optional_text_arg(const ArgRequest& request) {
  if (std::holds_alternative<json::Bytes>(request.payload))
    return fail(invalid_args(request, bytes_payload_cause(request)));
  const json::Value* value = last_arg(request);
  if (!value || value->is_null()) return std::optional<std::string>{};
  try {
    auto text = json::decode_string(*value);
    if (!text) return fail(invalid_args(request, text.error().message));
    return std::optional<std::string>(std::move(*text));
  } catch (const std::bad_alloc&) {
    return fail(invalid_args(request, json::out_of_memory));
  }
}

}  // namespace quorlex::main
