#include "profile_manager/local_files.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/sysinfo.hpp"
#include "profile_manager/zip.hpp"
#include "support/ipc_process.hpp"
#include "support/temp_dir.hpp"

namespace quorlex::profile_manager {
namespace {

namespace fs = std::filesystem;
using platform::FileEntry;
using testing::TempDir;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string error_of(const Result<void>& r) { return r ? "ok" : r.error(); }

TEST(LocalListFiles, SortsDirectoriesFirstAndCountsLinksAsFiles) {
  TempDir dir;
  fs::create_directories(dir / "list" / "dir");
  fs::create_directories(dir / "elsewhere");
  dir.write("list/b", "12345");
  dir.write("list/A", "");
  dir.write("list/.hidden", "h");
  dir.write("list/Émile", "");
  dir.write("list/zed", "");
  fs::create_directory_symlink(dir / "elsewhere", dir / "list" / "link");

  std::string base = (dir / "list").string();
  auto listed = local_list_files(base);
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> names;
  for (const auto& e : *listed) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"dir", ".hidden", "A", "b", "link", "zed", "Émile"}));
  const FileEntry& b = (*listed)[3];
  EXPECT_EQ(b.path, base + "/b");
  EXPECT_FALSE(b.is_dir);
  EXPECT_EQ(b.size, 5u);
  EXPECT_TRUE((*listed)[0].is_dir);
  EXPECT_EQ((*listed)[0].size, 0u);
  EXPECT_FALSE((*listed)[4].is_dir);  // the link to a directory

  // The requested text is kept; a separator is added only when it does not end in one.
  auto with_slash = local_list_files(base + "/");
  ASSERT_TRUE(with_slash);
  EXPECT_EQ((*with_slash)[0].path, base + "/dir");
  auto relative = local_list_files(fs::relative(dir / "list").string() + "//");
  ASSERT_TRUE(relative);
  EXPECT_EQ((*relative)[0].path, fs::relative(dir / "list").string() + "//dir");
}

TEST(LocalListFiles, EdgesAndFailures) {
  TempDir dir;
  fs::create_directory(dir / "empty");
  dir.write("file", "x");
  dir.write("bad\xff", "");
  EXPECT_EQ(local_list_files((dir / "empty").string()), std::vector<FileEntry>{});
  EXPECT_EQ(local_list_files((dir / "file").string()).error(), "Not a directory (os error 20)");
  EXPECT_EQ(local_list_files((dir / "missing").string()).error(), "No such file or directory (os error 2)");
  auto listed = local_list_files(dir.path().string());
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[1].name, "bad\uFFFD");  // names that are no UTF-8 are shown replaced
}

TEST(LocalListFiles, EmptyPathListsTheMountPointsWithTheirFreeSpace) {
  auto drives = local_list_files("");
  ASSERT_TRUE(drives);
  auto disks = platform::list_disks();
  ASSERT_EQ(drives->size(), disks.size());
  bool root_seen = false;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    const FileEntry& e = (*drives)[i];
    EXPECT_EQ(e.name, disks[i].mount);
    EXPECT_EQ(e.path, e.name);
    EXPECT_TRUE(e.is_dir);
    if (e.path == "/") {
      root_seen = true;
      struct statvfs space {};
      ASSERT_EQ(::statvfs("/", &space), 0);
      double free_bytes = static_cast<double>(space.f_bavail) * static_cast<double>(space.f_frsize);
      EXPECT_NEAR(static_cast<double>(e.size), free_bytes, 256.0 * 1024 * 1024);
    }
  }
  EXPECT_TRUE(root_seen);
}

