/*
 * Tests the shell's page wire. parse_call turns a page message into a command name and its
 * arguments. encode_reply and encode_bytes_reply turn results into reply text. EventRegistry and
 * event_delivery_script route emitted events to the page's listeners. One test parses a huge
 * message in a child process whose address space is capped, so that running out of memory must
 * show up as a parse error rather than a crash.
 */
#include "platform/shell/page_wire.hpp"

#include <gtest/gtest.h>
#include <string>

#include "support/child_checks.hpp"
#include "support/process_memory.hpp"

namespace quorlex::platform::shell {
namespace {

// A missing or null args both read as an empty object. A message that is empty, not an object,
// without cmd, with a non-string cmd, or cut short is refused.
TEST(PageWire, CallsAreReadFromThePagesMessage) {
  auto call = parse_call(R"({"cmd":"local_read_file","args":{"path":"/tmp/x"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "local_read_file");
  EXPECT_EQ(json::write(call->args), R"({"path":"/tmp/x"})");
  EXPECT_EQ(json::write(parse_call(R"({"cmd":"load_snippets"})")->args), "{}");
  EXPECT_EQ(json::write(parse_call(R"({"cmd":"load_snippets","args":null})")->args), "{}");
  for (std::string_view bad : {"", "[]", R"({"args":{}})", R"({"cmd":5})", "{"})
    EXPECT_FALSE(parse_call(bad)) << bad;
}

// Reads, with 64 MiB of address space to spare, a message that needs more and then a small
// one; exits with 0 when each answers as it should.
void read_with_little_memory(const std::string& message) {
  testing::ChildChecks checks;
  CHILD_CHECK(checks, testing::limit_address_space(64u << 20));
  auto call = parse_call(message);
  // The failed parse must return its out-of-memory text as an error and leave the process able to
  // parse the next call.
  CHILD_CHECK(checks, !call && call.error() == "invalid command call: out of memory");
  // The window goes on reading the page's calls.
  auto next = parse_call(R"({"cmd":"load_snippets"})");
  CHILD_CHECK(checks, next && next->name == "load_snippets");
  checks.exit();
}

TEST(PageWire, AMessageThatMemoryCannotHoldIsACallsError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
#endif
  // Some 170 MB of values in an 8 MB message.
  std::string message = R"({"cmd":"local_write_file","args":{"x":[)";
  // Each "{}," is 3 bytes, so (8 << 20) / 3 = 2,796,202 repetitions fill about 8 MiB, and each
  // becomes its own parsed object.
  for (int i = 0; i < (8 << 20) / 3; ++i) message += "{},";
  message += "{}]}}";
  // EXPECT_EXIT runs the reading in a child, so the address-space limit never reaches the test
  // runner. Exit code 0 means every CHILD_CHECK held.
  EXPECT_EXIT(read_with_little_memory(message), ::testing::ExitedWithCode(0), "");
}

TEST(PageWire, RepliesCarryTheValueOrTheErrorText) {
  // A value is wrapped as {"ok":...} and a failure as {"err":text}; a null value still gets an ok
  // key.
  EXPECT_EQ(encode_reply(json::Value(json::Array{1, "a"})), R"({"ok":[1,"a"]})");
  EXPECT_EQ(encode_reply(json::Value{}), R"({"ok":null})");
  EXPECT_EQ(encode_reply(fail("No exec session found")), R"({"err":"No exec session found"})");
  struct Case {
    json::Bytes bytes;
    std::string_view base64;
  } bytes_cases[] = {{{}, ""}, {{0}, "AA=="}, {{0, 255}, "AP8="}, {{104, 105, 33}, "aGkh"}, {{251, 255, 191, 0}, "+/+/AA=="}};
  for (const auto& c : bytes_cases) EXPECT_EQ(encode_bytes_reply(c.bytes), c.base64) << c.base64;
}

TEST(PageWire, EmissionsGoToTheListenersOfThatEventOnly) {
  EventRegistry events;
  // listen returns a fresh id for each registration. The handler number (7, 9) is the page's own
  // and comes back paired with that id.
  auto a = events.listen("ssh-output:s1", 7);
  auto b = events.listen("ssh-output:s1", 9);
  events.listen("transfer-progress", 11);
  ASSERT_EQ(events.listeners("ssh-output:s1").size(), 2u);
  // The script does nothing when the page has no window.__QUORLEX_IPC__ bridge. Listeners are
  // listed in the order they were added, each as a [handler, id] pair.
  EXPECT_EQ(event_delivery_script("ssh-output:s1", R"("hi\n")", events.listeners("ssh-output:s1")),
            "window.__QUORLEX_IPC__&&window.__QUORLEX_IPC__.deliver(\"ssh-output:s1\",\"hi\\n\",[[7," +
                std::to_string(a) + "],[9," + std::to_string(b) + "]])");
  events.unlisten(a);
  // Unlistening an id a second time changes nothing, so the count drops only once.
  events.unlisten(a);
  ASSERT_EQ(events.listeners("ssh-output:s1").size(), 1u);
  EXPECT_EQ(events.listeners("ssh-output:s1")[0].handler, 9u);
  EXPECT_TRUE(events.listeners("ssh-output:s2").empty());
  // A reloaded page starts without listeners; ids are never reused.
  events.clear();
  EXPECT_TRUE(events.listeners("ssh-output:s1").empty());
  // After clear, a new id is still larger than any id issued before.
  EXPECT_GT(events.listen("ssh-output:s1", 7), b);
}

}  // namespace
}  // namespace quorlex::platform::shell
