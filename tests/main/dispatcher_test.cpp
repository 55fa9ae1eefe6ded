/*
 * Tests the Dispatcher against a small injected command table, and checks the route of each
 * command in the default table. The fixture builds a Dispatcher from shared state, the shared
 * runtime and `test_table`, whose bodies count their runs in `body_runs`. `call` parses JSON args
 * and dispatches with `Answers::reply`, which stores results under a mutex. Sync answers arrive on
 * the calling thread and task answers on runtime threads, so tests read task results only after
 * `wait_for`.
 */
#include "main/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "main/app_state.hpp"
#include "ssh_client/connection.hpp"

namespace quorlex::main {
namespace {

using namespace std::chrono_literals;

class NullApp final : public platform::AppHandle {
 public:
  // Accepts every event and drops it; these tests check answers only.
  Result<void> emit(std::string_view, const json::Value&) override { return {}; }
};

// Collects the answers of calls, possibly from other threads.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Result<json::Value>> results;

  // Each answer is appended and wakes the waiters, so `results` holds answers in arrival order,
  // not call order.
  Reply reply() {
    return [this](Result<json::Value> r) {
      std::lock_guard lock(mutex);
      results.push_back(std::move(r));
      changed.notify_all();
    };
  }
  // Waits up to 5 s for at least `n` answers; returns false on timeout.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return results.size() >= n; });
  }
};

// The bodies capture `body_runs` by reference, so the counter must outlive the table. They
// increment it only after `TRY` has decoded "text" successfully.
CommandTable test_table(std::atomic<int>& body_runs) {
  CommandTable table;
  table.add("echo", Route::sync, [&body_runs](const Invocation& in) -> Result<json::Value> {
    auto text = TRY(decode_text_arg(in.arg("text")));
    ++body_runs;
    return json::Value(text);
  });
  table.add("echo_task", Route::task, [&body_runs](const Invocation& in) -> Result<json::Value> {
    auto text = TRY(decode_text_arg(in.arg("text")));
    ++body_runs;
    return json::Value(text);
  });
  // Throws instead of returning an error, to show the dispatcher turns an exception into a failed
  // answer.
  table.add("throws", Route::task, [](const Invocation&) -> Result<json::Value> { throw std::runtime_error("boom"); });
  // The args passed carry "state" and "app" keys, showing that these pointers come from the
  // dispatcher, not from the JSON.
  table.add("state_is_injected", Route::sync, [](const Invocation& in) -> Result<json::Value> {
    return json::Value(in.state != nullptr && in.app != nullptr);
  });
  return table;
}

struct DispatcherTest : ::testing::Test {
  // Declared before `dispatcher`, so it exists before the table that captures it is built.
  std::atomic<int> body_runs{0};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<platform::AppHandle> app = std::make_shared<NullApp>();
  Dispatcher dispatcher{state, platform::Runtime::shared(), test_table(body_runs)};
  Answers answers;

  // Dereferences the parse result, so `args` must be valid JSON. Returns whether the dispatcher
  // accepted the name.
  bool call(std::string name, std::string_view args) {
    return dispatcher.dispatch_command(CommandCall{std::move(name), *json::parse(args), app, answers.reply()});
  }
};

TEST_F(DispatcherTest, NamesMatchExactly) {
  // Case, a trailing space, a prefix, a suffix or a `plugin:` namespace each make a name unknown:
  // dispatch returns false and sends no answer.
  for (std::string name : {"Echo", "echo ", "ech", "echo_", "plugin:echo"}) EXPECT_FALSE(call(name, "{}")) << name;
  EXPECT_TRUE(answers.results.empty());
  EXPECT_EQ(command_not_found("Echo"), "Command Echo not found");
}

TEST_F(DispatcherTest, SyncCommandsAnswerOnTheCallingThread) {
  // No wait is needed: a sync command's answer is already stored when `call` returns.
  EXPECT_TRUE(call("echo", R"({"text":"hi"})"));
  ASSERT_EQ(answers.results.size(), 1u);
  EXPECT_EQ(answers.results[0]->as_string(), "hi");
  EXPECT_TRUE(call("state_is_injected", R"({"state":1,"app":2})"));
  EXPECT_TRUE(answers.results[1]->as_bool());
}