TEST(LocalFiles, ReadWriteAndCreate) {
  TempDir dir;
  std::string file = (dir / "f.txt").string();
  EXPECT_EQ(local_read_file(file).error(), "No such file or directory (os error 2)");
  ASSERT_TRUE(local_write_file(file, std::vector<std::uint8_t>{}));
  EXPECT_EQ(local_read_file(file), std::vector<std::uint8_t>{});
  dir.write("f.txt", "a much longer text");
  ASSERT_TRUE(local_write_file(file, std::vector<std::uint8_t>{'h', 'i'}));
  EXPECT_EQ(local_read_file(file), (std::vector<std::uint8_t>{104, 105}));
  EXPECT_EQ(error_of(local_write_file((dir / "no" / "f").string(), std::vector<std::uint8_t>{1})),
            "No such file or directory (os error 2)");

  // Creating never empties what is there.
  fs::create_directory(dir / "d");
  struct Case {
    std::string path, error;
  } creates[] = {
      {(dir / "new").string(), "ok"},
      {file, "File exists (os error 17)"},
      {(dir / "d").string(), "File exists (os error 17)"},
      {(dir / "no" / "f").string(), "No such file or directory (os error 2)"},
  };
  for (const auto& c : creates) EXPECT_EQ(error_of(local_create_file(c.path)), c.error) << c.path;
  EXPECT_EQ(fs::file_size(dir / "new"), 0u);
  EXPECT_EQ(slurp(file), "hi");
}

