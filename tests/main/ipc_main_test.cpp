// The headless shell's line protocol, which tests outside the project rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>
#include <iterator>

#include "support/ipc_process.hpp"
#include "support/process_memory.hpp"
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

TEST(IpcProtocol, RequestsReadAsTheyArriveWhereverTheInputIsCut) {
  TempDir dir;
  IpcProcess ipc({"XDG_DATA_HOME=" + dir.path().string()});
  // The file's name carries an escape.
  std::string write_request = R"({"id":1,"cmd":"local_write_file","args":{"path":")" + dir.path().string() +
                              R"(/w\u00e9.bin","content":[255,0,1,200,13]}})";
  std::string input = write_request + "\n" + R"({"id":2,"cmd":"no_such"})" + "\n\n" + R"({"id":3,"cmd":"x"})" + " y\n";
  // Cut inside a number, in an escape, just before and just after each line end.
  std::vector<std::size_t> cuts = {input.find("255") + 1, input.find("\\u00e9") + 3, input.find("13]") + 1};
  for (std::size_t at = input.find('\n'); at != std::string::npos; at = input.find('\n', at + 1)) {
    cuts.push_back(at);
    cuts.push_back(at + 1);
  }
  std::sort(cuts.begin(), cuts.end());
  std::size_t from = 0;
  for (std::size_t to : cuts) {
    ipc.send_text(input.substr(from, to - from));
    from = to;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // each piece its own read
  }
  ipc.send_text(input.substr(from));
  EXPECT_EQ(ipc.read_line(), R"({"id":1,"ok":null})");
  EXPECT_EQ(ipc.read_line(), R"({"id":2,"err":"Command no_such not found"})");
  EXPECT_EQ(ipc.read_line(), R"({"id":null,"err":"invalid request: EOF while parsing a value at line 1 column 0"})");
  EXPECT_EQ(ipc.read_line(), R"({"id":null,"err":"invalid request: trailing characters at line 1 column 20"})");
  EXPECT_EQ(ipc.finish(), 0);
  std::ifstream written(dir.path() / "w\xc3\xa9.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), std::string("\xff\x00\x01\xc8\x0d", 5));
}


// quorlex-ipc's address space once it has answered a call, in bytes: a limit a little above it
// leaves no room for a worker's stack, or for a large answer.
std::size_t running_address_space(const TempDir& dir) {
  IpcProcess probe({"XDG_DATA_HOME=" + dir.path().string()});
  probe.call("load_snippets");
  return status_bytes("VmSize:", std::to_string(probe.pid()));
}

#ifdef __SANITIZE_ADDRESS__
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space"
#else
#define SKIP_UNDER_SANITIZER() (void)0
#endif

TEST(IpcProtocol, ACallNoWorkerCanTakeIsAnsweredAndTheShellGoesOn) {
  SKIP_UNDER_SANITIZER();
  TempDir dir;
  IpcProcess ipc({"XDG_DATA_HOME=" + dir.path().string()}, running_address_space(dir) + (2u << 20));
  auto stats = ipc.call("get_local_stats", json::Value(json::Object{}));
  ASSERT_TRUE(stats.find("err")) << json::write(stats);
  EXPECT_EQ(stats.find("err")->as_string(),
            "Command get_local_stats failed: cannot start a worker thread: Resource temporarily unavailable");
  // The runtime is as it was: synchronous calls still answer, and the end of input does not
  // wait for the task that never ran.
  EXPECT_EQ(json::write(ipc.call("load_snippets")), R"({"id":2,"ok":"[]"})");
  EXPECT_EQ(ipc.finish(), 0);
}

