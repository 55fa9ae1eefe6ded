/*
 * Checks the SSH client against live test hosts: logging in by password, by key and by password
 * after a refused key, the texts of refused logins, network failures and host-key mismatches, and
 * the timeouts on peers that stay quiet. Each test uses the SshConnect fixture, whose known-hosts
 * check writes into a fresh temporary folder, so the first connection to a host records its key
 * there. Timing tests run calls on threads of their own, through answer_within or std::async, and
 * compare the measured durations with fixed bounds. SilentListener and the CutLink relay supply
 * peers that accept a connection and then never answer.
 */
#include "ssh_client/connection.hpp"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "ssh_client/exec.hpp"
#include "ssh_client/known_hosts.hpp"
#include "support/cut_link.hpp"
#include "support/ssh_host.hpp"

namespace quorlex::ssh_client {
namespace {

using testing::SshTestHost;
using testing::TempDir;

class SshConnect : public ::testing::Test {
 protected:
  void SetUp() override { QUORLEX_REQUIRE_TEST_HOSTS(); }
  SshTestHost env;
  TempDir dir;
  // Declared after dir, since members are built in declaration order and the check is made from
  // dir's path.
  HostKeyCheck check = known_hosts_check(dir.path() / "known_hosts");
};

// Each case must reach a shell as env.user; with a key and a wrong password, success shows the key
// was used and the password never tried, and with a refused or missing key the password takes
// over.
TEST_F(SshConnect, LogsInByPasswordByKeyAndByPasswordAfterARefusedKey) {
  struct Case {
    const char* what;
    std::optional<std::string> password;
    std::optional<std::string> key;
  } cases[] = {
      {"password", env.password, std::nullopt},
      {"ed25519 key", std::nullopt, env.key_ed25519},
      {"ecdsa key", std::nullopt, env.key_ecdsa},
      {"key accepted, wrong password never sent", "wrong", env.key_ed25519},
      {"unauthorized key, then password", env.password, env.key_unauthorized},
      {"missing key file, then password", env.password, dir.path().string() + "/no-such-key"},
  };
  for (const auto& c : cases) {
    auto client = connect_exec({env.host, 22, env.user, c.password, c.key}, check);
    ASSERT_TRUE(client) << c.what << ": " << client.error();
    auto who = exec_command(*client, "whoami");
    ASSERT_TRUE(who) << c.what;
    EXPECT_EQ(*who, env.user + "\n") << c.what;
  }
  // connect_shell with a key alone also opens, and its session carries a channel.
  auto shell = connect_shell({env.host, 22, env.user, std::nullopt, env.key_ecdsa}, check);
  ASSERT_TRUE(shell) << shell.error();
  EXPECT_NE(shell->channel, nullptr);
}

// Runs `connect` on a thread of its own and gives its result, or nothing when it has not
// answered within `limit` (the thread is then left to its hang).
template <class Connect>
auto answer_within(std::chrono::seconds limit, Connect connect) -> std::optional<decltype(connect())> {
  using Answer = decltype(connect());
  // The promise is shared with the detached thread, so it stays alive when this function returns
  // early on a timeout and the thread answers later.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  std::thread([promise, connect] { promise->set_value(connect()); }).detach();
  // On a timeout the thread keeps running detached and nothing waits for it again.
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

TEST_F(SshConnect, AHostThatRefusesThePseudoTerminalFailsTheShellAtOnce) {
  struct Case {
    const char* what;
    std::string host;
    std::optional<std::string> password;
    std::optional<std::string> key;
  } cases[] = {
      {"PermitTTY no", env.no_tty_host, env.password, std::nullopt},
      {"no-pty key", env.host, std::nullopt, env.key_no_pty},
      {"restrict key", env.host, std::nullopt, env.key_restrict},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectRequest request{c.host, 22, env.user, c.password, c.key};
    // The login itself is accepted: the exec connection, which needs no terminal, opens.
    auto client = connect_exec(request, check);
    ASSERT_TRUE(client) << client.error();
    EXPECT_EQ(*exec_command(*client, "whoami"), env.user + "\n");

    auto started = std::chrono::steady_clock::now();
    // request and check are copied into the lambda, since a hung thread may outlive this loop
    // iteration and the fixture.
    auto shell = answer_within(std::chrono::seconds(10), [request, check = check] { return connect_shell(request, check); });
    ASSERT_TRUE(shell) << "connect_shell never answered";
    ASSERT_FALSE(*shell);
    EXPECT_EQ(shell->error(), "[Session(-22)] Unable to complete request for channel request-pty");
    // The 10 s guard only catches a hang; the refusal itself must come within 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

TEST_F(SshConnect, RefusedLoginsSayWhy) {
  auto wrong = connect_shell({env.host, 22, env.user, "wrong password", std::nullopt}, check);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("Authentication failed: [Session(-18)] ")) << wrong.error();

  // A key path with a NUL would name another file; it is never tried.
  for (auto key : {std::optional<std::string>{}, std::optional<std::string>{env.key_unauthorized},
                   std::optional<std::string>{env.key_ed25519 + std::string("\0x", 2)}}) {
    // With no password, and no key, an unauthorized key or a key path holding a NUL, no method is
    // left, and all three give the same text.
    auto none = connect_exec({env.host, 22, env.user, std::nullopt, key}, check);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Authentication failed: No valid method succeeded.");
  }
}

TEST_F(SshConnect, NetworkFailuresNameTheHostAndTheCause) {
  auto refused_shell = connect_shell({"127.0.0.3", 22, env.user, env.password, std::nullopt}, check);
  ASSERT_FALSE(refused_shell);
  EXPECT_EQ(refused_shell.error(), "Connection to 127.0.0.3 timed out or failed: Connection refused (os error 111)");
  auto refused_exec = connect_exec({"127.0.0.3", 22, env.user, env.password, std::nullopt}, check);
  ASSERT_FALSE(refused_exec);
  EXPECT_EQ(refused_exec.error(), "Exec connection timed out or failed: Connection refused (os error 111)");

  // IPv6 addresses, bare or in brackets, go to port 22 of that address (no server there).
  for (std::string v6 : {"::1", "[::1]"}) {
    auto refused = connect_shell({v6, 22, env.user, env.password, std::nullopt}, check);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Connection to " + v6 + " timed out or failed: Connection refused (os error 111)");
  }

  // Only the text before a NUL would reach the resolver.
  const std::string with_nul = env.host + std::string("\0x", 2);
  // The host text is rejected before any lookup, and the error repeats the whole text, NUL
  // included.
  auto nul = connect_shell({with_nul, 22, env.user, env.password, std::nullopt}, check);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "DNS resolution failed for " + with_nul + ": the host name contains a NUL character");

  // A host text with its own port is resolved as a whole name, which fails.
  auto with_port = connect_exec({"127.0.0.1:22", 22, env.user, env.password, std::nullopt}, check);
  ASSERT_FALSE(with_port);
  EXPECT_TRUE(with_port.error().starts_with("DNS resolution failed for 127.0.0.1:22: ")) << with_port.error();

  // Port 2222 of the test host refuses, which shows the request's port is the one dialled.
  auto other_port = connect_exec({env.host, 2222, env.user, env.password, std::nullopt}, check);
  ASSERT_FALSE(other_port);
  EXPECT_EQ(other_port.error(), "Exec connection timed out or failed: Connection refused (os error 111)");
}

TEST_F(SshConnect, AHostThatNeverAnswersTimesOutAfterTenSeconds) {
  // A listener whose accept queue is full drops every further connection attempt.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(2022);
  inet_pton(AF_INET, "127.0.0.9", &address.sin_addr);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A backlog of 0 and the two non-blocking connects below leave the queue full, so the measured
  // connect gets no answer instead of a refusal.
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(c);
  }
  // Gives the fillers' handshakes time to complete before the measured connect starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto started = std::chrono::steady_clock::now();
  auto result = connect_exec({"127.0.0.9", 2022, env.user, env.password, std::nullopt}, check);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Exec connection timed out or failed: Connection timed out (os error 110)");
  // The exec connect gives up after about 10 s: not before 9.9 s and under 12 s.
  EXPECT_GE(took, std::chrono::milliseconds(9900));
  EXPECT_LT(took, std::chrono::seconds(12));
  for (int c : fillers) ::close(c);
  ::close(listener);
}

// A listener on 127.0.0.9 that accepts every connection and never sends a byte.
class SilentListener {
 public:
  // The socket is bound to port 0 so the system picks a free port, which listen_on_loopback writes
  // into port; on failure port stays 0 and no thread is started.
  SilentListener() {
    listener_ = listen_on_loopback(port);
    if (listener_ >= 0) acceptor_ = std::thread([this] {
        while (!stop_) {
          pollfd ready{listener_, POLLIN, 0};
          // poll waits at most 50 ms, so stop_ is seen within that time even when nobody connects.
          if (poll(&ready, 1, 50) <= 0) continue;
          int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
          // peers_ is shared with stop(), which closes the peers under the same lock.
          std::lock_guard lock(mutex_);
          if (peer >= 0) peers_.push_back(peer);
        }
      });
  }
  ~SilentListener() { stop(); }
  // Closes every accepted connection, which ends any wait on them.
  void stop() {
    stop_ = true;
    // The acceptor is joined before the peers are closed, so no connection joins peers_ after they
    // are closed.
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard lock(mutex_);
    for (int peer : peers_) ::close(peer);
    peers_.clear();
    // std::exchange sets listener_ to -1, so a second stop(), such as the one in the destructor,
    // does not close it again.
    if (listener_ >= 0) ::close(std::exchange(listener_, -1));
  }
  static int listen_on_loopback(std::uint16_t& port) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.9", &address.sin_addr);
    socklen_t length = sizeof address;
    // getsockname reads back the port the system chose; any failing step closes the socket and
    // returns -1.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(listener);
      return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
  }
  std::uint16_t port = 0;

