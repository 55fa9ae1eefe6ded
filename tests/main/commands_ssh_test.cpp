// The session commands against the real test host: in process through the dispatcher,
// and through the headless quorlex-ipc.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "main/app_state.hpp"
#include "main/dispatcher.hpp"
#include "ssh_client/connection.hpp"
#include "ssh_client/known_hosts.hpp"
#include "support/ipc_process.hpp"
#include "support/ssh_host.hpp"
#include "profile_manager/profiles.hpp"

namespace quorlex::main {
namespace {

using namespace std::chrono_literals;
using testing::RecordingApp;
using testing::SshTestHost;
using testing::TempDir;

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// A TCP relay on 127.0.0.5:22 to the test host that passes every other connection on
// and closes the rest at once: a session start through it gets its shell connection
// and loses its exec connection in the handshake.
class AlternateRelay {
 public:
  // Binds the listener to `host` port 22, then reuses the same struct for the target: only
  // `sin_addr` is overwritten, so `target_` keeps AF_INET and port 22. The acceptor thread starts
  // only when both bind and listen succeed. When `bound` is false there is nothing to join, but
  // the destructor still closes `listener_`.
  AlternateRelay(const std::string& target) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(22);
    inet_pton(AF_INET, host, &address.sin_addr);
    bound = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listener_, 8) == 0;
    inet_pton(AF_INET, target.c_str(), &address.sin_addr);
    target_ = address;
    if (bound) acceptor_ = std::thread([this] { accept_loop(); });
  }
  // Shutdown order matters. `stop_` makes the accept loop and every pipe leave within one 50 ms
  // poll timeout. The acceptor is joined before `pipes_` is walked, so no thread is appended while
  // the vector is iterated. The listener is closed last, once no thread can still use it.
  ~AlternateRelay() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : pipes_) t.join();
    ::close(listener_);
  }
  static constexpr const char* host = "127.0.0.5";
  // Set by the constructor from bind and listen; tests assert it before routing any start through
  // the relay.
  bool bound = false;

 private:
  // The 50 ms poll timeout lets the loop see `stop_` even when no client connects. `n` counts
  // accepted sockets only, because failed accepts `continue` before it advances. Sockets with n =
  // 0, 2, 4… are piped and those with n = 1, 3… are closed unread. A start's first connection
  // therefore reaches the host and its second is dropped.
  void accept_loop() {
    for (int n = 0; !stop_; ) {
      pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (n++ % 2 == 1) {
        ::close(client);
        continue;
      }
      // When the target cannot be reached, both sockets are closed, so the client sees the same
      // immediate close as a dropped connection.
      int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(server, reinterpret_cast<const sockaddr*>(&target_), sizeof target_) != 0) {
        ::close(server);
        ::close(client);
        continue;
      }
      // Each piped pair gets its own thread, which owns and later closes both descriptors; these
      // threads are only joined in the destructor.
      pipes_.emplace_back([this, client, server] { pipe(client, server); });
    }
  }
  // Copies bytes both ways until a read returns 0 or -1, or a write is short. Any set `revents`,
  // including hangup or error, leads to a read, so a closed peer ends the pipe. The inner loop
  // stops at the first failure, and closing both ends then drops the connection for both peers.
  void pipe(int a, int b) {
    char buffer[16384];
    pollfd ends[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    while (!stop_) {
      if (poll(ends, 2, 50) <= 0) continue;
      bool open = true;
      for (int i = 0; i < 2 && open; ++i) {
        if (!ends[i].revents) continue;
        ssize_t n = ::read(ends[i].fd, buffer, sizeof buffer);
        open = n > 0 && ::write(ends[1 - i].fd, buffer, static_cast<std::size_t>(n)) == n;
      }
      if (!open) break;
    }
    ::close(a);
    ::close(b);
  }
  // Stays -1 only if `socket` failed; closed once in the destructor.
  int listener_ = -1;
  sockaddr_in target_{};
  // Read by the acceptor and every pipe thread, written only by the destructor.
  std::atomic<bool> stop_ = false;
  std::thread acceptor_;
  // Appended only by the acceptor thread, read only after that thread is joined.
  std::vector<std::thread> pipes_;
};

// Every test gets a fresh temp dir, a recording app rooted there, an empty AppState and a
// Dispatcher built with its default command table. Known hosts and profiles written during a test
// therefore land under `dir` and vanish with it.
class SshCommands : public ::testing::Test {
 protected:
  void SetUp() override { QUORLEX_REQUIRE_TEST_HOSTS(); }