TEST(IpcProtocol, AnAnswerTooLargeToBuildIsAnsweredWithItsCause) {
  SKIP_UNDER_SANITIZER();
  TempDir dir;
  auto file = dir.path() / "large.bin";
  std::ofstream(file, std::ios::binary) << std::string(32u << 20, '\xff');
  // Room for the content, not for the piece of its text the answer is written through.
  IpcProcess ipc({"XDG_DATA_HOME=" + dir.path().string()}, running_address_space(dir) + (32u << 20) + (512u << 10));
  auto read = ipc.call("local_read_file", json::Value::object({{"path", file.string()}}));
  ASSERT_TRUE(read.find("err")) << json::write(read).substr(0, 200);
  EXPECT_EQ(read.find("err")->as_string(), "The answer could not be built: std::bad_alloc");
  EXPECT_EQ(json::write(ipc.call("load_snippets")), R"({"id":2,"ok":"[]"})");
  EXPECT_EQ(ipc.finish(), 0);
}

TEST(IpcProtocol, ARequestTooLargeForMemoryIsAnsweredAndTheShellGoesOn) {
  SKIP_UNDER_SANITIZER();
  TempDir dir;
  IpcProcess ipc({"XDG_DATA_HOME=" + dir.path().string()}, running_address_space(dir) + (64u << 20));
  // Some 170 MB of values in an 8 MB line; the id comes first, but a line that could not be
  // read is answered as any line that is no request.
  std::string line = R"({"id":"many","cmd":"load_snippets","args":{"x":[)";
  for (int i = 0; i < (8 << 20) / 3; ++i) line += "{},";
  line += "{}]}}";
  ipc.send_line(line);
  ASSERT_EQ(ipc.read_line(), R"({"id":null,"err":"invalid request: out of memory"})");
  EXPECT_EQ(json::write(ipc.call("load_snippets")), R"({"id":1,"ok":"[]"})");
  ipc.send_line(line);
  EXPECT_EQ(ipc.read_line(), R"({"id":null,"err":"invalid request: out of memory"})");
  EXPECT_EQ(json::write(ipc.call("load_snippets")), R"({"id":2,"ok":"[]"})");
  EXPECT_EQ(ipc.finish(), 0);
}

// A file's content with one value that is not a byte is refused as it always was, at the cost
// of its bytes and not of a value for each number.
TEST(IpcProtocol, AByteArrayWithOneValueThatIsNotAByteIsRefusedWithoutAGeneralCopy) {
  SKIP_UNDER_SANITIZER();
  TempDir dir;
  const std::string target = (dir.path() / "never-written").string();
  constexpr std::size_t line_bytes = 10u << 20;
  struct Case {
    std::string_view first, last, cause;
  } cases[] = {
      {"", ",256", "invalid value: integer `256`, expected u8"},
      {"", ",-1", "invalid value: integer `-1`, expected u8"},
      {"", ",2.5", "invalid type: floating point `2.5`, expected u8"},
      {R"("x",)", "", R"(invalid type: string \"x\", expected u8)"},
      {"300,", "", "invalid value: integer `300`, expected u8"},
  };
  for (const auto& c : cases) {
    IpcProcess ipc({"XDG_DATA_HOME=" + dir.path().string()});
    ipc.call("load_snippets");
    const std::size_t before = status_bytes("VmHWM:", std::to_string(ipc.pid()));
    std::string line = R"({"id":"w","cmd":"local_write_file","args":{"path":")" + target + R"(","content":[)";
    line += c.first;
    while (line.size() < line_bytes) line += "200,";
    line += "200";
    line += c.last;
    line += "]}}";
    ipc.send_line(line);
    EXPECT_EQ(ipc.read_line(), R"({"id":"w","err":"invalid args `content` for command `local_write_file`: )" +
                                   std::string(c.cause) + R"("})")
        << c.first << c.last;
    // The bytes before the value that is not one take some 2.5 MB; kept element by element,
    // the numbers took 170 MB and more.
    EXPECT_LT(status_bytes("VmHWM:", std::to_string(ipc.pid())) - before, line_bytes / 2) << c.first << c.last;
    EXPECT_EQ(ipc.finish(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace quorlex::testing