 private:
  int listener_ = -1;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::vector<int> peers_;
  std::thread acceptor_;
};

TEST_F(SshConnect, ASilentPeerEndsInATimeOutAfterThirtySecondsAndASilentCommandRunsOn) {
  SilentListener silent;
  quorlex::testing::CutLink relay(env.host);
  ASSERT_NE(silent.port, 0);
  // The client goes through the relay, so relay.freeze() below acts on this connection alone,
  // while live reaches the host directly.
  auto client = connect_exec({"127.0.0.1", relay.port(), env.user, env.password, std::nullopt}, check);
  ASSERT_TRUE(client) << client.error();
  ASSERT_EQ(*exec_command(*client, "echo before"), "before\n");
  relay.freeze();

  auto live = connect_exec({env.host, 22, env.user, env.password, std::nullopt}, check);
  ASSERT_TRUE(live) << live.error();

  // The waits run side by side: one wait of about 30 seconds for the lot.
  const ConnectRequest banner_never_comes{"127.0.0.9", silent.port, env.user, env.password, std::nullopt};
  auto started = std::chrono::steady_clock::now();
  auto timed = [started](auto work) {
    return std::async(std::launch::async, [started, work] {
      auto result = work();
      return std::pair{std::move(result), std::chrono::steady_clock::now() - started};
    });
  };
  auto shell = timed([&] { return connect_shell(banner_never_comes, check); });
  auto exec = timed([&] { return connect_exec(banner_never_comes, check); });
  Result<std::string> again = fail("not run");
  std::chrono::steady_clock::duration again_took{};
  auto frozen = timed([&] {
    auto result = exec_command(*client, "echo after");
    // From then on the connection counts as dead: the next command fails at once.
    auto second = std::chrono::steady_clock::now();
    again = exec_command(*client, "echo again");
    again_took = std::chrono::steady_clock::now() - second;
    return result;
  });
  // A host that answers keeps a command that prints nothing for longer than the limit.
  auto quiet = timed([&] { return exec_command(*live, "sleep 35; echo done"); });
  // The waits are chained: shell gets up to 45 s, and since all calls started together, exec and
  // frozen need at most 1 s and 15 s more after it. The quiet command then has up to 30 s more,
  // enough for its 35 s sleep counted from the start.
  bool answered = shell.wait_for(std::chrono::seconds(45)) == std::future_status::ready &&
                  exec.wait_for(std::chrono::seconds(1)) == std::future_status::ready &&
                  frozen.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
  EXPECT_EQ(quiet.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto [quiet_result, quiet_took] = quiet.get();
  // Comparing the error text in place of the result makes a failure show that text.
  EXPECT_EQ(quiet_result ? *quiet_result : quiet_result.error(), "done\n");
  EXPECT_GE(quiet_took, std::chrono::seconds(35));
  EXPECT_TRUE(answered) << "a call on a silent peer still waits";
  // Whatever still waits ends with the peer's sockets.
  silent.stop();
  relay.cut();

  auto [shell_result, shell_took] = shell.get();
  auto [exec_result, exec_took] = exec.get();
  auto [frozen_result, frozen_took] = frozen.get();
  // When the calls did not answer in time, their texts are not checked; the EXPECT above has
  // already failed.
  if (!answered) return;
  ASSERT_FALSE(shell_result);
  ASSERT_FALSE(exec_result);
  ASSERT_FALSE(frozen_result);
  EXPECT_EQ(shell_result.error(), "SSH handshake failed: [Session(-9)] Timed out waiting on socket");
  EXPECT_EQ(exec_result.error(), "SSH handshake failed: [Session(-9)] Timed out waiting on socket");
  EXPECT_EQ(frozen_result.error(), "[Session(-9)] Timed out waiting on socket");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), frozen_result.error());
  // The connection counts as dead after the timeout, so the second command fails in under 1 s with
  // the same text.
  EXPECT_LT(again_took, std::chrono::seconds(1));
  for (auto took : {shell_took, exec_took, frozen_took}) {
    // Each timed-out call took the 30 s limit: at least 29.9 s and under 40 s from the common
    // start.
    EXPECT_GE(took, std::chrono::milliseconds(29900));
    EXPECT_LT(took, std::chrono::seconds(40));
  }
}