  // Calls a command and waits for its one answer, at most `limit`.
  Result<json::Value> call(const std::string& name, const json::Value& args, std::chrono::seconds limit = 60s) {
    // The promise lives in a shared_ptr so the reply callback may outlive this frame: after a
    // timeout returns, a late answer still sets a live promise. If `dispatch_command` returns
    // false, no answer ever comes and the call only fails after `limit`.
    auto answer = std::make_shared<std::promise<Result<json::Value>>>();
    auto future = answer->get_future();
    EXPECT_TRUE(dispatcher.dispatch_command(
        CommandCall{name, args, app, [answer](Result<json::Value> r) { answer->set_value(std::move(r)); }}));
    if (future.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not answer within " << limit.count() << " s";
      return fail(name + " did not answer");
    }
    return future.get();
  }
  // Runs `call` on its own thread so several commands are in flight at once. The returned future
  // blocks in its destructor until that call has finished.
  std::future<Result<json::Value>> call_async(const std::string& name, const json::Value& args) {
    return std::async(std::launch::async, [this, name, args] { return call(name, args); });
  }
  // An empty `host` means the main test host. Login is by password, with `privateKey` sent as
  // null.
  Result<json::Value> start(const std::string& id, const std::string& host = "") {
    return call("start_ssh_session", json::Value::object({{"sessionId", id},
                                                          {"ip", host.empty() ? env.host : host},
                                                          {"user", env.user},
                                                          {"password", env.password},
                                                          {"privateKey", nullptr}}));
  }
  Result<json::Value> exec(const std::string& id, const std::string& command) {
    return call("exec_ssh_command", json::Value::object({{"sessionId", id}, {"command", command}}));
  }
  Result<json::Value> input(const std::string& id, const std::string& text) {
    return call("send_ssh_input", json::Value::object({{"sessionId", id}, {"input", text}}));
  }
  Result<json::Value> close(const std::string& id) {
    return call("close_ssh_session", json::Value::object({{"sessionId", id}}));
  }

  SshTestHost env;
  TempDir dir;
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>(dir.path());
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  Dispatcher dispatcher{state, platform::Runtime::shared()};
};

TEST_F(SshCommands, StartDriveAndCloseASession) {
  auto fingerprint = start("main-session");
  ASSERT_TRUE(fingerprint) << fingerprint.error();
  // A successful start answers with the host key fingerprint, and the first start writes the known
  // hosts file under the temp dir.
  EXPECT_TRUE(fingerprint->as_string().starts_with("00:00:00:"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / ssh_client::known_hosts_file_name));

  // Only stdout comes back: the stderr line and exit status 4 neither appear nor make the call
  // fail.
  EXPECT_EQ(exec("main-session", "echo hi; echo err >&2; exit 4")->as_string(), "hi\n");
  auto info = call("get_remote_user_info", json::Value::object({{"sessionId", "main-session"}}));
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->as_string().starts_with(env.user + "\nuid=")) << info->as_string();

  // The arithmetic keeps the echoed command line free of "OUT-42"; only the shell's own output can
  // contain it.
  EXPECT_TRUE(input("main-session", "echo OUT-$((40+2))\n"));
  EXPECT_TRUE(app->wait_for_output("main-session", "OUT-42"));
  // An empty input and a 0×0 resize are both accepted.
  EXPECT_TRUE(input("main-session", ""));
  EXPECT_TRUE(call("resize_terminal", json::Value::object({{"sessionId", "main-session"}, {"cols", 0}, {"rows", 0}})));

  // An endless loop keeps output flowing, so the quiet period after the close shows the reader
  // stopped rather than that the shell went idle.
  ASSERT_TRUE(input("main-session", "while :; do echo tick; sleep 0.01; done\n"));
  EXPECT_TRUE(app->wait_for_output("main-session", "tick\r\ntick"));
  EXPECT_EQ(*close("main-session"), json::Value{});
  // The first 50 ms lets events already in flight land before counting; the next 300 ms must add
  // none.
  std::this_thread::sleep_for(50ms);
  auto events = app->events().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(app->events().size(), events) << "output after the close";

  // After a close, the shell and exec lookups fail with their own messages, while closing the gone
  // id again still answers null.
  EXPECT_EQ(input("main-session", "x").error(), "No session found");
  EXPECT_EQ(exec("main-session", "true").error(), "No exec session found");
  EXPECT_EQ(*close("main-session"), json::Value{});

  // Reconnecting on the same id: one new reader, nothing from the old session.
  ASSERT_TRUE(start("main-session"));
  ASSERT_TRUE(input("main-session", "echo AGAIN-$((5+5)); echo END-$((1+2))\n"));
  ASSERT_TRUE(app->wait_for_output("main-session", "END-3"));
  // Exactly one copy means exactly one reader, and the closed session's reader added nothing.
  EXPECT_EQ(count(app->output("main-session"), "AGAIN-10"), 1u);
  close("main-session");
}

