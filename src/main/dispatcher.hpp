#pragma once
// Routes every named command call of the page to its body. A synchronous command is
// decoded, run and answered on the calling thread; an asynchronous one becomes a detached
// task of the runtime. Every handled call is answered exactly once.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "main/args.hpp"
#include "platform/app_handle.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"
#include "platform/runtime.hpp"

namespace quorlex::main {

// Receives the one answer of a call: its JSON value, or its error text.
using Reply = std::function<void(Result<json::Value>)>;

struct CommandCall {
  std::string name;
  Payload args;
  std::shared_ptr<platform::AppHandle> app;
  Reply reply;
};

// What a command body gets: its call's arguments and the two injected values.
struct Invocation {
  std::string_view command;
  const Payload& args;
  const std::shared_ptr<platform::AppHandle>& app;
  const std::shared_ptr<AppState>& state;

  ArgRequest arg(std::string_view key) const { return ArgRequest{command, key, args}; }
};

// Every body decodes its own arguments, so a synchronous command has one road whatever
// piece is said to decode it: the call is decoded, run and answered on the calling thread.
enum class Route {
  sync,  // decoded and run on the calling thread
  task,  // decoded and run in a detached task of the runtime
};

// A command body: decodes its arguments in table order, runs, and gives its answer.
using Body = std::function<Result<json::Value>(const Invocation&)>;

struct CommandSpec {
  std::string name;
  Route route;
  Body body;
};

class CommandTable {
 public:
  void add(std::string name, Route route, Body body);
  // Exact match: case counts, no prefix matches.
  const CommandSpec* find(std::string_view name) const;
  const std::vector<CommandSpec>& commands() const { return commands_; }

 private:
  // Looks names up without copying them; the index owns its keys, so a copied table
  // never points into another one.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  std::vector<CommandSpec> commands_;
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index_;
};

// The program's table: every subsystem registers its commands with their bodies.
CommandTable build_command_table();
void register_local_commands(CommandTable& table);
void register_ssh_commands(CommandTable& table);
void register_sftp_commands(CommandTable& table);  // remote files and transfers
void register_profile_commands(CommandTable& table);  // profiles, local zip and unzip
void register_ai_commands(CommandTable& table);

class Dispatcher {
 public:
  Dispatcher(std::shared_ptr<AppState> state, platform::Runtime& runtime);
  Dispatcher(std::shared_ptr<AppState> state, platform::Runtime& runtime, CommandTable table);

  // Takes the call; true when its name is a command of the table (the call is then
  // answered, now or by its task), false otherwise (the call is dropped unanswered and
  // the shell answers "Command NAME not found").
  bool dispatch_command(CommandCall call);

  const CommandTable& table() const { return table_; }

 private:
  std::shared_ptr<AppState> state_;
  platform::Runtime& runtime_;
  CommandTable table_;
};

// The shell's answer for a name no handler took.
std::string command_not_found(std::string_view name);

}  // namespace quorlex::main
