// The remote file and transfer commands against the real test host: in process through
// the dispatcher, and through the headless quorlex-ipc.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <future>
#include <sstream>

#include "main/app_state.hpp"
#include "main/dispatcher.hpp"
#include "support/ipc_process.hpp"
#include "support/remote_work_dir.hpp"
#include "support/silent_host.hpp"
#include "support/ssh_host.hpp"

namespace quorlex::main {
namespace {

using namespace std::chrono_literals;
using testing::RecordingApp;
using testing::RemoteWorkDir;
using testing::SshTestHost;
using testing::TempDir;
using testing::file_text;

// Runs commands in process through a Dispatcher. RecordingApp collects the events the commands
// emit.
class SftpCommands : public ::testing::Test {
 protected:
  // The callback holds the promise through a shared_ptr so that it stays valid wherever the
  // callback runs. The test waits up to 120 s for the answer.
  Result<json::Value> call(const std::string& name, const json::Value& args) {
    auto answer = std::make_shared<std::promise<Result<json::Value>>>();
    auto future = answer->get_future();
    EXPECT_TRUE(dispatcher.dispatch_command(
        CommandCall{name, args, app, [answer](Result<json::Value> r) { answer->set_value(std::move(r)); }}));
    EXPECT_EQ(future.wait_for(120s), std::future_status::ready) << name;
    return future.get();
  }
  // Opens a password session on the test host; privateKey is sent as null.
  void start(const std::string& id) {
    auto started = call("start_ssh_session", json::Value::object({{"sessionId", id},
                                                                  {"ip", env.host},
                                                                  {"user", env.user},
                                                                  {"password", env.password},
                                                                  {"privateKey", nullptr}}));
    ASSERT_TRUE(started) << started.error();
  }
  // A command's arguments: "sessionId" `id` and `more`.
  static json::Value on(const std::string& id, std::initializer_list<std::pair<std::string_view, json::Value>> more) {
    json::Value value = json::Value::object({{"sessionId", id}});
    for (const auto& [k, v] : more) value.set(std::string(k), v);
    return value;
  }
  // A fresh folder on the host through the session's exec connection, removed at the end.
  std::string remote_work(const std::string& id) {
    EXPECT_TRUE(remote.make([this, id](const std::string& line) -> Result<std::string> {
      auto out = call("exec_ssh_command", json::Value::object({{"sessionId", id}, {"command", line}}));
      if (!out) return fail(out.error());
      return out->as_string();
    }));
    return remote.path();
  }
  // Starts an upload of 64 MiB on the session; its answer comes with the time it came.
  std::future<std::pair<Result<json::Value>, std::chrono::steady_clock::time_point>> upload_64_mib(
      const std::string& id, const std::string& work) {
    // 64 << 20 is 67108864 bytes of 'q'.
    const std::string big = (dir / "big").string();
    std::ofstream(big) << std::string(64 << 20, 'q');
    return std::async(std::launch::async, [this, id, big, work] {
      auto r = call("sftp_upload", json::Value::object({{"sessionId", id}, {"localPath", big}, {"remotePath", work + "/big"}}));
      return std::pair{std::move(r), std::chrono::steady_clock::now()};
    });
  }
  // Polls every 1 ms for the first transfer-progress event and gives up after 60 s.
  bool wait_for_transfer_event() {
    for (auto until = std::chrono::steady_clock::now() + 60s; transfer_events() == 0;) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  std::size_t transfer_events() {
    std::size_t n = 0;
    for (const auto& e : app->events()) n += e.name == "transfer-progress";
    return n;
  }

  SshTestHost env;
  // dir is declared before app because app is built from dir.path(), and members are initialized
  // in declaration order.
  TempDir dir;
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>(dir.path());
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  Dispatcher dispatcher{state, platform::Runtime::shared()};
  RemoteWorkDir remote;
};

TEST_F(SftpCommands, LookupsAndArgumentsFailBeforeAnyStep) {
  // "empty" gets a slot with no connection, which gives "No active exec session"; the unknown
  // "nobody" gives "No exec session found".
  get_or_create_exec_slot(*state, "empty");
  const std::string local = (dir / "here").string();
  std::ofstream(local) << "x";
  struct Case {
    const char* command;
    json::Value args;
    std::string error;
  } cases[] = {
      {"sftp_list", json::Value::object({{"sessionId", "nobody"}, {"path", "/"}}), "No exec session found"},
      {"sftp_read", json::Value::object({{"sessionId", "empty"}, {"path", "/"}}), "No active exec session"},
      {"sftp_upload", json::Value::object({{"sessionId", "nobody"}, {"localPath", local}, {"remotePath", "/tmp/x"}}),
       "No exec session found"},
      {"sftp_upload_sudo", json::Value::object({{"sessionId", "empty"}, {"localPath", local}, {"remotePath", "/x"}}),
       "No active exec session"},
      {"sftp_download", json::Value::object({{"sessionId", "empty"}, {"remotePath", "/etc/hostname"}, {"localPath", local}}),
       "No active exec session"},
      {"sftp_write", json::Value::object({{"sessionId", "nobody"}, {"path", "/x"}, {"content", json::Array{1, 256}}}),
       "invalid args `content` for command `sftp_write`: invalid value: integer `256`, expected u8"},
      {"sftp_delete", json::Value::object({{"sessionId", "empty"}, {"path", "/x"}}),
       "invalid args `isDir` for command `sftp_delete`: command sftp_delete missing required key isDir"},
      {"sftp_download", json::Value::object({{"sessionId", "empty"}, {"localPath", local}}),
       "invalid args `remotePath` for command `sftp_download`: command sftp_download missing required key remotePath"},
  };
  // None of these failures emits a transfer event or touches the local file. The sftp_write case
  // fails on its content before the unknown session is looked up.
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args).error(), c.error) << c.command;
  EXPECT_EQ(transfer_events(), 0u);
  EXPECT_EQ(file_text(local), "x");

