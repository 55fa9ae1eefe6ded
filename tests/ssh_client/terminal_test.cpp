#include "ssh_client/terminal.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <mutex>
#include <optional>
#include <thread>

#include "ai_provider/sigv4.hpp"
#include "ssh_client/exec.hpp"
#include "ssh_client/known_hosts.hpp"
#include "support/cut_link.hpp"
#include "support/ssh_host.hpp"

namespace quorlex::ssh_client {
namespace {

using testing::eventually;
using testing::RecordingApp;
using testing::SshTestHost;
using testing::TempDir;

// What the reader needs of a session table's slot: its lock and the connection it guards.
struct Slot {
  std::mutex mutex;
  std::optional<ShellSession> connection;
};

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORLEX_REQUIRE_TEST_HOSTS();
    auto shell = connect_shell({env.host, 22, env.user, env.password, std::nullopt}, check);
    ASSERT_TRUE(shell) << shell.error();
    slot->connection = std::move(*shell);
    start_terminal_reader("t1", slot, app, slot->connection->serial);
  }
  void TearDown() override {
    std::lock_guard lock(slot->mutex);
    slot->connection.reset();
  }
  Result<void> type(std::string_view text) {
    std::lock_guard lock(slot->mutex);
    return write_input(*slot->connection, text);
  }
  // A fresh login shell in the slot and its reader, as a new start on the same session id
  // brings.
  void restart_shell() {
    auto shell = connect_shell({env.host, 22, env.user, env.password, std::nullopt}, check);
    ASSERT_TRUE(shell) << shell.error();
    const auto serial = shell->serial;
    {
      std::lock_guard lock(slot->mutex);
      slot->connection = std::move(*shell);
    }
    start_terminal_reader("t1", slot, app, serial);
  }
  SshTestHost env;
  TempDir dir;
  HostKeyCheck check = known_hosts_check(dir.path() / "kh");
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>(dir.path());
  std::shared_ptr<Slot> slot = std::make_shared<Slot>();
};

TEST_F(Terminal, CharactersSplitBetweenReadsArriveWholeAndBadBytesAsReplacement) {
  // 60,000 bytes of three-byte characters cross many 8192-byte reads at odd offsets.
  ASSERT_TRUE(type("for i in $(seq 20000); do printf '\\342\\202\\254'; done; printf 'A\\351B'; echo; echo DONE-$((6*7))\n"));
  ASSERT_TRUE(app->wait_for_output("t1", "DONE-42"));
  std::string out = app->output("t1");
  std::string euros;
  for (int i = 0; i < 20000; ++i) euros += "\xE2\x82\xAC";
  EXPECT_NE(out.find(euros), std::string::npos);
  // The only replacement character is the one for the lone 0xE9.
  auto first = out.find("\xEF\xBF\xBD");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.substr(first - 1, 5), "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(out.find("\xEF\xBF\xBD", first + 1), std::string::npos);
  for (auto& e : app->events()) EXPECT_LE(e.payload.as_string().size(), 8192u * 3);
}

TEST_F(Terminal, OutputArrivesInReadsOfAtMost8192BytesAtLeast10MsApart) {
  ASSERT_TRUE(type("stty -echo; head -c 200000 /dev/zero | tr '\\0' a; echo; echo END-$((1+1))\n"));
  ASSERT_TRUE(app->wait_for_output("t1", "END-2"));
  auto events = app->events();
  std::size_t total = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    auto size = events[i].payload.as_string().size();
    total += size;
    EXPECT_LE(size, reader_chunk_bytes) << "event " << i;
    if (i > 0) {
      EXPECT_GE(events[i].at - events[i - 1].at, std::chrono::milliseconds(9)) << "event " << i;
    }
  }
  EXPECT_GE(total, 200000u);
  EXPECT_GE(events.size(), 200000u / reader_chunk_bytes);
}

TEST_F(Terminal, AfterTheShellExitsTheReaderStaysQuietUntilTheSessionCloses) {
  ASSERT_TRUE(type("echo BYE-$((2+3)); exit\n"));
  ASSERT_TRUE(app->wait_for_output("t1", "BYE-5"));
  // The channel shows its end only once every byte before it has been read, and each read
  // sends its text on before it lets the slot go.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(slot->mutex);
    return libssh2_channel_eof(slot->connection->channel) == 1;
  }));
  auto count = app->events().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(app->events().size(), count);
  for (auto& e : app->events()) EXPECT_EQ(e.name, "ssh-output:t1");
  EXPECT_EQ(slot.use_count(), 2) << "the reader still holds the slot";
  {
    std::lock_guard lock(slot->mutex);
    slot->connection.reset();
  }
  EXPECT_TRUE(eventually([&] { return slot.use_count() == 1; })) << "the reader has not ended";
}