// The missing-session error wins over the bad "bad" action, so the lookup happens before the
// action is checked. Empty slots make an id known but unconnected, which turns the errors into "No
// active …". Resizing an unknown id answers null instead of failing. A missing `isDir` is reported
// even for the empty slot, because argument decoding comes first.
TEST_F(SshCommands, LookupFailuresComeBeforeTheOperation) {
  EXPECT_EQ(exec("nobody", "true").error(), "No exec session found");
  EXPECT_EQ(call("upgrade_remote_access",
                 json::Value::object({{"sessionId", "nobody"}, {"path", "/x"}, {"action", "bad"}}))
                .error(),
            "No exec session found");
  get_or_create_exec_slot(*state, "empty");
  get_or_create_shell_slot(*state, "empty");
  EXPECT_EQ(call("sftp_get_permissions", json::Value::object({{"sessionId", "empty"}, {"path", "/"}})).error(),
            "No active exec session");
  EXPECT_EQ(input("empty", "x").error(), "No active SSH session");
  EXPECT_EQ(input("nobody", "x").error(), "No session found");
  EXPECT_EQ(*call("resize_terminal", json::Value::object({{"sessionId", "nobody"}, {"cols", 1}, {"rows", 1}})),
            json::Value{});
  EXPECT_EQ(call("sftp_delete_sudo", json::Value::object({{"sessionId", "empty"}, {"path", "/x"}})).error(),
            "invalid args `isDir` for command `sftp_delete_sudo`: command sftp_delete_sudo missing required key isDir");
}

TEST_F(SshCommands, OperationsOnOneIdRunInTurnOnTwoIdsAtOnce) {
  ASSERT_TRUE(start("a"));
  ASSERT_TRUE(start("b"));
  // Prints nanosecond start and end stamps about 0.7 s apart, taken on the one host's clock, so
  // the stamps of different calls compare.
  const std::string timed = "date +%s%N; sleep 0.7; date +%s%N";
  auto span = [](const Result<json::Value>& r) {
    std::istringstream lines(r->as_string());
    long long from = 0, to = 0;
    lines >> from >> to;
    return std::pair{from, to};
  };
  auto a1 = call_async("exec_ssh_command", json::Value::object({{"sessionId", "a"}, {"command", timed}}));
  auto a2 = call_async("exec_ssh_command", json::Value::object({{"sessionId", "a"}, {"command", timed}}));
  auto b1 = call_async("exec_ssh_command", json::Value::object({{"sessionId", "b"}, {"command", timed}}));
  auto ra1 = a1.get(), ra2 = a2.get(), rb1 = b1.get();
  ASSERT_TRUE(ra1 && ra2 && rb1);
  auto [a1_from, a1_to] = span(ra1);
  auto [a2_from, a2_to] = span(ra2);
  auto [b_from, b_to] = span(rb1);
  // Commands on one id must not overlap: one must end before the other starts.
  EXPECT_TRUE(a1_to <= a2_from || a2_to <= a1_from) << "one id's commands overlapped";
  // `a_first` is whichever of a's two runs started earlier. For example a1 100..800, a2 800..1500
  // and b 110..810 pass, because 110 < 800 and 100 < 810.
  auto a_first_from = std::min(a1_from, a2_from), a_first_to = a1_from < a2_from ? a1_to : a2_to;
  EXPECT_TRUE(b_from < a_first_to && a_first_from < b_to) << "two ids' commands did not overlap";
  close("a");
  close("b");
}

TEST_F(SshCommands, CloseDoesNotWaitForARunningOperation) {
  ASSERT_TRUE(start("s"));
  // The host is this machine: the command's first step shows on its disk.
  const std::filesystem::path started = "/tmp/quorlex-running-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  auto running = call_async("exec_ssh_command",
                            json::Value::object({{"sessionId", "s"}, {"command", "touch " + started.string() + " && sleep 2; echo done"}}));
  // Waiting for the marker ensures the close lands during the 2 s sleep, not before the command
  // ran.
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(started); }, 60s)) << "the command did not start";
  auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(close("s"));
  // The close must return within 1 s although the command still has about 2 s to go. The command
  // itself still finishes with its output, and only new execs on the id fail.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_EQ(running.get()->as_string(), "done\n");
  EXPECT_EQ(exec("s", "true").error(), "No exec session found");
  std::filesystem::remove(started);
}

