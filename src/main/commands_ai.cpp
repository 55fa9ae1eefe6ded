#include "ai_config/ai_config.hpp"
#include "ai_provider/chat.hpp"
#include "main/dispatcher.hpp"

namespace quorlex::main {

Result<ai_config::AiConfig> decode_ai_config_arg(const ArgRequest& request) {
  return decode_record_arg(request, &ai_config::read_ai_config);
}

namespace {

Result<std::vector<ai_provider::ChatMessage>> decode_messages_arg(const ArgRequest& request) {
  return decode_record_arg(request, &ai_provider::read_chat_messages);
}

// The settings every chat call reads afresh, refused while the assistant is switched off.
Result<ai_config::AiConfig> enabled_settings(const platform::AppHandle& app) {
  auto config = ai_config::load_ai_config(app);
  if (!config.enabled) return fail(std::string(ai_provider::disabled_text));
  return config;
}

}  // namespace

void register_ai_commands(CommandTable& table) {
  table.add("load_ai_config", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    return ai_config::to_json(ai_config::load_ai_config(*in.app));
  });
  table.add("save_ai_config", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    auto config = TRY(decode_ai_config_arg(in.arg("config")));
    return answer_call(ai_config::save_ai_config(*in.app, config));
  });
  table.add("query_ai_chat", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto messages = TRY(decode_messages_arg(in.arg("messages")));
    auto config = TRY(enabled_settings(*in.app));
    return answer_call(ai_provider::chat_once(config, std::move(messages)));
  });
  table.add("stream_ai_chat", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto messages = TRY(decode_messages_arg(in.arg("messages")));
    auto config = TRY(enabled_settings(*in.app));
    // Events go out from this task as they are read; the answer follows the last one.
    auto app = in.app;
    ai_provider::EmitEvent emit = [app](std::string_view event, const json::Value& payload) { (void)app->emit(event, payload); };
    return answer_call(ai_provider::chat_stream(emit, config, std::move(messages)));
  });
  table.add("test_ai_connection", Route::task, [](const Invocation& in) -> Result<json::Value> {
    auto result = TRY(ai_provider::test_connection(ai_config::load_ai_config(*in.app)));
    return json::Value(ai_provider::to_json_text(result));
  });
}

}  // namespace quorlex::main
