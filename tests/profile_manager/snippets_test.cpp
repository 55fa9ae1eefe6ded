#include "profile_manager/snippets.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorlex::profile_manager
