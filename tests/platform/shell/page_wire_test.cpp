#include "platform/shell/page_wire.hpp"

#include <gtest/gtest.h>

namespace quorlex::platform::shell {
namespace {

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

TEST(PageWire, RepliesCarryTheValueOrTheErrorText) {
  EXPECT_EQ(encode_reply(json::Value(json::Array{1, "a"})), R"({"ok":[1,"a"]})");
  EXPECT_EQ(encode_reply(json::Value{}), R"({"ok":null})");
  EXPECT_EQ(encode_reply(fail("No exec session found")), R"({"err":"No exec session found"})");
}

TEST(PageWire, EmissionsGoToTheListenersOfThatEventOnly) {
  EventRegistry events;
  auto a = events.listen("ssh-output:s1", 7);
  auto b = events.listen("ssh-output:s1", 9);
  events.listen("transfer-progress", 11);
  ASSERT_EQ(events.listeners("ssh-output:s1").size(), 2u);
  EXPECT_EQ(event_delivery_script("ssh-output:s1", R"("hi\n")", events.listeners("ssh-output:s1")),
            "window.__QUORLEX_IPC__&&window.__QUORLEX_IPC__.deliver(\"ssh-output:s1\",\"hi\\n\",[[7," +
                std::to_string(a) + "],[9," + std::to_string(b) + "]])");
  events.unlisten(a);
  events.unlisten(a);
  ASSERT_EQ(events.listeners("ssh-output:s1").size(), 1u);
  EXPECT_EQ(events.listeners("ssh-output:s1")[0].handler, 9u);
  EXPECT_TRUE(events.listeners("ssh-output:s2").empty());
  // A reloaded page starts without listeners; ids are never reused.
  events.clear();
  EXPECT_TRUE(events.listeners("ssh-output:s1").empty());
  EXPECT_GT(events.listen("ssh-output:s1", 7), b);
}

}  // namespace
}  // namespace quorlex::platform::shell