  // check_path_exists answers false instead of failing in all of these cases: a missing path, a
  // path with a NUL byte, a mode other than exactly "local" or "sftp", and an unknown or
  // unconnected session.
  struct Exists {
    json::Value args;
    bool answer;
  } exists[] = {
      {json::Value::object({{"mode", "local"}, {"path", local}}), true},
      {json::Value::object({{"sessionId", nullptr}, {"mode", "local"}, {"path", local + "/none"}}), false},
      {json::Value::object({{"mode", "local"}, {"path", std::string("/\0", 2)}}), false},
      {json::Value::object({{"mode", "Local"}, {"path", local}}), false},
      {json::Value::object({{"mode", ""}, {"path", "/"}}), false},
      {json::Value::object({{"sessionId", "nobody"}, {"mode", "sftp"}, {"path", "/"}}), false},
      {json::Value::object({{"sessionId", "empty"}, {"mode", "sftp"}, {"path", "/"}}), false},
  };
  for (const auto& e : exists) EXPECT_EQ(*call("check_path_exists", e.args), json::Value(e.answer)) << json::write(e.args);
  // A sessionId that is not a string is an argument error, while null is accepted in the local
  // case above.
  EXPECT_EQ(call("check_path_exists", json::Value::object({{"sessionId", 5}, {"mode", "local"}, {"path", "/"}})).error(),
            "invalid args `sessionId` for command `check_path_exists`: invalid type: integer `5`, expected a string");
}

TEST_F(SftpCommands, FileCommandsAnswerInTheirForms) {
  QUORLEX_REQUIRE_TEST_HOSTS();
  start("main-session");
  const std::string work = remote_work("main-session");
  auto args = [](std::initializer_list<std::pair<std::string_view, json::Value>> more) {
    return on("main-session", more);
  };
  // Writes answer null, and reads return byte arrays: "abc" reads back as [97,98,99].
  EXPECT_EQ(*call("sftp_write", args({{"path", work + "/abc"}, {"content", json::Bytes{97, 98, 99}}})), json::Value{});
  EXPECT_EQ(json::write(*call("sftp_read", args({{"path", work + "/abc"}}))), "[97,98,99]");
  EXPECT_EQ(*call("sftp_create_dir", args({{"path", work + "/d"}})), json::Value{});
  EXPECT_EQ(*call("sftp_create_file", args({{"path", work + "/d/e"}})), json::Value{});
  EXPECT_EQ(json::write(*call("sftp_read", args({{"path", work + "/d/e"}}))), "[]");
  // Creating a file that already exists fails with the SFTP failure code 4.
  EXPECT_EQ(call("sftp_create_file", args({{"path", work + "/abc"}})).error(), "[SFTP(4)] failure");
  // The remote folder is also visible on this machine. A folder's size depends on the filesystem,
  // so it is read at run time.
  struct stat folder {};
  ASSERT_EQ(::stat((work + "/d").c_str(), &folder), 0);
  const auto folder_size = std::to_string(folder.st_size);
  // The trailing slash in the request does not double up in the returned paths.
  EXPECT_EQ(json::write(*call("sftp_list", args({{"path", work + "/"}}))),
            R"([{"name":"d","path":")" + work + R"(/d","is_dir":true,"size":)" + folder_size + R"(},{"name":"abc","path":")" +
                work + R"(/abc","is_dir":false,"size":3}])");
  EXPECT_EQ(*call("sftp_rename", args({{"oldPath", work + "/abc"}, {"newPath", work + "/d/abc"}})), json::Value{});
  EXPECT_EQ(*call("check_path_exists", args({{"mode", "sftp"}, {"path", work + "/d/abc"}})), json::Value(true));
  // Deleting a folder with isDir false fails in the unlink step.
  EXPECT_EQ(call("sftp_delete", args({{"path", work + "/d"}, {"isDir", false}})).error(),
            "Unlink failed: [SFTP(4)] failure");
  // With isDir true the whole work folder is removed, including the non-empty d.
  EXPECT_EQ(*call("sftp_delete", args({{"path", work}, {"isDir", true}})), json::Value{});
  EXPECT_EQ(*call("check_path_exists", args({{"mode", "sftp"}, {"path", work}})), json::Value(false));
  // The test user's sudo needs a password, so the sudo write fails and creates nothing.
  EXPECT_EQ(call("sftp_write_sudo", args({{"path", "/etc/quorlex-x"}, {"content", json::Bytes{1}}})).error(),
            "sudo: a password is required");
  EXPECT_FALSE(std::filesystem::exists("/etc/quorlex-x"));
}

