#include "profile_manager/snippets.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/ipc_process.hpp"
#include "support/temp_dir.hpp"

namespace quorlex::profile_manager {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(Snippets, FileTextComesBackUnchanged) {
  TempDir dir;
  fs::path app = dir / "data" / "com.quorlex.korvinade";
  // No file yet: "[]", and the folder is not made.
  EXPECT_EQ(load_snippets(app), "[]");
  EXPECT_FALSE(fs::exists(app));

  struct Case {
    std::string_view content;
  } cases[] = {{"[\n  {\"id\": \"1\", \"name\": \"Disk\", \"command\": \"df -h\"}\n]"},
               {"not json at all {"},
               {"Grüße, 日本, 🚀"},
               {""}};
  for (const auto& c : cases) {
    ASSERT_TRUE(save_snippets(app, c.content));
    EXPECT_EQ(load_snippets(app), c.content);
  }
  EXPECT_EQ(fs::file_size(app / "snippets.json"), 0u);  // the empty text is stored as it is
  // Saving replaces the file whole; nothing else stays in the folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(app)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"snippets.json"});
}

TEST(Snippets, Failures) {
  TempDir dir;
  dir.write("snippets.json", "ok\xc3");
  EXPECT_EQ(load_snippets(dir.path()).error(), "stream did not contain valid UTF-8");
  fs::create_directory(dir / "odd");
  fs::create_directory(dir / "odd" / "snippets.json");
  EXPECT_EQ(load_snippets(dir / "odd").error(), "Is a directory (os error 21)");
  dir.write("plainfile", "");
  EXPECT_EQ(save_snippets(dir / "plainfile" / "app", "[]").error(), "Not a directory (os error 20)");
}

TEST(SnippetCommands, UseThePerUserFolder) {
  TempDir dir;
  testing::IpcProcess ipc({"XDG_DATA_HOME=" + dir.path().string()});
  EXPECT_EQ(json::write(ipc.call("load_snippets")), R"({"id":1,"ok":"[]"})");
  EXPECT_EQ(json::write(ipc.call("save_snippets", json::Value::object({{"content", "[{\"id\":\"x\"}]"}}))),
            R"({"id":2,"ok":null})");
  EXPECT_EQ(json::write(ipc.call("load_snippets")), R"({"id":3,"ok":"[{\"id\":\"x\"}]"})");
  EXPECT_EQ(json::write(ipc.call("save_snippets", json::Value::object({{"content", json::Value()}}))),
            R"({"id":4,"err":"invalid args `content` for command `save_snippets`: invalid type: null, expected a string"})");
  EXPECT_EQ(ipc.finish(), 0);
  std::ifstream in(dir / "com.quorlex.korvinade" / "snippets.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[{\"id\":\"x\"}]");

  testing::IpcProcess nowhere({"XDG_DATA_HOME=", "HOME="});
  EXPECT_EQ(json::write(nowhere.call("load_snippets")), R"({"id":1,"err":"unknown path"})");
  EXPECT_EQ(nowhere.finish(), 0);
}

}  // namespace
}  // namespace quorlex::profile_manager
