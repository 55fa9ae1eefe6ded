#include "profile_manager/local_files.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/sysinfo.hpp"
#include "profile_manager/zip.hpp"
#include "support/child_checks.hpp"
#include "support/disks.hpp"
#include "support/ipc_process.hpp"
#include "support/shell_files.hpp"
#include "support/ssh_host.hpp"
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
  // Trailing slashes would lead through the link: it goes alone all the same.
  fs::create_directory_symlink(dir / "target", dir / "slashlink");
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
      {p("slashlink") + "//", true, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(local_delete(c.path, c.is_dir)), c.error) << c.path;
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dirlink")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "slashlink")));
  EXPECT_FALSE(fs::exists(dir / "readonly"));
  EXPECT_EQ(slurp(dir / "target" / "keep"), "k");
  EXPECT_TRUE(fs::is_directory(dir / "adir"));
}

// A folder path that ends in "." or ".." names the folder a link leads to, or a parent:
// deleting it would empty what lies behind. It is refused before anything is removed.
TEST(LocalFiles, AFolderDeleteOfAPathEndingInDotOrDotDotIsRefused) {
  TempDir dir;
  fs::create_directories(dir / "keys");
  fs::create_directories(dir / "work");
  for (const char* key : {"keys/a", "keys/b", "keys/c", "work/notes"}) dir.write(key, "k");
  fs::create_directory_symlink(dir / "keys", dir / "work/l5");
  const std::string work = (dir / "work").string();
  for (const std::string& path : {work + "/l5/.", work + "/l5/..", work + "/..", work + "/l5/.//", work + "/../"}) {
    EXPECT_EQ(error_of(local_delete(path, true)), "Refusing to delete " + path + ": it ends in \".\" or \"..\"");
  }
  EXPECT_EQ(TempDir::names_in(dir / "keys"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(TempDir::names_in(dir / "work"), (std::vector<std::string>{"l5", "notes"}));
  // A name that merely starts with dots is a name like any other.
  fs::create_directories(dir / "work/..d");
  dir.write("work/..d/x", "x");
  EXPECT_EQ(error_of(local_delete(work + "/..d", true)), "ok");
}

// The root folder itself, as "/" or "//", is refused before it is listed. The deletes run in
// a child shut into a folder of its own (chroot), so that one that went on could empty only
// that folder, whose file the test then finds gone.
TEST(LocalFiles, AFolderDeleteOfTheRootFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may shut a child into a folder";
  TempDir dir;
  dir.write("canary", "c");
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        testing::ChildChecks checks;
        if (!CHILD_CHECK(checks, ::chroot(dir.path().c_str()) == 0 && ::chdir("/") == 0)) checks.exit();
        for (const std::string path : {"/", "//", "///"}) {
          const std::string refused = "Refusing to delete " + path + ": it is the root folder";
          if (!CHILD_CHECK(checks, error_of(local_delete(path, true)) == refused)) std::cerr << path << "\n";
        }
        checks.exit();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(TempDir::names_in(dir.path()), std::vector<std::string>{"canary"});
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

// The files of /proc are the kernel's switches: a save writes them as it always did, with
// nothing read first or written back.
TEST(LocalFiles, SavesReachTheFilesOfProc) {
  testing::IpcProcess ipc;
  auto saved = ipc.call("local_write_file", json::Value::object({{"path", "/proc/self/comm"},
                                                                  {"content", json::Bytes{'r', 'e', 'n', 'a', 'm', 'e', 'd'}}}));
  EXPECT_EQ(json::write(saved), R"({"id":1,"ok":null})");
  auto read = ipc.call("local_read_file", json::Value::object({{"path", "/proc/self/comm"}}));
  EXPECT_EQ(json::write(read), R"({"id":2,"ok":[114,101,110,97,109,101,100,10]})");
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

// Saves through quorlex-ipc as the unprivileged test user (root ignores permissions), on
// real file systems made for the test.
class LocalSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORLEX_REQUIRE_TEST_HOSTS();  // the test users
    const passwd* account = ::getpwnam(env.user.c_str());
    ASSERT_TRUE(account);
    uid = account->pw_uid;
    gid = account->pw_gid;
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_EQ(::chown(dir.path().c_str(), uid, gid), 0);
  }
  testing::IpcProcess::Options as_user(std::optional<std::size_t> file_size = {}, std::vector<std::string> extra = {}) {
    return {std::move(extra), std::nullopt, file_size, env.user};
  }
  // A file of the test user's.
  void make(const fs::path& path, const std::string& content, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << content;
    ASSERT_EQ(::chown(path.c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  // "ok", or the save's error text.
  static std::string save(testing::IpcProcess& ipc, const fs::path& path, const std::string& content) {
    auto answer = ipc.call("local_write_file", json::Value::object({{"path", path.string()},
                                                                     {"content", json::Bytes(content.begin(), content.end())}}));
    const json::Value* err = answer.find("err");
    return err ? err->as_string() : "ok";
  }
  static struct stat status_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
  }
  static std::string no_room(const fs::path& path, std::string_view why) {
    return "Not enough space on the disk to save " + path.string() + ": " + std::string(why);
  }

  testing::SshTestHost env;
  TempDir dir;
  uid_t uid = 0;
  gid_t gid = 0;
};

// A 21,600-byte file saved with 105,000 bytes on a disk that has no room for them.
TEST_F(LocalSaves, ASaveTheDiskHasNoRoomForLeavesTheOldContent) {
  testing::SmallDisk disk(dir / "small", 64 * 1024, env.user);
  ASSERT_TRUE(disk.mounted());
  const fs::path conf = dir / "small/conf", other = dir / "small/other-name";
  const std::string old(21600, 'o');
  ASSERT_NO_FATAL_FAILURE(make(conf, old));
  ASSERT_EQ(::link(conf.c_str(), other.c_str()), 0);
  const ino_t inode = status_of(conf).st_ino;
  testing::IpcProcess ipc(as_user());

  EXPECT_EQ(save(ipc, conf, std::string(105000, 'n')), no_room(conf, "No space left on device (os error 28)"));
  EXPECT_EQ(slurp(conf), old);
  EXPECT_EQ(slurp(other), old);
  EXPECT_EQ(save(ipc, dir / "small/new", std::string(105000, 'n')),
            no_room(dir / "small/new", "No space left on device (os error 28)"));
  EXPECT_FALSE(fs::exists(dir / "small/new")) << "a file the save made goes again";
  // Through a chain of links that names nothing, the file is made at its end and goes again.
  fs::create_symlink("c2", dir / "small/c1");
  fs::create_symlink("end.txt", dir / "small/c2");
  EXPECT_EQ(save(ipc, dir / "small/c1", std::string(105000, 'n')),
            no_room(dir / "small/c1", "No space left on device (os error 28)"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "small/end.txt")));
  EXPECT_EQ(save(ipc, dir / "small/c1", "end"), "ok");
  EXPECT_EQ(slurp(dir / "small/end.txt"), "end");
  EXPECT_TRUE(fs::is_symlink(dir / "small/c1") && fs::is_symlink(dir / "small/c2"));
  fs::remove(dir / "small/end.txt");

  // With the disk full to the last block, a shorter text still fits in the file's place.
  (void)testing::shell_output("cat /dev/zero > " + testing::quoted(dir / "small/fill") + " 2>/dev/null");
  const std::string shorter(10000, 's');
  EXPECT_EQ(save(ipc, conf, shorter), "ok");
  EXPECT_EQ(slurp(conf), shorter);
  EXPECT_EQ(slurp(other), shorter);
  EXPECT_EQ(status_of(conf).st_ino, inode);
  EXPECT_EQ(ipc.finish(), 0);
}

TEST_F(LocalSaves, ASaveKeepsTheFileItWritesOver) {
  // A hard link, a link, another user's file the user's group may write, a bind-mounted
  // file, a file in a folder where no new file can be made, and the user's own 0444 file.
  ASSERT_NO_FATAL_FAILURE(make(dir / "linked", "old"));
  ASSERT_EQ(::link((dir / "linked").c_str(), (dir / "other-name").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(make(dir / "target", "old"));
  fs::create_symlink("target", dir / "link");
  std::ofstream(dir / "shared") << "old";
  ASSERT_EQ(::chown((dir / "shared").c_str(), 0, gid), 0);
  ASSERT_EQ(::chmod((dir / "shared").c_str(), 0664), 0);
  TempDir sources;
  ::chmod(sources.path().c_str(), 0755);
  ASSERT_NO_FATAL_FAILURE(make(sources / "hosts", "old"));
  ASSERT_NO_FATAL_FAILURE(make(dir / "bound", "old"));
  testing::BindMounts mounts;
  ASSERT_TRUE(mounts.bind(sources / "hosts", dir / "bound"));
  fs::create_directory(dir / "frozen");
  ASSERT_NO_FATAL_FAILURE(make(dir / "frozen/conf", "old"));
  ASSERT_EQ(::chown((dir / "frozen").c_str(), uid, gid), 0);
  ASSERT_EQ(::chmod((dir / "frozen").c_str(), 0555), 0);
  ASSERT_NO_FATAL_FAILURE(make(dir / "readonly", "old", 0444));
  struct Case {
    fs::path saved, holder;  // the path saved, and the file that must hold the new text
  } cases[] = {{dir / "linked", dir / "other-name"}, {dir / "link", dir / "target"}, {dir / "shared", dir / "shared"},
               {dir / "bound", sources / "hosts"},   {dir / "frozen/conf", dir / "frozen/conf"}};
  std::map<fs::path, struct stat> before;
  for (const auto& c : cases) before[c.holder] = status_of(c.holder);
  testing::IpcProcess ipc(as_user());
  for (const auto& c : cases) {
    EXPECT_EQ(save(ipc, c.saved, "new text"), "ok") << c.saved;
    EXPECT_EQ(slurp(c.holder), "new text") << c.saved;
    const struct stat now = status_of(c.holder), was = before[c.holder];
    EXPECT_EQ(std::tie(now.st_ino, now.st_uid, now.st_gid, now.st_mode, now.st_nlink),
              std::tie(was.st_ino, was.st_uid, was.st_gid, was.st_mode, was.st_nlink))
        << c.saved;
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(save(ipc, dir / "readonly", "new text"), "Permission denied (os error 13)");
  EXPECT_EQ(slurp(dir / "readonly"), "old");
  EXPECT_EQ(ipc.finish(), 0);
  ::chmod((dir / "frozen").c_str(), 0755);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"bound", "frozen", "link", "linked", "other-name", "readonly",
                                                   "shared", "target"}));
}

// A file-size limit (as a quota refuses a write while the disk shows room) refuses the
// reservation before anything of the old text is written over.
TEST_F(LocalSaves, ALimitOnTheFileSizeRefusesTheSaveBeforeItCutsAnything) {
  const std::string old(40000, 'o');
  ASSERT_NO_FATAL_FAILURE(make(dir / "conf", old));
  testing::IpcProcess ipc(as_user(64 * 1024));
  EXPECT_EQ(save(ipc, dir / "conf", std::string(100000, 'n')), no_room(dir / "conf", "File too large (os error 27)"));
  EXPECT_EQ(slurp(dir / "conf"), old);
  EXPECT_EQ(save(ipc, dir / "new", std::string(100000, 'n')), no_room(dir / "new", "File too large (os error 27)"));
  EXPECT_FALSE(fs::exists(dir / "new"));
  EXPECT_EQ(save(ipc, dir / "conf", std::string(50000, 'n')), "ok");
  EXPECT_EQ(slurp(dir / "conf"), std::string(50000, 'n'));
  // A shorter text that is still over the limit, on ext4: the reservation lies within the old
  // length, which no limit checks, so the length itself is held against the limit.
  testing::LoopDisk ext4(dir / "ext4", 4 << 20, env.user, "ext4");
  const fs::path big_path = (ext4.mounted() ? ext4.path() : dir.path()) / "big";
  const std::string big(200000, 'b');
  ASSERT_NO_FATAL_FAILURE(make(big_path, big));
  EXPECT_EQ(save(ipc, big_path, std::string(100000, 'n')), no_room(big_path, "File too large (os error 27)"));
  EXPECT_EQ(slurp(big_path), big);
  // Through a link that names nothing: the file is made where it points, and goes again
  // when the save fails.
  fs::create_symlink("made-through", dir / "dangling");
  EXPECT_EQ(save(ipc, dir / "dangling", std::string(100000, 'n')), no_room(dir / "dangling", "File too large (os error 27)"));
  EXPECT_FALSE(fs::exists(dir / "made-through"));
  EXPECT_EQ(save(ipc, dir / "dangling", "made"), "ok");
  EXPECT_EQ(slurp(dir / "made-through"), "made");
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(ipc.finish(), 0);
}

// ext2 cannot reserve room: the old bytes are kept, the disk's free blocks are counted
// first, and a write that fails puts the old bytes back. Where the machine has no loop
// device, a tmpfs taken for such a disk (the test switch) stands in.
TEST_F(LocalSaves, WhereTheDiskCannotReserveTheOldContentIsKeptAndPutBack) {
  const fs::path at = dir / "disk";
  std::optional<testing::LoopDisk> ext2(std::in_place, at, 1 << 20, env.user);
  std::optional<testing::SmallDisk> tmpfs;
  std::vector<std::string> extra;
  if (!ext2->mounted()) {
    ext2.reset();
    tmpfs.emplace(at, 256 * 1024, env.user);
    ASSERT_TRUE(tmpfs->mounted());
    extra.push_back("QUORLEX_TEST_NO_RESERVE=1");
    std::cerr << "no loop device here: a tmpfs stands in for a disk that cannot reserve\n";
  }
  const fs::path conf = at / "conf";
  const std::string old(21600, 'o');
  ASSERT_NO_FATAL_FAILURE(make(conf, old));
  (void)testing::shell_output("cat /dev/zero > " + testing::quoted(at / "fill") + " 2>/dev/null");
  {
    testing::IpcProcess ipc(as_user({}, extra));
    const std::string refused = save(ipc, conf, std::string(105000, 'n'));
    EXPECT_TRUE(refused.starts_with(no_room(conf, "")) && refused.find(" more bytes needed, ") != std::string::npos)
        << refused;
    EXPECT_EQ(slurp(conf), old);
    EXPECT_EQ(save(ipc, conf, std::string(10000, 's')), "ok");
    EXPECT_EQ(slurp(conf), std::string(10000, 's'));
    EXPECT_EQ(ipc.finish(), 0);
  }
  fs::remove(at / "fill");

  // A text past a file-size limit is refused before anything is written, a shorter one over
  // an old file past the limit included.
  testing::IpcProcess limited(as_user(16 * 1024, extra));
  EXPECT_EQ(save(limited, conf, std::string(100000, 'n')), no_room(conf, "File too large (os error 27)"));
  EXPECT_EQ(slurp(conf), std::string(10000, 's'));
  EXPECT_EQ(save(limited, at / "new", std::string(100000, 'n')), no_room(at / "new", "File too large (os error 27)"));
  EXPECT_FALSE(fs::exists(at / "new"));
  const std::string large(100000, 'l');
  ASSERT_NO_FATAL_FAILURE(make(at / "large", large));
  EXPECT_EQ(save(limited, at / "large", std::string(50000, 'n')), no_room(at / "large", "File too large (os error 27)"));
  EXPECT_EQ(slurp(at / "large"), large);
  fs::remove(at / "large");

  // The old content is held while the file is rewritten: past 64 MiB the save is refused
  // before anything is written.
  ASSERT_EQ(::truncate(conf.c_str(), (64 << 20) + 1), 0);
  EXPECT_EQ(save(limited, conf, "x"), "Not saved: " + conf.string() + " is over 64 MiB, too large to rewrite in place");
  EXPECT_EQ(fs::file_size(conf), (64u << 20) + 1);
  EXPECT_EQ(limited.finish(), 0);
}

// A file with holes (a disk image, a database) on ext2, which reserves nothing: the room
// check counts the blocks the file holds, not its length, and a write that still runs out of
// room part-way (the disk's own bookkeeping blocks are not counted) writes back the old bytes
// it reached and keeps every other one.
TEST_F(LocalSaves, AFileWithHolesOnADiskThatCannotReserveKeepsEveryOldByte) {
  testing::LoopDisk ext2(dir / "disk", 1 << 20, env.user);
  if (!ext2.mounted()) GTEST_SKIP() << "no loop device here";
  const fs::path sparse = dir / "disk/sparse", fill = dir / "disk/fill";
  {
    std::ofstream out(sparse, std::ios::binary);
    out << "HEAD";
    out.seekp(1 << 20);
    out << "TAIL";
  }
  ASSERT_EQ(::chown(sparse.c_str(), uid, gid), 0);
  const std::string old = slurp(sparse);
  ASSERT_EQ(old.size(), (1u << 20) + 4);
  const std::uint64_t held = static_cast<std::uint64_t>(status_of(sparse).st_blocks) * 512;
  ASSERT_LT(held, 16u * 1024) << "the file has holes";
  (void)testing::shell_output("cat /dev/zero > " + testing::quoted(fill) + " 2>/dev/null");
  testing::IpcProcess ipc(as_user());

  // By its length, 200 KiB fit in the file's place.
  const std::string refused = save(ipc, sparse, std::string(200 * 1024, 'n'));
  EXPECT_TRUE(refused.starts_with(no_room(sparse, "")) && refused.find(" more bytes needed, ") != std::string::npos)
      << refused;
  EXPECT_EQ(slurp(sparse), old);

  // Room for the new text's blocks beyond those the file holds, none for an indirect block.
  ASSERT_EQ(::truncate(fill.c_str(), static_cast<off_t>(fs::file_size(fill) - 20 * 1024)), 0);
  struct statvfs disk {};
  ASSERT_EQ(::statvfs(sparse.c_str(), &disk), 0);
  ASSERT_GT(disk.f_bavail, 0u);
  const std::string fits_by_count(held + disk.f_bavail * disk.f_frsize, 'n');
  EXPECT_EQ(save(ipc, sparse, fits_by_count), "No space left on device (os error 28); the old content was put back");
  EXPECT_EQ(slurp(sparse), old);
  EXPECT_EQ(ipc.finish(), 0);
}

// Disks that count no blocks: an unlimited tmpfs (size=0) reserves room like any tmpfs, so a
// save past a file-size limit is refused and the file kept; a ramfs reserves nothing and has
// nothing to count, so its saves write over the file keeping the old bytes.
TEST_F(LocalSaves, DisksThatCountNoBlocksKeepTheOldContent) {
  testing::SmallDisk unlimited(dir / "tmpfs", 0, env.user);
  testing::RamDisk ram(dir / "ramfs", env.user);
  ASSERT_TRUE(unlimited.mounted() && ram.mounted());
  const std::string old(20000, 'o');
  for (const auto& at : {unlimited.path(), ram.path()}) {
    const fs::path conf = at / "conf";
    ASSERT_NO_FATAL_FAILURE(make(conf, old));
    {
      testing::IpcProcess limited(as_user(16 * 1024));
      EXPECT_EQ(save(limited, conf, std::string(100000, 'n')), no_room(conf, "File too large (os error 27)")) << at;
      EXPECT_EQ(slurp(conf), old) << at;
      EXPECT_EQ(limited.finish(), 0);
    }
    testing::IpcProcess ipc(as_user());
    EXPECT_EQ(save(ipc, conf, std::string(100000, 'n')), "ok") << at;
    EXPECT_EQ(slurp(conf), std::string(100000, 'n')) << at;
    EXPECT_EQ(save(ipc, conf, "short"), "ok") << at;
    EXPECT_EQ(slurp(conf), "short") << at;
    EXPECT_EQ(ipc.finish(), 0);
  }
}

// quorlex-ipc ignores the file-size signal itself: under a limit, with the signal's default
// action (which ends a process), a write past the limit answers its error and the next call
// is answered too.
TEST_F(LocalSaves, AWritePastTheFileSizeLimitAnswersItsErrorAndTheShellGoesOn) {
  std::string noise(200000, '\0');
  std::uint32_t state = 7;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
  ASSERT_NO_FATAL_FAILURE(make(dir / "noise.bin", noise));
  testing::IpcProcess ipc(as_user(64 * 1024));
  auto zipped = ipc.call("local_zip", json::Value::object({{"src", (dir / "noise.bin").string()},
                                                           {"dest", (dir / "noise.zip").string()}}));
  EXPECT_EQ(json::write(zipped), R"x({"id":1,"err":"File too large (os error 27)"})x");
  EXPECT_EQ(save(ipc, dir / "after", "still here"), "ok");
  EXPECT_EQ(slurp(dir / "after"), "still here");
  EXPECT_EQ(ipc.finish(), 0);
}

}  // namespace
}  // namespace quorlex::profile_manager