TEST_F(SshCommands, SecondStartOnAnOpenIdDeliversEachOutputOnce) {
  ASSERT_TRUE(start("twice"));
  ASSERT_TRUE(start("twice"));
  ASSERT_TRUE(start("twice"));
  // The id's shell slot is held by its table, by one reader and here: the readers of the
  // earlier starts have ended instead of polling on.
  auto slot = *find_shell_slot(*state, "twice");
  // Waits for the earlier readers to let go, then requires exactly three owners. `reset` drops
  // this test's own reference before continuing.
  EXPECT_TRUE(testing::eventually([&] { return slot.use_count() <= 3; }));
  EXPECT_EQ(slot.use_count(), 3);
  slot.reset();
  ASSERT_TRUE(input("twice", "echo ONCE-$((1+1)); echo END-$((2+2))\n"));
  ASSERT_TRUE(app->wait_for_output("twice", "END-4"));
  // One copy of the output shows the three starts left a single reader on the shell.
  EXPECT_EQ(count(app->output("twice"), "ONCE-2"), 1u);
  EXPECT_EQ(exec("twice", "echo ok")->as_string(), "ok\n");
  close("twice");
}

// The profile uses a key the host refuses a terminal for, and `no_tty_host` refuses it by address.
// Both routes must fail within 10 s with the same channel error. The lookups that follow show no
// slot was kept for the id, and a normal start on it then works.
TEST_F(SshCommands, StartOnAHostThatRefusesTheTerminalFailsAtOnceAndStoresNothing) {
  auto path = *profile_manager::profiles_path(*app);
  profile_manager::Profile restricted;
  restricted.id = restricted.name = "no-pty";
  restricted.ip = env.host;
  restricted.user = env.user;
  restricted.private_key_path = env.key_no_pty;
  ASSERT_TRUE(profile_manager::save_profile_store(path, {restricted}));
  const std::string refused = "[Session(-22)] Unable to complete request for channel request-pty";

  auto by_host = call("start_ssh_session", json::Value::object({{"sessionId", "refused"},
                                                                {"ip", env.no_tty_host},
                                                                {"user", env.user},
                                                                {"password", env.password},
                                                                {"privateKey", nullptr}}),
                      10s);
  ASSERT_FALSE(by_host);
  EXPECT_EQ(by_host.error(), refused);
  auto by_key = call("connect_to_profile", json::Value::object({{"profileId", "no-pty"}, {"sessionId", "refused"}}), 10s);
  ASSERT_FALSE(by_key);
  EXPECT_EQ(by_key.error(), refused);

  EXPECT_EQ(input("refused", "x").error(), "No session found");
  EXPECT_EQ(exec("refused", "true").error(), "No exec session found");
  // The id starts as usual afterwards.
  ASSERT_TRUE(start("refused"));
  EXPECT_EQ(exec("refused", "echo ok")->as_string(), "ok\n");
  close("refused");
}

TEST_F(SshCommands, StartWithAChangedHostKeyKeepsTheSessionItHad) {
  ASSERT_TRUE(start("kept"));
  // Record the first server's key for the second address, whose server has another key.
  auto file = dir.path() / ssh_client::known_hosts_file_name;
  // Copies the first known hosts entry and appends it with its address replaced by `host2`;
  // `substr` from the first space keeps the key type and key. `host2` is thus recorded with the
  // first server's key, so a start there must be refused as a key mismatch.
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  in.close();
  std::ofstream(file, std::ios::app) << env.host2 << line.substr(line.find(' ')) << "\n";

  // The refused start must leave the id's earlier exec and shell connections in place, both still
  // answering.
  auto refused = start("kept", env.host2);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("differs from the key recorded"), std::string::npos) << refused.error();
  EXPECT_EQ(exec("kept", "hostname -I 2>/dev/null; echo $SSH_CONNECTION")->as_string().find("127.0.0.2"),
            std::string::npos);
  EXPECT_TRUE(input("kept", "echo STILL-$((3+3))\n"));
  EXPECT_TRUE(app->wait_for_output("kept", "STILL-6"));
  close("kept");
}