TEST_F(SftpCommands, ATransferHoldsItsSessionOnly) {
  QUORLEX_REQUIRE_TEST_HOSTS();
  // Two sessions: the upload holds a, and b stays free for a listing.
  start("a");
  start("b");
  const std::string work = remote_work("a");
  auto upload = upload_64_mib("a", work);
  // Listings start only once the upload is underway.
  ASSERT_TRUE(wait_for_transfer_event()) << "the upload sent no event";
  auto list = [&](const char* id) {
    return std::async(std::launch::async, [&, id] {
      auto r = call("sftp_list", json::Value::object({{"sessionId", id}, {"path", "/"}}));
      return std::pair{std::move(r), std::chrono::steady_clock::now()};
    });
  };
  auto same = list("a");
  auto other = list("b");
  auto [uploaded, uploaded_at] = upload.get();
  auto [same_list, same_at] = same.get();
  auto [other_list, other_at] = other.get();
  ASSERT_TRUE(uploaded) << uploaded.error();
  ASSERT_TRUE(same_list && other_list);
  // b's listing must answer before the upload finishes, and a's only after it.
  EXPECT_LT(other_at, uploaded_at) << "another session waited for the transfer";
  EXPECT_GT(same_at, uploaded_at) << "the same session did not wait for the transfer";
  // 64u << 20 is the exact size that was sent.
  EXPECT_EQ(std::filesystem::file_size(work + "/big"), 64u << 20);
  // Every event of the transfer came before its reply.
  for (const auto& e : app->events()) EXPECT_LT(e.at, uploaded_at);
}

