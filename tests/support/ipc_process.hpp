#pragma once
// A running quorlex-ipc for command-level tests: write request lines, read answer and
// event lines.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace quorlex::testing {

class IpcProcess {
 public:
  struct Options {
    std::vector<std::string> env;  // extra KEY=VALUE entries
    // A limit on its address space in bytes (RLIMIT_AS), for tests of running out of memory.
    std::optional<std::size_t> address_space;
    // A limit on the size of the files it writes (RLIMIT_FSIZE), as a quota refuses a write
    // while the disk has room. SIGXFSZ keeps its default action, which ends the process: it
    // answers EFBIG only because it ignores the signal itself.
    std::optional<std::size_t> file_size;
    // The account it runs as, with that account's groups; empty: this process's own.
    std::string user;
  };
  // Starts the binary with the given extra environment and, when given, a limit on its
  // address space.
  explicit IpcProcess(std::vector<std::string> extra_env = {}, std::optional<std::size_t> address_space = {})
      : IpcProcess(Options{std::move(extra_env), address_space, std::nullopt, {}}) {}
  explicit IpcProcess(Options options);
  ~IpcProcess();
  IpcProcess(const IpcProcess&) = delete;
  IpcProcess& operator=(const IpcProcess&) = delete;

  void send_line(const std::string& line);
  // Writes the text as it is, line ends and all (or none).
  void send_text(const std::string& text);
  // The next line of output, or none when the time runs out or the output ended.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Sends {"id": id, "cmd": cmd, "args": args} and reads until the answer with that id;
  // events and other answers read on the way are kept in `events` / `answers`.
  json::Value call(const std::string& cmd, const json::Value& args = json::Value(json::Object{}));
  // Closes standard input and waits for the exit status.
  int finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  int pid() const { return pid_; }

  std::vector<json::Value> events;
  std::map<std::string, json::Value> answers;  // by the compact text of the id

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  long next_id_ = 1;
};

}  // namespace quorlex::testing