TEST_F(SshCommands, StartWhoseExecConnectionFailsStoresNothing) {
  // The relay targets the main host, while "kept" first starts directly there, not through the
  // relay.
  AlternateRelay relay(env.host);
  ASSERT_TRUE(relay.bound);
  ASSERT_TRUE(start("kept"));
  // The variable exists only in that shell process, so seeing it later proves the same shell
  // survived the failed restart.
  ASSERT_TRUE(input("kept", "MARK=old-shell\n"));

  // Both an id with a live session and a new id fail at the handshake of the exec connection the
  // relay drops.
  for (const std::string id : {"kept", "fresh"}) {
    auto failed = start(id, AlternateRelay::host);
    ASSERT_FALSE(failed) << id;
    EXPECT_TRUE(failed.error().starts_with("SSH handshake failed: [Session(")) << failed.error();
  }
  EXPECT_EQ(input("fresh", "x").error(), "No session found");
  EXPECT_EQ(exec("fresh", "true").error(), "No exec session found");
  // The id's earlier shell and exec connection stay, with one reader.
  EXPECT_EQ(exec("kept", "echo ok")->as_string(), "ok\n");
  ASSERT_TRUE(input("kept", "echo MARK-$MARK; echo END-$((4+4))\n"));
  ASSERT_TRUE(app->wait_for_output("kept", "END-8"));
  // One copy shows the failed starts added no second reader to the kept shell.
  EXPECT_EQ(count(app->output("kept"), "MARK-old-shell"), 1u);
  close("kept");
}

TEST_F(SshCommands, AdministrationCommandsRunTheirFixedLines) {
  ASSERT_TRUE(start("adm"));
  // `mktemp -d` output ends in a newline, which `pop_back` strips.
  auto work = exec("adm", "mktemp -d")->as_string();
  work.pop_back();
  // The name holds a single quote and `$(touch x)`, so any unquoted use in a command line would
  // either break or create a file named x.
  const std::string file = work + "/it's $(touch x).txt";
  // `'\''` closes the quoted string, adds an escaped quote and reopens it, producing the literal
  // name.
  ASSERT_TRUE(exec("adm", "touch -- '" + work + "/it'\\''s $(touch x).txt'"));
  auto perms = call("sftp_get_permissions", json::Value::object({{"sessionId", "adm"}, {"path", file}}));
  ASSERT_TRUE(perms) << perms.error();
  EXPECT_TRUE(perms->as_string().starts_with("-rw")) << perms->as_string();
  EXPECT_TRUE(call("upgrade_remote_access",
                   json::Value::object({{"sessionId", "adm"}, {"path", file}, {"action", "full"}})));
  // Only the listed action words are accepted; "Exec" is rejected.
  EXPECT_EQ(call("upgrade_remote_access",
                 json::Value::object({{"sessionId", "adm"}, {"path", file}, {"action", "Exec"}}))
                .error(),
            "Invalid upgrade action");
  EXPECT_TRUE(call("sftp_zip", json::Value::object({{"sessionId", "adm"}, {"src", file}, {"dest", work + "/a.zip"}})));
  EXPECT_TRUE(call("sftp_unzip", json::Value::object({{"sessionId", "adm"}, {"src", work + "/a.zip"}, {"dest", work + "/out"}})));
  // On this host, sudo needs a password, so the sudo-based commands fail with sudo's own message.
  auto own = call("upgrade_remote_access", json::Value::object({{"sessionId", "adm"}, {"path", file}, {"action", "own"}}));
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error(), "sudo: a password is required");
  EXPECT_EQ(call("sftp_delete_sudo", json::Value::object({{"sessionId", "adm"}, {"path", file}, {"isDir", false}})).error(),
            "sudo: a password is required");
  // The listing has no file named x, so `$(touch x)` never ran. The "full" upgrade left mode 777,
  // and zip and unzip created `a.zip` and `out`.
  EXPECT_EQ(exec("adm", "cd -- '" + work + "' && ls -A; stat -c %a -- *.txt")->as_string(),
            "a.zip\nit's $(touch x).txt\nout\n777\n");
  exec("adm", "rm -rf -- '" + work + "'");
  close("adm");
}