TEST(LocalFiles, CreateDirMakesMissingAncestors) {
  TempDir dir;
  dir.write("file", "x");
  fs::create_directory(dir / "there");
  struct Case {
    std::string path, error;
  } cases[] = {
      {(dir / "a" / "b" / "c").string(), "ok"},
      {(dir / "p" / "q").string() + "/", "ok"},
      {(dir / "there").string(), "ok"},
      {"", "ok"},
      {(dir / "file").string(), "File exists (os error 17)"},
      {(dir / "file" / "x").string(), "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(local_create_dir(c.path)), c.error) << c.path;
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(dir / "p" / "q"));
}

TEST(LocalFiles, RenameReplacesFilesOnly) {
  TempDir dir;
  dir.write("one", "1");
  dir.write("two", "2");
  fs::create_directories(dir / "full" / "inner");
  fs::create_directory(dir / "other");
  auto p = [&](std::string_view name) { return (dir / name).string(); };
  EXPECT_EQ(error_of(local_rename(p("one"), p("two"))), "ok");
  EXPECT_EQ(slurp(dir / "two"), "1");
  EXPECT_FALSE(fs::exists(dir / "one"));
  EXPECT_EQ(error_of(local_rename(p("two"), p("full"))), "Is a directory (os error 21)");
  EXPECT_EQ(error_of(local_rename(p("other"), p("full"))), "Directory not empty (os error 39)");
  EXPECT_EQ(error_of(local_rename(p("missing"), p("x"))), "No such file or directory (os error 2)");
  EXPECT_EQ(error_of(local_rename(p("two"), p("other/moved"))), "ok");
  EXPECT_EQ(slurp(dir / "other" / "moved"), "1");

  // Nothing is copied between file systems.
  struct stat here {}, shm {};
  if (::stat(dir.path().c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev) {
    std::string away = "/dev/shm/quorlex-rename-test-" + std::to_string(::getpid());
    EXPECT_EQ(error_of(local_rename(p("other/moved"), away)), "Invalid cross-device link (os error 18)");
    EXPECT_FALSE(fs::exists(away));
  }
}

TEST(LocalFiles, DeleteFollowsTheFlagAndLeavesLinkTargets) {
  TempDir dir;
  fs::create_directories(dir / "tree" / "sub" / "deep");
  fs::create_directories(dir / "target");
  dir.write("target/keep", "k");
  dir.write("tree/sub/deep/f", "1");
  dir.write("tree/.hidden", "2");
  fs::create_directory_symlink(dir / "target", dir / "tree" / "sub" / "link");
  fs::create_symlink(dir / "target" / "keep", dir / "tree" / "file-link");
  dir.write("readonly", "r");
  ::chmod((dir / "readonly").c_str(), 0444);
  fs::create_directory(dir / "adir");
  fs::create_directory_symlink(dir / "target", dir / "dirlink");
  auto p = [&](std::string_view name) { return (dir / name).string(); };

  struct Case {
    std::string path;
    bool is_dir;
    std::string error;
  } cases[] = {
      {p("adir"), false, "Is a directory (os error 21)"},
      {p("readonly"), true, "Not a directory (os error 20)"},
      {p("missing"), true, "No such file or directory (os error 2)"},
      {p("missing"), false, "No such file or directory (os error 2)"},
      {p("readonly"), false, "ok"},
      {p("tree"), true, "ok"},
      {p("dirlink"), true, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(local_delete(c.path, c.is_dir)), c.error) << c.path;
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dirlink")));
  EXPECT_FALSE(fs::exists(dir / "readonly"));
  EXPECT_EQ(slurp(dir / "target" / "keep"), "k");
  EXPECT_TRUE(fs::is_directory(dir / "adir"));
}

// The commands as the page calls them, through the headless shell.
// Only whether a call failed, and with which text.
template <class T>
Result<void> outcome(Result<T> result) {
  if (!result) return fail(result.error());
  return {};
}

// A NUL in a path would reach the system call cut short and act on another file; every
// local path command refuses it first, and nothing is touched.
TEST(LocalFiles, APathHoldingANulIsRefusedBeforeAnythingIsTouched) {
  TempDir dir;
  dir.write("victim", "keep");
  fs::create_directories(dir / "vdir/inner");
  fs::create_directories(dir / "src");
  const std::string root = dir.path().string() + "/";
  const std::string nul(1, '\0');
  const std::string invalid = "Invalid argument (os error 22)";
  struct Case {
    std::string what;
    Result<void> result;
  } cases[] = {
      {"list", outcome(local_list_files(root + "vdir" + nul + "/inner"))},
      {"read", outcome(local_read_file(root + "victim" + nul + ".bak"))},
      {"write", local_write_file(root + "victim" + nul + ".bak", std::vector<std::uint8_t>{1})},
      {"create file", local_create_file(root + "new" + nul + "x")},
      {"create folder", local_create_dir(root + "newdir" + nul + "x")},
      {"rename from", local_rename(root + "victim" + nul + ".bak", root + "moved")},
      {"rename to", local_rename(root + "victim", root + "moved" + nul + "x")},
      {"delete file", local_delete(root + "victim" + nul + ".bak", false)},
      {"delete folder", local_delete(root + "vdir" + nul + "/../../..", true)},
      {"zip source", local_zip(root + "src" + nul, root + "out.zip")},
      {"zip archive", local_zip(root + "src", root + "out.zip" + nul + "x")},
      {"unzip archive", local_unzip(root + "in.zip" + nul, root + "unzipped")},
      {"unzip destination", local_unzip(root + "in.zip", root + "unzipped" + nul + "x")},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error(), invalid) << c.what;
  }
  EXPECT_EQ(slurp(dir / "victim"), "keep");
  EXPECT_TRUE(fs::exists(dir / "vdir/inner"));
  for (const char* name : {"new", "newdir", "moved", "out.zip", "unzipped"}) EXPECT_FALSE(fs::exists(dir / name)) << name;

  // The same through the line protocol, where the NUL arrives as "\u0000".
  testing::IpcProcess ipc;
  auto answer = ipc.call("local_delete", json::Value::object({{"path", root + "victim" + nul + ".bak"},
                                                               {"isDir", json::Value(false)}}));
  EXPECT_EQ(json::write(answer), R"x({"id":1,"err":"Invalid argument (os error 22)"})x");
  EXPECT_EQ(slurp(dir / "victim"), "keep");
  EXPECT_EQ(ipc.finish(), 0);
}

// FIFOs and devices are refused at once: opening one would wait for its other end, or
// read without end. Files of /proc are regular and keep working.
TEST(LocalFiles, FifosAndDevicesAreRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string not_regular = "Not a regular file: ";
  struct Case {
    std::string what, path;
    Result<void> result;
  } cases[] = {
      {"read a FIFO", fifo, outcome(local_read_file(fifo))},
      {"write a FIFO", fifo, local_write_file(fifo, std::vector<std::uint8_t>{1})},
      {"read a device", "/dev/zero", outcome(local_read_file("/dev/zero"))},
      {"unzip from a FIFO", fifo, local_unzip(fifo, (dir / "out").string())},
      {"zip into a FIFO", fifo, local_zip("/proc/self/status", fifo)},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error(), not_regular + c.path) << c.what;
  }
  auto status = local_read_file("/proc/self/status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_FALSE(status->empty());
}

}  // namespace
}  // namespace quorlex::profile_manager
