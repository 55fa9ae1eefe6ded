// quorlex-ipc: the headless shell around the same dispatcher, state and runtime as the
// app. One JSON object a line on standard input, {"id": ..., "cmd": "...", "args": {...}};
// one line a message on standard output: {"id": ..., "ok": ...}, {"id": ..., "err": "..."}
// or {"event": "...", "payload": ...}. A command's events come before its answer.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "main/app_state.hpp"
#include "main/dispatcher.hpp"
#include "platform/app_handle.hpp"
#include "platform/fs.hpp"
#include "platform/json.hpp"
#include "platform/runtime.hpp"

namespace {

using namespace quorlex;

class LineWriter {
 public:
  // The line goes out as it is encoded, a piece at a time: a file's numbers never exist
  // as one text. The lock is held throughout, so lines never interleave.
  void write_line(const json::Value& message) {
    std::lock_guard lock(mutex_);
    json::write_chunked(message, piece_bytes,
                        [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); });
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  // A line that is already text, for an answer that must not need memory to be built.
  void write_text(std::string_view line) {
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  static constexpr std::size_t piece_bytes = 1 << 20;
  std::mutex mutex_;
};

// Standard input a line at a time, handed out in the pieces it arrives in: a request that
// holds a large file is read by the JSON reader as it comes, so the line's text never
// exists whole beside the bytes it carries.
class LineReader {
 public:
  // Whether another line (an empty one included) is there; false at the end of input.
  bool has_line() {
    line_ended_ = false;
    return begin_ < end_ || fill();
  }

  // The next piece of the current line, without its '\n'; empty at the line's end (a
  // last line without '\n' ends with the input). Valid until the next call.
  std::string_view next_piece() {
    if (line_ended_) return {};
    if (begin_ == end_ && !fill()) {
      line_ended_ = true;
      return {};
    }
    const char* from = buffer_.get() + begin_;
    const void* found = std::memchr(from, '\n', end_ - begin_);
    std::size_t length = found ? static_cast<std::size_t>(static_cast<const char*>(found) - from) : end_ - begin_;
    begin_ += length;
    if (found) {
      ++begin_;
      line_ended_ = true;
    }
    return {from, length};
  }

  // Passes over what the reader left of the current line.
  void finish_line() {
    while (!next_piece().empty()) {
    }
  }

 private:
  static constexpr std::size_t read_bytes = std::size_t{1} << 20;

  bool fill() {
    if (ended_) return false;
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, buffer_.get(), read_bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended_ = true;
        return false;
      }
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
  }

  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(read_bytes);
  std::size_t begin_ = 0;  // unread input is [begin_, end_)
  std::size_t end_ = 0;
  bool line_ended_ = false;
  bool ended_ = false;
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
    // The writer allocates its one buffer before the first piece goes out: nothing of
    // the line has been written.
    result = {};
    out.write_line(json::Value::object({{"id", id}, {"err", platform::unbuilt_answer_text(e.what())}}));
  }
}

std::string invalid_request(std::string_view cause) { return "invalid request: " + std::string(cause); }

// The answer to a request that ran out of memory after it was read: with its id when even
// that still fits, else as a line that is no request, from text that needs no memory.
void answer_out_of_memory(LineWriter& out, const json::Value* id) {
  if (id) {
    try {
      answer(out, *id, fail(invalid_request(json::out_of_memory)));
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  out.write_text(R"({"id":null,"err":"invalid request: out of memory"})");
}

}  // namespace

int main() {
  platform::ignore_file_size_signal();
  // Shared with the tasks and terminal readers, which may still run at the very end.
  auto out_ptr = std::make_shared<LineWriter>();
  LineWriter& out = *out_ptr;
  auto app = std::make_shared<IpcAppHandle>(out_ptr);
  auto state = std::make_shared<main::AppState>();
  auto& runtime = platform::Runtime::shared();
  main::Dispatcher dispatcher(state, runtime);

  LineReader input;
  const json::TextSource line_pieces = [&input] { return input.next_piece(); };
  while (input.has_line()) {
    // Every line is answered, a blank one or one without "id" included: a client that
    // counts its answers never waits for one that does not come.
    auto message = json::parse_pieces(line_pieces, json::request_read_options);
    input.finish_line();
    const json::Value* name = message ? message->find("cmd") : nullptr;
    const json::Value* id_value = message ? message->find("id") : nullptr;
    if (!message || !message->is_object() || !name || !name->is_string() || !id_value) {
      std::string error = !message ? invalid_request(message.error())
                                   : invalid_request("expected an object with \"id\" and \"cmd\"");
      answer(out, json::Value{}, fail(error));
      continue;
    }
    // A request that was read can still be too large to hand on (its id or name copied):
    // it is answered, and the next line is read as ever.
    std::optional<json::Value> id;
    try {
      id = *id_value;
      // File contents can be large: the arguments are moved out of the request, not copied.
      json::Value args(json::Object{});
      for (auto& member : message->as_object())
        if (member.key == "args") {
          args = std::move(member.value);
          break;
        }
      main::CommandCall call{
          .name = name->as_string(),
          .args = std::move(args),
          .app = app,
          .reply = [out_ptr, id = *id](Result<json::Value> result) { answer(*out_ptr, id, std::move(result)); },
      };
      std::string command = call.name;
      if (!dispatcher.dispatch_command(std::move(call))) answer(out, *id, fail(main::command_not_found(command)));
    } catch (const std::bad_alloc&) {
      answer_out_of_memory(out, id ? &*id : nullptr);
    }
  }
  runtime.wait_idle();
  // Terminal readers may still be running: end without running static destructors.
  std::fflush(stdout);
  std::_Exit(0);
}