TEST_F(Terminal, PastesArriveWhole) {
  // The paste goes in once echo is off and `head` is about to read, not after a guessed
  // delay: echoed back, it would compete with the paste for the connection. Line editing
  // goes off too: to a terminal that edits lines without echo, OpenSSH answers each write
  // with an ignored message as long as the write, and libssh2 1.10 ends the connection at
  // one over 40000 bytes. `head` ends at the paste's length, so a lost byte leaves it
  // waiting. The busy shell reads nothing for two seconds: the channel's window fills, and
  // the write waits for room instead of dropping the rest.
  struct Case {
    std::string name;
    std::string before_head;
    std::size_t bytes;
    std::string line_start, line_end;
  } cases[] = {
      {"busy", "sleep 2; ", 3000000, "row ", "\n"},
      {"large", "", 400000, "line ", " of a long paste\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case in a shell of its own: what one left in its terminal never reaches the next.
    ASSERT_NO_FATAL_FAILURE(restart_shell());
    std::string paste;
    for (int i = 0; paste.size() < c.bytes; ++i) paste += c.line_start + std::to_string(i) + c.line_end;
    const std::string file = dir.path().string() + "-" + c.name;
    ASSERT_TRUE(type("stty -echo -icanon; echo READY-" + c.name + "-$((2+3)); " + c.before_head + "head -c " +
                     std::to_string(paste.size()) + " > " + file + "; echo PASTED-" + c.name + "-$((1+1))\n"));
    ASSERT_TRUE(app->wait_for_output("t1", "READY-" + c.name + "-5"));
    auto written = type(paste);
    ASSERT_TRUE(written) << written.error();
    ASSERT_TRUE(app->wait_for_output("t1", "PASTED-" + c.name + "-2", std::chrono::seconds(60)));
    auto client = connect_exec({env.host, 22, env.user, env.password, std::nullopt}, check);
    ASSERT_TRUE(client);
    EXPECT_EQ(*exec_command(*client, "sha256sum < " + shell_quote(file) + "; rm -f -- " + shell_quote(file)),
              ai_provider::sigv4::sha256_hex(paste) + "  -\n");
  }
}

// Through a relay that stops passing bytes, with little room on the way: the write gives up
// at its limit while libssh2 is halfway through a packet.
TEST_F(Terminal, InputThatOutlastsItsLimitStillSendsLaterInputInTurn) {
  testing::CutLink link(env.host, 4096);
  auto shell = connect_shell({"127.0.0.1", link.port(), env.user, env.password, std::nullopt}, check);
  ASSERT_TRUE(shell) << shell.error();
  const int send_bytes = 4096;
  ::setsockopt(shell->socket.get(), SOL_SOCKET, SO_SNDBUF, &send_bytes, sizeof send_bytes);
  auto relayed = std::make_shared<Slot>();
  relayed->connection = std::move(*shell);
  start_terminal_reader("t3", relayed, app, relayed->connection->serial);
  auto type_relayed = [&](std::string_view text) {
    std::lock_guard lock(relayed->mutex);
    return write_input(*relayed->connection, text);
  };
  ASSERT_TRUE(type_relayed("stty -echo -icanon; echo READY-$((2+3)); grep -q '^END$'; echo ALIVE-$((1+1))\n"));
  ASSERT_TRUE(app->wait_for_output("t3", "READY-5"));

  link.freeze();
  const auto began = std::chrono::steady_clock::now();
  std::thread thaw([&] {
    std::this_thread::sleep_until(began + shell_write_limit + std::chrono::seconds(1));
    link.thaw();
  });
  (void)type_relayed(std::string(1 << 20, 'x'));
  thaw.join();
  // The line that ends grep reaches it only if it really went out, after the rest of that
  // packet.
  ASSERT_TRUE(type_relayed("\nEND\n"));
  EXPECT_TRUE(app->wait_for_output("t3", "ALIVE-2"));
  for (auto& e : app->events()) EXPECT_NE(e.name, "ssh-error:t3") << e.payload.as_string();
  std::lock_guard lock(relayed->mutex);
  relayed->connection.reset();
}

TEST_F(Terminal, ResizeReachesThePseudoTerminal) {
  ASSERT_TRUE(type("stty size; echo SIZE-$((0+1))\n"));
  ASSERT_TRUE(app->wait_for_output("t1", "SIZE-1"));
  EXPECT_NE(app->output("t1").find("24 80"), std::string::npos);
  {
    std::lock_guard lock(slot->mutex);
    ASSERT_TRUE(resize_pty(*slot->connection, 132, 50));
  }
  ASSERT_TRUE(type("stty size; echo SIZE-$((0+2))\n"));
  ASSERT_TRUE(app->wait_for_output("t1", "SIZE-2"));
  EXPECT_NE(app->output("t1").find("50 132"), std::string::npos);
  EXPECT_TRUE(type(""));
}

TEST_F(Terminal, ReaderStopsWhenTheSlotIsEmptiedAndReportsABrokenConnection) {
  ASSERT_TRUE(type("while :; do echo tick; sleep 0.01; done\n"));
  ASSERT_TRUE(app->wait_for_output("t1", "tick"));
  {
    std::lock_guard lock(slot->mutex);
    slot->connection.reset();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto count = app->events().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(app->events().size(), count);

  // A second reader on a shell whose socket breaks: one "ssh-error:" and nothing more.
  auto shell = connect_shell({env.host, 22, env.user, env.password, std::nullopt}, check);
  ASSERT_TRUE(shell);
  auto other = std::make_shared<Slot>();
  other->connection = std::move(*shell);
  start_terminal_reader("t2", other, app, other->connection->serial);
  {
    std::lock_guard lock(other->mutex);
    ::shutdown(other->connection->socket.get(), SHUT_RDWR);
  }
  // The reader ends with its report: whatever it emitted is in by then.
  EXPECT_TRUE(eventually([&] { return other.use_count() == 1; })) << "the reader has not ended";
  int errors = 0;
  for (auto& e : app->events())
    if (e.name == "ssh-error:t2") ++errors;
  EXPECT_EQ(errors, 1);
  std::lock_guard lock(other->mutex);
  EXPECT_FALSE(write_input(*other->connection, "x"));
}

}  // namespace
}  // namespace quorlex::ssh_client
