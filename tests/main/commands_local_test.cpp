// The local commands (files, statistics, snippets) through the line protocol of quorlex-ipc.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/json.hpp"
#include "support/ipc_process.hpp"
#include "support/shell_files.hpp"
#include "support/temp_dir.hpp"

namespace quorlex::main {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;

// Ids count up from 1 in each process, so every expected line carries its call's position.
TEST(LocalFileCommands, AnswerThroughTheLineProtocol) {
  TempDir dir;
  dir.write("hi", "hi");
  testing::IpcProcess ipc;
  auto args = [](std::initializer_list<std::pair<std::string_view, json::Value>> members) {
    return json::Value::object(members);
  };
  std::string hi = (dir / "hi").string();
  // File contents travel as arrays of byte values: "hi" reads as [104,105].
  EXPECT_EQ(json::write(ipc.call("local_read_file", args({{"path", hi}}))), R"({"id":1,"ok":[104,105]})");
  std::string copy = (dir / "copy").string();
  // The bytes 0 and 255 are written raw; the read-back below checks both bytes exactly.
  auto write_answer = ipc.call("local_write_file", args({{"path", copy}, {"content", json::Value(json::Array{
                                                                                    json::Value(0), json::Value(255)})}}));
  EXPECT_EQ(json::write(write_answer), R"({"id":2,"ok":null})");
  EXPECT_EQ(read_text(dir / "copy"), std::string("\x00\xff", 2));
  // Each entry has name, full path, is_dir and size in bytes; here copy is listed before hi.
  EXPECT_EQ(json::write(ipc.call("local_list_files", args({{"path", dir.path().string()}}))),
            R"({"id":3,"ok":[{"name":"copy","path":")" + copy + R"(","is_dir":false,"size":2},{"name":"hi","path":")" +
                hi + R"(","is_dir":false,"size":2}]})");
  // A delete without isDir is refused during decoding, so hi still exists afterwards.
  EXPECT_EQ(json::write(ipc.call("local_delete", args({{"path", hi}}))),
            R"({"id":4,"err":"invalid args `isDir` for command `local_delete`: command local_delete missing required key isDir"})");
  EXPECT_TRUE(fs::exists(dir / "hi"));
  // 256 does not fit a u8, so the whole write is refused and copy keeps its two bytes.
  EXPECT_EQ(json::write(ipc.call("local_write_file", args({{"path", copy}, {"content", json::Value(json::Array{
                                                                                          json::Value(104), json::Value(256)})}}))),
            R"({"id":5,"err":"invalid args `content` for command `local_write_file`: invalid value: integer `256`, expected u8"})");
  EXPECT_EQ(read_text(dir / "copy"), std::string("\x00\xff", 2));
  // The x delimiter is needed because the expected text contains `)"`, which would end a plain raw
  // string.
  EXPECT_EQ(json::write(ipc.call("local_create_file", args({{"path", hi}}))), R"x({"id":6,"err":"File exists (os error 17)"})x");
  // With empty args, the first missing key reported is oldPath.
  EXPECT_EQ(json::write(ipc.call("local_rename", args({}))),
            R"({"id":7,"err":"invalid args `oldPath` for command `local_rename`: command local_rename missing required key oldPath"})");
  EXPECT_EQ(ipc.finish(), 0);
}

// Both requests are sent before any answer is read. The answers may arrive in either order, so the
// ids are sorted before they are compared.
TEST(LocalStatsCommand, OverlappingCallsBothAnswer) {
  testing::IpcProcess ipc;
  // An extra "state" argument is accepted, as is a request with no "args" at all.
  ipc.send_line(R"({"id":"a","cmd":"get_local_stats","args":{"state":1}})");
  ipc.send_line(R"({"id":"b","cmd":"get_local_stats"})");
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    auto line = ipc.read_line();
    ASSERT_TRUE(line);
    auto answer = json::parse(*line);
    ASSERT_TRUE(answer) << *line;
    ids.push_back(answer->find("id")->as_string());
    const json::Value* ok = answer->find("ok");
    ASSERT_TRUE(ok && ok->is_object()) << *line;
    std::vector<std::string> keys;
    for (const auto& member : ok->as_object()) keys.push_back(member.key);
    // The stats object always has these seven keys in this order.
    EXPECT_EQ(keys, (std::vector<std::string>{"os", "uptime", "cpus", "memory_total", "memory_used", "memory_pct", "disks"}));
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ipc.finish(), 0);
}

TEST(SnippetCommands, UseThePerUserFolder) {
  TempDir dir;
  testing::IpcProcess ipc({"XDG_DATA_HOME=" + dir.path().string()});
  // Before any save, load answers the string "[]".
  EXPECT_EQ(json::write(ipc.call("load_snippets")), R"({"id":1,"ok":"[]"})");
  // Snippets travel as one JSON string, which is stored and returned unchanged.
  EXPECT_EQ(json::write(ipc.call("save_snippets", json::Value::object({{"content", "[{\"id\":\"x\"}]"}}))),
            R"({"id":2,"ok":null})");
  EXPECT_EQ(json::write(ipc.call("load_snippets")), R"({"id":3,"ok":"[{\"id\":\"x\"}]"})");
  // A null content is refused as not being a string.
  EXPECT_EQ(json::write(ipc.call("save_snippets", json::Value::object({{"content", json::Value()}}))),
            R"({"id":4,"err":"invalid args `content` for command `save_snippets`: invalid type: null, expected a string"})");
  EXPECT_EQ(ipc.finish(), 0);
  // After the process exits, the file holds exactly the last accepted save.
  EXPECT_EQ(read_text(dir / "com.quorlex.korvinade" / "snippets.json"), "[{\"id\":\"x\"}]");

  // With empty XDG_DATA_HOME and HOME there is no per-user folder, so even a load fails with
  // "unknown path".
  testing::IpcProcess nowhere({"XDG_DATA_HOME=", "HOME="});
  EXPECT_EQ(json::write(nowhere.call("load_snippets")), R"({"id":1,"err":"unknown path"})");
  EXPECT_EQ(nowhere.finish(), 0);
}

}  // namespace
}  // namespace quorlex::main
