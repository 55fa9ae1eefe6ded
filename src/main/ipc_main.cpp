// quorlex-ipc: the headless shell around the same dispatcher, state and runtime as the
// app. One JSON object a line on standard input, {"id": ..., "cmd": "...", "args": {...}};
// one line a message on standard output: {"id": ..., "ok": ...}, {"id": ..., "err": "..."}
// or {"event": "...", "payload": ...}. A command's events come before its answer.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "main/app_state.hpp"
#include "main/dispatcher.hpp"
#include "platform/app_handle.hpp"
#include "platform/json.hpp"
#include "platform/runtime.hpp"

namespace {

using namespace quorlex;

class LineWriter {
 public:
  void write_line(const json::Value& message) {
    std::string line = json::write(message);
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class IpcAppHandle final : public platform::AppHandle {
 public:
  explicit IpcAppHandle(std::shared_ptr<LineWriter> out) : out_(std::move(out)) {}

  Result<void> emit(std::string_view event, const json::Value& payload) override {
    if (!platform::is_valid_event_name(event)) return fail("invalid event name: " + std::string(event));
    out_->write_line(json::Value::object({{"event", event}, {"payload", payload}}));
    return {};
  }

 private:
  std::shared_ptr<LineWriter> out_;
};

void answer(LineWriter& out, const json::Value& id, Result<json::Value> result) {
  try {
    // Built by moving the result in: a file's content is not copied on its way out.
    json::Object message;
    message.push_back(json::Member{"id", id});
    if (result) message.push_back(json::Member{"ok", std::move(*result)});
    else message.push_back(json::Member{"err", json::Value(std::move(result).error())});
    out.write_line(json::Value(std::move(message)));
  } catch (const std::exception& e) {
    // The line is built whole before any of it is written: nothing of it has gone out.
    result = {};
    out.write_line(json::Value::object({{"id", id}, {"err", platform::unbuilt_answer_text(e.what())}}));
  }
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  // Shared with the tasks and terminal readers, which may still run at the very end.
  auto out_ptr = std::make_shared<LineWriter>();
  LineWriter& out = *out_ptr;
  auto app = std::make_shared<IpcAppHandle>(out_ptr);
  auto state = std::make_shared<main::AppState>();
  auto& runtime = platform::Runtime::shared();
  main::Dispatcher dispatcher(state, runtime);

  std::string line;
  while (std::getline(std::cin, line)) {
    // Every line is answered, a blank one or one without "id" included: a client that
    // counts its answers never waits for one that does not come.
    auto message = json::parse(line, json::ReadOptions{.compact_byte_arrays = true});
    const json::Value* name = message ? message->find("cmd") : nullptr;
    const json::Value* id_value = message ? message->find("id") : nullptr;
    if (!message || !message->is_object() || !name || !name->is_string() || !id_value) {
      std::string error = !message ? "invalid request: " + message.error()
                                   : std::string("invalid request: expected an object with \"id\" and \"cmd\"");
      answer(out, json::Value{}, fail(error));
      continue;
    }
    json::Value id = *id_value;
    // File contents can be large: the arguments are moved out of the request, not copied.
    json::Value args(json::Object{});
    for (auto& member : message->as_object())
      if (member.key == "args") {
        args = std::move(member.value);
        break;
      }
    line.clear();
    line.shrink_to_fit();
    main::CommandCall call{
        .name = name->as_string(),
        .args = std::move(args),
        .app = app,
        .reply = [out_ptr, id](Result<json::Value> result) { answer(*out_ptr, id, std::move(result)); },
    };
    std::string command = call.name;
    if (!dispatcher.dispatch_command(std::move(call))) answer(out, id, fail(main::command_not_found(command)));
  }
  runtime.wait_idle();
  // Terminal readers may still be running: end without running static destructors.
  std::fflush(stdout);
  std::_Exit(0);
}
