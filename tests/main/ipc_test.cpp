// The headless shell's line protocol, which tests outside the project rely on.
#include <gtest/gtest.h>

#include <map>

#include "support/ipc_process.hpp"
#include "support/temp_dir.hpp"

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

TEST(IpcProtocol, EveryLineThatIsNoRequestIsAnsweredWithIdNull) {
  IpcProcess ipc;
  struct Case {
    std::string line, error;
  } cases[] = {
      {"", "invalid request: EOF while parsing a value at line 1 column 0"},
      {"  \t", "invalid request: EOF while parsing a value at line 1 column 3"},
      {R"({"cmd":"load_snippets"})", R"(invalid request: expected an object with \"id\" and \"cmd\")"},
      {R"({"id":1,"cmd":5})", R"(invalid request: expected an object with \"id\" and \"cmd\")"},
      {R"({"id":1})", R"(invalid request: expected an object with \"id\" and \"cmd\")"},
      {R"({"id":1,"cmd":"load_snippets"} x)", "invalid request: trailing characters at line 1 column 32"},
  };
  for (const auto& c : cases) {
    ipc.send_line(c.line);
    EXPECT_EQ(ipc.read_line(), R"({"id":null,"err":")" + c.error + R"("})") << c.line;
  }
  EXPECT_EQ(ipc.finish(), 0);
}

TEST(IpcProtocol, TheEndOfInputWaitsForEveryAnswer) {
  TempDir dir;
  IpcProcess ipc({"XDG_DATA_HOME=" + dir.path().string()});
  // Tasks (in any order) and a synchronous call without "args"; input ends at once.
  ipc.send_line(R"({"id":"z1","cmd":"local_zip"})");
  ipc.send_line(R"({"id":"z2","cmd":"local_unzip","args":{"src":"/nonexistent/a.zip","dest":"/tmp"}})");
  ipc.send_line(R"({"id":"s","cmd":"load_snippets"})");
  ipc.send_line(R"({"id":"t","cmd":"get_local_stats","args":null})");
  EXPECT_EQ(ipc.finish(), 0);
  std::map<std::string, std::string> by_id;
  while (auto line = ipc.read_line(std::chrono::seconds(5))) {
    auto message = json::parse(*line).value();
    by_id[message.find("id")->as_string()] = *line;
  }
  ASSERT_EQ(by_id.size(), 4u);
  EXPECT_EQ(by_id["z1"],
            R"({"id":"z1","err":"invalid args `src` for command `local_zip`: command local_zip missing required key src"})");
  EXPECT_EQ(by_id["z2"], R"x({"id":"z2","err":"No such file or directory (os error 2)"})x");
  EXPECT_EQ(by_id["s"], R"({"id":"s","ok":"[]"})");
  EXPECT_TRUE(by_id["t"].starts_with(R"({"id":"t","ok":{"os":")")) << by_id["t"];
}

}  // namespace
}  // namespace quorlex::testing