TEST_F(SftpCommands, ClosingTheSessionMidTransferAnswersAtOnceAndTheTransferEnds) {
  QUORLEX_REQUIRE_TEST_HOSTS();
  start("a");
  const std::string work = remote_work("a");
  auto upload = upload_64_mib("a", work);
  ASSERT_TRUE(wait_for_transfer_event()) << "the upload sent no event";
  // The close answers while the upload is still running, and the session's lookup is gone at once.
  EXPECT_EQ(*call("close_ssh_session", json::Value::object({{"sessionId", "a"}})), json::Value{});
  const auto closed_at = std::chrono::steady_clock::now();
  EXPECT_EQ(call("sftp_list", json::Value::object({{"sessionId", "a"}, {"path", "/"}})).error(), "No exec session found");
  auto [uploaded, uploaded_at] = upload.get();
  EXPECT_LT(closed_at, uploaded_at) << "the close waited for the transfer";
  // The transfer ends one way or the other; a failure has its error event.
  if (!uploaded) {
    EXPECT_NE(json::write(app->events().back().payload).find(R"("status":"error")"), std::string::npos);
  }
  // Removed through the local path, because the session that could delete it is closed.
  std::filesystem::remove_all(work);
}

// The exec connection of an id goes through a link that falls silent part-way through the
// listing of a big folder: the listing answers with the time-out within 40 s of the silence,
// the call that waited behind it answers right after, and so does every later call on the
// id, at once and with the same text, until the session is started again.
TEST_F(SftpCommands, ASilentHostFailsItsIdAtOnceUntilTheSessionStartsAgain) {
  QUORLEX_REQUIRE_TEST_HOSTS();
  start("silent");
  const std::string work = remote_work("silent");
  auto silent = [](std::initializer_list<std::pair<std::string_view, json::Value>> more) {
    return on("silent", more);
  };
  // Creates 20000 empty files with zero-padded names, so the listing is big enough to be cut
  // part-way through.
  ASSERT_TRUE(call("exec_ssh_command", silent({{"command", "mkdir " + work + "/big && cd " + work +
                                                           "/big && seq -w 20000 | xargs touch"}})));
  auto relayed = testing::connect_through_link(env, env.user, dir.path() / "kh-silent");
  ASSERT_TRUE(relayed) << relayed.error();
  testing::CutLink& link = *relayed->link;
  {
    auto slot = *find_exec_slot(*state, "silent");
    std::lock_guard lock(slot->mutex);
    slot->connection = std::move(relayed->client);
  }
  using Answer = std::pair<Result<json::Value>, std::chrono::steady_clock::time_point>;
  auto answer = [&](std::string name, json::Value args) {
    return std::async(std::launch::async, [&, name, args] {
      auto r = call(name, args);
      return Answer{std::move(r), std::chrono::steady_clock::now()};
    });
  };
  // freeze_after arms the link; the loop then waits up to 60 s for it to report frozen while the
  // listing runs.
  link.freeze_after(4000);
  auto listing = answer("sftp_list", silent({{"path", work + "/big"}}));
  for (auto until = std::chrono::steady_clock::now() + 60s; !link.frozen() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(link.frozen());
  // Started after the freeze, this call queues behind the listing on the same slot.
  auto behind = answer("exec_ssh_command", silent({{"command", "echo behind"}}));
  auto [listed, listed_at] = listing.get();
  auto [ran, ran_at] = behind.get();
  const std::string timed_out = "[Session(-9)] Timed out waiting on socket";
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), timed_out);
  // The listing times out within 40 s of the freeze, and the queued call fails less than 1 s after
  // that.
  EXPECT_LT(listed_at - link.frozen_at(), 40s);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), timed_out);
  EXPECT_LT(ran_at - listed_at, 1s);

  const std::string local = (dir / "got").string();
  struct Later {
    const char* command;
    json::Value args;
  } later[] = {
      {"sftp_read", silent({{"path", work + "/big/00001"}})},
      {"sftp_download", silent({{"remotePath", work + "/big/00001"}, {"localPath", local}})},
      {"sftp_zip", silent({{"src", work + "/big"}, {"dest", work + "/big.zip"}})},
  };
  for (const auto& l : later) {
    auto later_call = [&]() -> Result<void> {
      if (auto answered = call(l.command, l.args); !answered) return fail(answered.error());
      return {};
    };
    // Each later command must fail immediately with the same time-out text.
    testing::expect_fails_at_once(later_call, timed_out, l.command);
  }
  // The path check answers false instead of failing, and the failed download created no local
  // file.
  EXPECT_EQ(*call("check_path_exists", silent({{"mode", "sftp"}, {"path", work}})), json::Value(false));
  EXPECT_FALSE(std::filesystem::exists(local));

  // Starting the session again replaces the failed connection, and the full listing of 20000
  // entries succeeds.
  start("silent");
  auto listed_again = call("sftp_list", silent({{"path", work + "/big"}}));
  ASSERT_TRUE(listed_again) << listed_again.error();
  EXPECT_EQ(listed_again->as_array().size(), 20000u);
}

