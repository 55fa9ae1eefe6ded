#include "platform/fs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorlex::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OsErrorText, IsTheSystemMessageWithTheNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::is_a_directory)), "Is a directory (os error 21)");
}

TEST(ReadFile, ReadsWholeFilesAndReportsTheSystemText) {
  TempDir dir;
  dir.write("hi", "hi");
  dir.write("empty", "");
  dir.write("bad.txt", "ok\xff");
  EXPECT_EQ(read_file(dir / "hi"), (std::vector<std::uint8_t>{'h', 'i'}));
  EXPECT_EQ(read_file(dir / "empty"), std::vector<std::uint8_t>{});
  EXPECT_EQ(read_file(dir / "missing").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(dir.path()).error(), "Is a directory (os error 21)");
  // Files that announce no size still have content.
  auto stat = read_file("/proc/self/stat");
  ASSERT_TRUE(stat);
  EXPECT_FALSE(stat->empty());

  EXPECT_EQ(read_text_file(dir / "hi"), "hi");
  EXPECT_EQ(read_text_file(dir / "bad.txt").error(), "stream did not contain valid UTF-8");
}

TEST(AtomicReplace, ReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  ASSERT_TRUE(atomic_replace(dir / "a.json", "first"));
  EXPECT_EQ(slurp(dir / "a.json"), "first");
  ::chmod((dir / "a.json").c_str(), 0600);
  ASSERT_TRUE(atomic_replace(dir / "a.json", "second, longer"));
  EXPECT_EQ(slurp(dir / "a.json"), "second, longer");
  struct stat info {};
  ::stat((dir / "a.json").c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_TRUE(atomic_replace(dir / "a.json", ""));
  EXPECT_EQ(fs::file_size(dir / "a.json"), 0u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"a.json"});
}

TEST(AtomicReplace, FailureKeepsTheOldContent) {
  TempDir dir;
  EXPECT_EQ(atomic_replace(dir / "no" / "a.json", "x").error(), "No such file or directory (os error 2)");
  // A directory in the way: the rename fails and the temporary file goes.
  fs::create_directory(dir / "taken");
  dir.write("taken/inner", "keep");
  EXPECT_EQ(atomic_replace(dir / "taken", "x").error(), "Is a directory (os error 21)");
  EXPECT_EQ(slurp(dir / "taken" / "inner"), "keep");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"taken"});
}

TEST(WalkDirectory, VisitsEachDirectoryBeforeItsContentWithoutFollowingLinks) {
  TempDir dir;
  fs::create_directories(dir / "root" / "sub" / "deeper");
  fs::create_directories(dir / "elsewhere");
  dir.write("root/sub/deeper/f", "1");
  dir.write("root/.hidden", "2");
  dir.write("elsewhere/target", "3");
  fs::create_directory_symlink(dir / "elsewhere", dir / "root" / "link");

  std::vector<std::string> seen;
  std::map<std::string, std::pair<bool, bool>> kinds;
  ASSERT_TRUE(walk_directory(dir / "root", [&](const WalkEntry& e) -> Result<void> {
    seen.push_back(e.relative.string());
    kinds[e.relative.string()] = {e.is_dir, e.is_symlink};
    EXPECT_EQ(e.path, dir / "root" / e.relative);
    return {};
  }));
  std::vector<std::string> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{".hidden", "link", "sub", "sub/deeper", "sub/deeper/f"}));
  auto index = [&](std::string_view name) { return std::find(seen.begin(), seen.end(), name) - seen.begin(); };
  EXPECT_LT(index("sub"), index("sub/deeper"));
  EXPECT_LT(index("sub/deeper"), index("sub/deeper/f"));
  EXPECT_EQ(kinds["link"], std::make_pair(false, true));
  EXPECT_EQ(kinds["sub"], std::make_pair(true, false));

  int visits = 0;
  auto stopped = walk_directory(dir / "root", [&](const WalkEntry&) -> Result<void> {
    ++visits;
    return fail("stop here");
  });
  EXPECT_EQ(stopped.error(), "stop here");
  EXPECT_EQ(visits, 1);
  auto nothing = [](const WalkEntry&) -> Result<void> { return {}; };
  EXPECT_EQ(walk_directory(dir / "missing", nothing).error(),
            "IO error for operation on " + (dir / "missing").string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(walk_directory(dir / "bad\xff", nothing).error(),
            "IO error for operation on " + (dir / "bad\uFFFD").string() + ": No such file or directory (os error 2)");
  // A link as the root is followed.
  fs::create_directory_symlink(dir / "root" / "sub", dir / "rootlink");
  std::vector<std::string> below_link;
  ASSERT_TRUE(walk_directory(dir / "rootlink", [&](const WalkEntry& e) -> Result<void> {
    below_link.push_back(e.relative.string());
    return {};
  }));
  EXPECT_EQ(below_link, (std::vector<std::string>{"deeper", "deeper/f"}));
}

}  // namespace
}  // namespace quorlex::platform
