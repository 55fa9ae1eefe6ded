// The headless shell's line protocol, which tests outside the project rely on.
#include <gtest/gtest.h>

#include "support/ipc_process.hpp"

namespace quorlex::testing {
namespace {

TEST(IpcProtocol, AnswersEveryLineAndEchoesIds) {
  IpcProcess ipc;
  ipc.send_line(R"({"id":"a","cmd":"no_such_command","args":{}})");
  EXPECT_EQ(*ipc.read_line(), R"({"id":"a","err":"Command no_such_command not found"})");
  ipc.send_line("not json");
  EXPECT_EQ(*ipc.read_line(), R"({"id":null,"err":"invalid request: expected ident at line 1 column 2"})");
  ipc.send_line(R"([1,2])");
  EXPECT_EQ(*ipc.read_line(), R"({"id":null,"err":"invalid request: expected an object with \"id\" and \"cmd\""})");
  ipc.send_line(R"({"id":[1,{"x":2}],"cmd":"Load_profiles"})");
  EXPECT_EQ(*ipc.read_line(), R"({"id":[1,{"x":2}],"err":"Command Load_profiles not found"})");
  ipc.send_line(R"({"id":7,"cmd":"plugin:event|emit","args":{}})");
  EXPECT_EQ(*ipc.read_line(), R"({"id":7,"err":"Command plugin:event|emit not found"})");
  EXPECT_EQ(ipc.finish(), 0);
}

}  // namespace
}  // namespace quorlex::testing