TEST_F(DispatcherTest, DecodingFailuresAreAnsweredWithoutRunningTheBody) {
  EXPECT_TRUE(call("echo", "{}"));
  EXPECT_TRUE(call("echo_task", R"({"text":1})"));
  // Task answers come from other threads, hence the wait. Both decode errors are reported while
  // `body_runs` stays 0.
  ASSERT_TRUE(answers.wait_for(2));
  EXPECT_EQ(answers.results[0].error(), "invalid args `text` for command `echo`: command echo missing required key text");
  EXPECT_EQ(answers.results[1].error(),
            "invalid args `text` for command `echo_task`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(body_runs, 0);
}

TEST_F(DispatcherTest, EveryTaskIsAnsweredOnceEvenWhenItsBodyThrows) {
  EXPECT_TRUE(call("throws", "{}"));
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(call("echo_task", R"({"text":"t"})"));
  ASSERT_TRUE(answers.wait_for(21));
  // Waiting for the runtime to go idle after 21 answers rules out a late extra one, so exactly 21
  // shows that each task was answered once.
  platform::Runtime::shared().wait_idle();
  EXPECT_EQ(answers.results.size(), 21u);
  int failures = 0;
  for (auto& r : answers.results)
    if (!r) {
      ++failures;
      EXPECT_EQ(r.error(), "Command throws failed: boom");
    }
  EXPECT_EQ(failures, 1);
}

TEST(CommandTable, EveryCommandTakesItsRoute) {
  using enum Route;
  const std::map<std::string_view, Route> routes = {
      {"start_ssh_session", task},       {"connect_to_profile", task},    {"close_ssh_session", sync},
      {"send_ssh_input", sync},          {"resize_terminal", sync},       {"exec_ssh_command", task},
      {"get_remote_user_info", task},    {"upgrade_remote_access", task}, {"sftp_get_permissions", task},
      {"sftp_list", task},               {"sftp_read", task},             {"sftp_write", task},
      {"sftp_write_sudo", task},         {"sftp_create_file", task},      {"sftp_create_dir", task},
      {"sftp_rename", task},             {"sftp_delete", task},           {"sftp_delete_sudo", task},
      {"sftp_upload", task},             {"sftp_upload_sudo", task},      {"sftp_download", task},
      {"sftp_zip", task},                {"sftp_unzip", task},            {"check_path_exists", task},
      {"load_profiles", sync},           {"save_profile", sync},          {"delete_profile", sync},
      {"load_snippets", sync},           {"save_snippets", sync},         {"local_list_files", sync},
      {"local_read_file", sync},         {"local_write_file", sync},      {"local_create_dir", sync},
      {"local_create_file", sync},       {"local_delete", sync},          {"local_rename", sync},
      {"local_zip", task},               {"local_unzip", task},           {"get_local_stats", task},
      {"load_ai_config", sync},          {"save_ai_config", sync},        {"query_ai_chat", task},
      {"stream_ai_chat", task},          {"test_ai_connection", task},
  };
  // Guards the expected list itself against a dropped or duplicated entry.
  ASSERT_EQ(routes.size(), 44u);
  // Commands of later issues join the table with their bodies; each that stands has its route.
  auto table = build_command_table();
  // Each built command must be in the list with the same route, and `find` must return that very
  // spec, not a copy.
  for (const auto& spec : table.commands()) {
    auto it = routes.find(spec.name);
    ASSERT_NE(it, routes.end()) << spec.name;
    EXPECT_EQ(spec.route, it->second) << spec.name;
    EXPECT_EQ(table.find(spec.name), &spec);
  }
  // A copy finds its own commands, not the original's.
  auto copy = table;
  // After the original is replaced, the copy must still find its own entry, so its lookup does not
  // depend on the original's storage.
  table = CommandTable{};
  ASSERT_NE(copy.find("local_zip"), nullptr);
  EXPECT_EQ(copy.find("local_zip")->name, "local_zip");
}

}  // namespace
}  // namespace quorlex::main
