// quorlex-ipc: the headless shell around the same dispatcher, state and runtime as the
// app. One JSON object a line on standard input, {"id": ..., "cmd": "...", "args": {...}};
// one line a message on standard output: {"id": ..., "ok": ...}, {"id": ..., "err": "..."}
// or {"event": "...", "payload": ...}. A command's events come before its answer.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "main/app_state.hpp"
#include "main/dispatcher.hpp"
#include "platform/app_handle.hpp"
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

 private:
  static constexpr std::size_t piece_bytes = 1 << 20;
  std::mutex mutex_;
};

// Standard input a line at a time, in one mapping that grows in place: the kernel moves a
// growing mapping's pages, never its bytes, so a request holding a large file is not
// copied while it arrives, as a string's growth would copy it again and again.
class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader() {
    if (data_) ::munmap(data_, capacity_);
  }

  // The next line without its '\n' (a last one without it included); nullopt at the end.
  // Valid until the next call or release().
  std::optional<std::string_view> next() {
    std::size_t scanned = begin_;
    for (;;) {
      const void* found = end_ > scanned ? std::memchr(data_ + scanned, '\n', end_ - scanned) : nullptr;
      if (found) {
        const char* stop = static_cast<const char*>(found);
        std::string_view line(data_ + begin_, static_cast<std::size_t>(stop - (data_ + begin_)));
        begin_ = static_cast<std::size_t>(stop - data_) + 1;
        return line;
      }
      scanned = end_;
      if (ended_) {
        if (begin_ == end_) return std::nullopt;
        std::string_view line(data_ + begin_, end_ - begin_);
        begin_ = end_;
        return line;
      }
      if (begin_ > 0 && end_ - begin_ <= capacity_ / 2) {
        // The part of a line still unread goes to the front; what was before it is done.
        std::memmove(data_, data_ + begin_, end_ - begin_);
        scanned -= begin_;
        end_ -= begin_;
        begin_ = 0;
      }
      if (end_ == capacity_ && !grow()) return std::nullopt;
      ssize_t n = ::read(STDIN_FILENO, data_ + end_, std::min(capacity_ - end_, read_bytes));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ended_ = true;
      else end_ += static_cast<std::size_t>(n);
    }
  }

  // Gives back the memory of a large line once it has been read.
  void release() {
    if (capacity_ <= first_capacity || end_ - begin_ > first_capacity) return;
    std::memmove(data_, data_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    if (::mremap(data_, capacity_, first_capacity, 0) != MAP_FAILED) capacity_ = first_capacity;
  }

 private:
  static constexpr std::size_t first_capacity = std::size_t{1} << 20;
  static constexpr std::size_t read_bytes = std::size_t{1} << 20;

  bool grow() {
    std::size_t bigger = capacity_ ? capacity_ * 2 : first_capacity;
    void* p = data_ ? ::mremap(data_, capacity_, bigger, MREMAP_MAYMOVE)
                    : ::mmap(nullptr, bigger, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<char*>(p);
    capacity_ = bigger;
    return true;
  }

  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // unread input is [begin_, end_)
  std::size_t end_ = 0;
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

}  // namespace

int main() {
  // Shared with the tasks and terminal readers, which may still run at the very end.
  auto out_ptr = std::make_shared<LineWriter>();
  LineWriter& out = *out_ptr;
  auto app = std::make_shared<IpcAppHandle>(out_ptr);
  auto state = std::make_shared<main::AppState>();
  auto& runtime = platform::Runtime::shared();
  main::Dispatcher dispatcher(state, runtime);

  LineReader input;
  while (auto next = input.next()) {
    std::string_view line = *next;
    // Every line is answered, a blank one or one without "id" included: a client that
    // counts its answers never waits for one that does not come.
    auto message = json::parse(line, json::ReadOptions{.compact_byte_arrays = true});
    input.release();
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