TEST_F(SshCommands, ConnectToProfileUsesTheProfilesHostUserKeyAndPasswordOnPort22) {
  auto path = *profile_manager::profiles_path(*app);
  // Builds a profile on the main host and user with the given port and optional key path.
  auto profile = [&](std::string id, std::uint16_t port, std::optional<std::string> key) {
    profile_manager::Profile p;
    p.id = std::move(id);
    p.name = p.id;
    p.ip = env.host;
    p.user = env.user;
    p.port = port;
    p.private_key_path = std::move(key);
    return p;
  };
  // The store holds two "by-key" profiles, one with a key and one without, and connecting uses the
  // first.
  ASSERT_TRUE(profile_manager::save_profile_store(
      path, {profile("by-key", 22, env.key_ecdsa), profile("by-key", 22, std::nullopt),
             profile("nothing", 22, std::nullopt), profile("port-2222", 2222, env.key_ecdsa)}));
  auto connect = [&](const std::string& profile_id, const std::string& session_id) {
    return call("connect_to_profile", json::Value::object({{"profileId", profile_id}, {"sessionId", session_id}}));
  };

  auto by_key = connect("by-key", "p1");  // the first of two profiles with one id
  ASSERT_TRUE(by_key) << by_key.error();
  EXPECT_TRUE(by_key->as_string().starts_with("00:00:00:"));
  EXPECT_EQ(exec("p1", "whoami")->as_string(), env.user + "\n");
  close("p1");

  EXPECT_EQ(connect("missing", "p2").error(), "Profile not found");
  // With no key and no stored password, the connect fails before any connection is tried and
  // stores no session.
  EXPECT_EQ(connect("nothing", "p2").error(), "Password not found and no private key provided");
  EXPECT_EQ(exec("p2", "true").error(), "No exec session found");
  // A stored port other than 22 is not used: nothing listens on 2222, yet this connects.
  auto other_port = connect("port-2222", "p2");
  ASSERT_TRUE(other_port) << other_port.error();
  close("p2");

  // With a credential store, a stored password logs in where no key is set.
  if (!profile_manager::save_profile(path, profile("by-password", 22, std::nullopt), env.password) ||
      !profile_manager::stored_password("by-password"))
    GTEST_SKIP() << "no credential store in this environment";
  auto by_password = connect("by-password", "p3");
  ASSERT_TRUE(by_password) << by_password.error();
  close("p3");
  (void)profile_manager::delete_profile(path, "by-password");
}

// Runs the headless IPC process with `XDG_DATA_HOME` set to the temp dir, so its known hosts file
// lands under `com.quorlex.korvinade` there. Replies carry a per-call id, so the exec answer as
// the second call has id 2.
TEST(SshCommandsIpc, ASessionThroughTheHeadlessShell) {
  QUORLEX_REQUIRE_TEST_HOSTS();
  SshTestHost env;
  TempDir dir;
  testing::IpcProcess ipc({"XDG_DATA_HOME=" + dir.path().string()});
  auto started = ipc.call("start_ssh_session", testing::key_session_args(env));
  ASSERT_TRUE(started.find("ok")) << json::write(started);
  EXPECT_TRUE(started.find("ok")->as_string().starts_with("00:00:00:"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "com.quorlex.korvinade" / "known_hosts"));
  auto echoed = ipc.call("exec_ssh_command", json::Value::object({{"sessionId", "main-session"}, {"command", "echo $((6*7))"}}));
  EXPECT_EQ(json::write(echoed), R"({"id":2,"ok":"42\n"})");
  ipc.call("send_ssh_input", json::Value::object({{"sessionId", "main-session"}, {"input", "echo IPC-$((5+5))\n"}}));
  std::string output;
  // Polls at most 100 rounds of 50 ms, making a resize call each round. The output is rebuilt from
  // all `ssh-output:main-session` payloads received so far, until "IPC-10" shows up.
  for (int i = 0; i < 100 && output.find("IPC-10") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    ipc.call("resize_terminal", json::Value::object({{"sessionId", "main-session"}, {"cols", 80}, {"rows", 24}}));
    output.clear();
    for (auto& e : ipc.events)
      if (e.find("event")->as_string() == "ssh-output:main-session") output += e.find("payload")->as_string();
  }
  EXPECT_NE(output.find("IPC-10"), std::string::npos);
  auto closed = ipc.call("close_ssh_session", json::Value::object({{"sessionId", "main-session"}}));
  EXPECT_TRUE(closed.find("ok"));
  auto after = ipc.call("exec_ssh_command", json::Value::object({{"sessionId", "main-session"}, {"command", "true"}}));
  EXPECT_EQ(after.find("err")->as_string(), "No exec session found");
  // `finish` yields the process exit status, which must be 0.
  EXPECT_EQ(ipc.finish(), 0);
}

}  // namespace
}  // namespace quorlex::main