TEST(SftpCommandsIpc, A96MiBRoundTripArrivesWhole) {
  QUORLEX_REQUIRE_TEST_HOSTS();
  SshTestHost env;
  TempDir dir;
  testing::IpcProcess ipc({"XDG_DATA_HOME=" + dir.path().string()});
  // key_session_args opens the session under the id "main-session", which the calls below use.
  auto started = ipc.call("start_ssh_session", testing::key_session_args(env));
  ASSERT_TRUE(started.find("ok")) << json::write(started);
  RemoteWorkDir remote;
  ASSERT_TRUE(remote.make([&ipc](const std::string& line) -> Result<std::string> {
    auto out = ipc.call("exec_ssh_command", json::Value::object({{"sessionId", "main-session"}, {"command", line}}));
    if (!out.find("ok")) return fail(json::write(out));
    return out.find("ok")->as_string();
  }));
  const std::string& work = remote.path();

  // 96 << 20 is 100663296 bytes, a multiple of 8, so every 8-byte memcpy stays in bounds.
  const std::size_t size = 96u << 20;
  std::string bytes(size, '\0');
  std::uint64_t state = 88172645463325252ull;
  for (std::size_t i = 0; i < size; i += 8) {
    // A xorshift step fills the file with varied bytes, so a lost, repeated or swapped chunk shows
    // up as a difference.
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    std::memcpy(bytes.data() + i, &state, 8);
  }
  std::ofstream(dir / "data.bin", std::ios::binary) << bytes;
  auto up = ipc.call("sftp_upload", json::Value::object({{"sessionId", "main-session"},
                                                         {"localPath", (dir / "data.bin").string()},
                                                         {"remotePath", work + "/data.bin"}}));
  EXPECT_EQ(json::write(up), R"({"id":3,"ok":null})");
  auto down = ipc.call("sftp_download", json::Value::object({{"sessionId", "main-session"},
                                                             {"remotePath", work + "/data.bin"},
                                                             {"localPath", (dir / "back.bin").string()}}));
  EXPECT_EQ(json::write(down), R"({"id":4,"ok":null})");
  // The downloaded copy must match the generated bytes exactly.
  EXPECT_TRUE(file_text(dir / "back.bin") == bytes) << "the copy differs";

  // 1536 chunk events and one "finished" each way, all before their replies.
  std::vector<json::Value> events;
  for (const auto& e : ipc.events)
    if (e.find("event")->as_string() == "transfer-progress") events.push_back(e);
  // 1536 chunk events for 96 MiB means one per 64 KiB, plus one finished event, for each
  // direction.
  ASSERT_EQ(events.size(), 2u * 1537u);
  // Index 1535 is the last upload chunk event: full size, progress 1.0 and status still
  // "uploading". Index 1536 is the upload's finished event.
  EXPECT_EQ(json::write(events[1535]),
            R"j({"event":"transfer-progress","payload":{"details":"Uploading data.bin (96.0MB/96.0MB)","filename":"data.bin","progress":1.0,"root_name":"data.bin","status":"uploading"}})j");
  // The last event is the download's finished event.
  EXPECT_EQ(json::write(events.back()),
            R"({"event":"transfer-progress","payload":{"details":"Downloaded data.bin","filename":"data.bin","progress":1.0,"root_name":"data.bin","status":"finished"}})");
  // The remote folder is removed while the session is still open, before the process exits.
  remote.remove();
  EXPECT_EQ(ipc.finish(), 0);
}

}  // namespace
}  // namespace quorlex::main