std::string decode_base64(const std::string& text) {
  // EVP_DecodeBlock writes 3 bytes for every 4 characters, so text.size() bytes is more than
  // enough room.
  std::string bytes(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  auto padding = text.size() - text.find_last_not_of('=') - 1;  // EVP_DecodeBlock counts it as bytes
  // For "QQ==", n is 3 and padding is 4 - 1 - 1 = 2, leaving the single byte "A".
  bytes.resize(static_cast<std::size_t>(n) - padding);
  return bytes;
}

// The fingerprint is the key blob as colon-separated lowercase hex pairs; an SSH public key blob
// starts with the four-byte big-endian length of its type name, so its first three bytes are zero.
TEST_F(SshConnect, FingerprintIsTheServersPublicKeyInHex) {
  auto shell = connect_shell({env.host, 22, env.user, env.password, std::nullopt}, check);
  ASSERT_TRUE(shell) << shell.error();
  ASSERT_TRUE(shell->fingerprint);
  const std::string& fp = *shell->fingerprint;
  EXPECT_TRUE(std::regex_match(fp, std::regex("([0-9a-f]{2}:)*[0-9a-f]{2}")));
  EXPECT_TRUE(fp.starts_with("00:00:00:")) << fp;

  std::vector<std::string> server_keys;
  for (auto& entry : std::filesystem::directory_iterator(env.host_keys)) {
    if (entry.path().extension() != ".pub") continue;
    std::ifstream in(entry.path());
    std::string type, base64;
    in >> type >> base64;
    // The second word of a .pub line is the key blob in base64; the client's fingerprint must
    // equal that of one of the server's keys.
    server_keys.push_back(fingerprint_text(decode_base64(base64)));
  }
  EXPECT_NE(std::find(server_keys.begin(), server_keys.end(), fp), server_keys.end()) << fp;
  EXPECT_EQ(fingerprint_text(std::string("\0\0\0\x0b\xff", 5)), "00:00:00:0b:ff");
}

TEST_F(SshConnect, ChangedHostKeyIsRefusedBeforeAuthentication) {
  auto file = dir.path() / "known_hosts";
  // The first connection records env.host's key as the file's first line: a host name followed by
  // the key.
  ASSERT_TRUE(connect_exec({env.host, 22, env.user, env.password, std::nullopt}, check));
  // Present the first server's key as the one recorded for the second address.
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  in.close();
  // Everything from the line's first space on, key type and data, is kept under env.host2's name.
  std::ofstream(file) << env.host2 << line.substr(line.find(' ')) << "\n";
  std::string recorded = env.host2 + line.substr(line.find(' ')) + "\n";

  // The log size before the attempts, so only the lines they add are read below.
  auto log_size = std::filesystem::file_size(env.sshd2_log);
  auto refused = connect_exec({env.host2, 22, env.user, env.password, std::nullopt}, check);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("host key of " + env.host2 + " differs from the key recorded"), std::string::npos)
      << refused.error();
  auto shell = connect_shell({env.host2, 22, env.user, env.password, std::nullopt}, check);
  ASSERT_FALSE(shell);

  std::ifstream after(file);
  std::string now((std::istreambuf_iterator<char>(after)), {});
  // The refused connections leave the record as written, with nothing added or replaced.
  EXPECT_EQ(now, recorded);

  // The server saw connections that never tried to log in.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The 200 ms pause above gives the server time to write its log before the tail is read.
  std::ifstream log(env.sshd2_log);
  log.seekg(static_cast<std::streamoff>(log_size));
  std::string tail((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(tail.find("Connection from 127.0.0.1"), std::string::npos) << tail;
  for (const char* attempt : {"password", "publickey", "Accepted", "Failed"})
    EXPECT_EQ(tail.find(attempt), std::string::npos) << attempt << " in:\n" << tail;
}

}  // namespace
}  // namespace quorlex::ssh_client
