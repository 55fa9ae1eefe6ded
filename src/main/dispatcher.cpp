#include "main/dispatcher.hpp"

#include <exception>

namespace quorlex::main {

void CommandTable::add(std::string name, Route route, Body body) {
  index_.emplace(name, commands_.size());
  commands_.push_back(CommandSpec{std::move(name), route, std::move(body)});
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &commands_[it->second];
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

namespace {
// Hands the one answer of a call to its reply channel.
void reply_to_call(const Reply& reply, Result<json::Value> answer) {
  try {
    reply(std::move(answer));
  } catch (...) {
    // The page went away; nothing is left to answer.
  }
}

// A command boundary: whatever the body does, the call gets exactly one answer.
Result<json::Value> run_body(const CommandSpec& spec, const Invocation& invocation) {
  try {
    return spec.body(invocation);
  } catch (const std::exception& e) {
    return fail("Command " + spec.name + " failed: " + e.what());
  } catch (...) {
    return fail("Command " + spec.name + " failed");
  }
}
}  // namespace

Dispatcher::Dispatcher(std::shared_ptr<AppState> state, platform::Runtime& runtime)
    : Dispatcher(std::move(state), runtime, build_command_table()) {}

Dispatcher::Dispatcher(std::shared_ptr<AppState> state, platform::Runtime& runtime, CommandTable table)
    : state_(std::move(state)), runtime_(runtime), table_(std::move(table)) {}

bool Dispatcher::dispatch_command(CommandCall call) {
  const CommandSpec* spec = table_.find(call.name);
  if (!spec) return false;
  if (spec->route != Route::task) {
    Invocation invocation{spec->name, call.args, call.app, state_};
    reply_to_call(call.reply, run_body(*spec, invocation));
    return true;
  }
  Reply reply = call.reply;  // answers the call if no worker takes it
  auto spawned = runtime_.spawn([spec, state = state_, call = std::move(call)]() mutable {
    Invocation invocation{spec->name, call.args, call.app, state};
    reply_to_call(call.reply, run_body(*spec, invocation));
  });
  if (!spawned) reply_to_call(reply, fail("Command " + spec->name + " failed: " + spawned.error()));
  return true;
}

}  // namespace quorlex::main
