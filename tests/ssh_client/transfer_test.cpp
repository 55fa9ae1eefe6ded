// Uploads and downloads against the real test host, event by event. The host runs on this
// machine: what reached it is read straight from the disk.
#include "ssh_client/transfer.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "platform/fs.hpp"
#include "ssh_client/exec.hpp"
#include "ssh_client/known_hosts.hpp"
#include "support/cut_link.hpp"
#include "support/disks.hpp"
#include "support/remote_work_dir.hpp"
#include "support/silent_host.hpp"
#include "support/ssh_host.hpp"

namespace quorlex::ssh_client {
namespace {

using testing::RecordingApp;
using testing::RemoteWorkDir;
using testing::SshTestHost;
using testing::TempDir;
using testing::file_text;

// Opening an ofstream for output truncates an existing file, so a second call replaces the
// content; binary mode keeps NUL and high bytes exactly as given.
void write_text(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Leaves a socket entry at the path: a kind of file that the transfers must refuse or skip.
void make_socket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most sizeof sun_path - 1 bytes go into the zero-filled address, so the name always ends in
  // a zero byte.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  // Binding is what creates the entry on disk; closing the descriptor afterwards leaves the entry
  // in place with nothing listening on it.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  ::close(fd);
}

// Pure text rules that need no host. Trailing slashes and "." parts drop, ".." climbing back to
// nothing gives "", a backslash is no separator (so a Windows-style path is one name), and invalid
// UTF-8 such as 0xFF turns into U+FFFD.
TEST(TransferText, RootNamesMegabytesAndTheEventRecord) {
  struct Name {
    std::string_view path, root;
  } names[] = {{"/home/u/a.tar.gz", "a.tar.gz"}, {"/var/log/", "log"}, {"/", ""},        {"", ""},
               {"data/./", "data"},              {"a/..", ""},         {"x/.", "x"},      {"C:\\data\\", "C:\\data\\"},
               {"dir/a\\b", "a\\b"},             {"n\xFF", "n\xEF\xBF\xBD"}};
  for (const auto& n : names) EXPECT_EQ(root_name_of(n.path), n.root) << n.path;

  // Megabytes are bytes / 1048576 to one decimal, with ties going to the even digit: 262144 is
  // exactly 0.25 and gives "0.2", 786432 is 0.75 and gives "0.8", and 3200000 is about 3.0518 and
  // gives "3.1".
  struct Mb {
    std::uint64_t bytes;
    std::string_view text;
  } mbs[] = {{0, "0.0"}, {65536, "0.1"}, {262144, "0.2"}, {786432, "0.8"}, {3200000, "3.1"}, {1048576, "1.0"},
             {268435456, "256.0"}};
  for (const auto& m : mbs) EXPECT_EQ(format_megabytes(m.bytes), m.text) << m.bytes;

  // Fields in order: root name, file name, status, progress, a flag, details, error. Keys come out
  // sorted, and an absent file name, progress or error leaves its key out.
  TransferProgress failed{"r", "f", "error", std::nullopt, false, "Upload failed: x", "x"};
  EXPECT_EQ(json::write(to_json(failed)),
            R"({"details":"Upload failed: x","error":"x","filename":"f","root_name":"r","status":"error"})");
  // With the flag true, progress is written at single precision, so 1/3 prints as 0.33333334; with
  // it false, 1.0 prints as a double.
  TransferProgress step{"r", "a", "uploading", 1.0 / 3.0, true, "Uploading a (2/3)", std::nullopt};
  EXPECT_EQ(json::write(to_json(step)),
            R"j({"details":"Uploading a (2/3)","filename":"a","progress":0.33333334,"root_name":"r","status":"uploading"})j");
  TransferProgress done{"r", std::nullopt, "finished", 1.0, false, "Upload completed", std::nullopt};
  EXPECT_EQ(json::write(to_json(done)), R"({"details":"Upload completed","progress":1.0,"root_name":"r","status":"finished"})");
}

// One logged-in exec client and a fresh remote work folder per test; because the host is this
// machine, the same remote paths are checked with the local file system.
class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORLEX_REQUIRE_TEST_HOSTS();
    client = login(env.host);
    ASSERT_TRUE(client);
    // The work folder is made through commands on the host, so it belongs to the test user that
    // the host runs transfers as.
    ASSERT_TRUE(remote.make([this](const std::string& line) { return exec_command(*client, line); }));
  }
  // Host keys go to a known-hosts file inside the local temp folder, so no test touches the user's
  // own. On failure it records a non-fatal failure and returns nullopt, leaving the caller's
  // ASSERT to stop the test.
  std::optional<SshClient> login(const std::string& host) {
    auto c = connect_exec({host, 22, env.user, env.password, std::nullopt}, known_hosts_check(local.path() / "kh"));
    EXPECT_TRUE(c) << c.error();
    if (!c) return std::nullopt;
    return std::move(*c);
  }
  void sh(const std::string& line) {
    // The "&&" keeps the command from running in another folder when the cd fails; "--" and
    // quoting keep an odd work path from being read as an option or split.
    auto done = exec_checked(*client, "cd -- " + shell_quote(work) + " && " + line);
    ASSERT_TRUE(done) << line << ": " << done.error();
  }
  // The "transfer-progress" payloads since the last call, as compact JSON.
  std::vector<std::string> take_events() {
    std::vector<std::string> texts;
    auto all = app.events();
    // `seen` is a cursor into all recorded events, so each call returns only what came since;
    // events of other names still move it on.
    for (std::size_t i = seen; i < all.size(); ++i)
      if (all[i].name == "transfer-progress") texts.push_back(json::write(all[i].payload));
    seen = all.size();
    return texts;
  }
  // Builds the JSON in the sorted key order json::write uses, so expected and actual compare as
  // plain strings. Parts are pasted in unescaped, so any JSON escape must already be in them, and
  // an empty file name or progress omits its key.
  static std::string event(std::string_view details, std::string_view filename, std::string_view progress,
                           std::string_view root, std::string_view status) {
    std::string text = R"({"details":")" + std::string(details) + "\"";
    if (!filename.empty()) text += R"(,"filename":")" + std::string(filename) + "\"";
    if (!progress.empty()) text += R"(,"progress":)" + std::string(progress);
    return text + R"(,"root_name":")" + std::string(root) + R"(","status":")" + std::string(status) + "\"}";
  }
  // Error payloads carry no progress, and their file name is the root name itself; details are the
  // prefix followed by the error text.
  static std::string failure(std::string_view prefix, std::string_view error, std::string_view root) {
    return R"({"details":")" + std::string(prefix) + std::string(error) + R"(","error":")" + std::string(error) +
           R"(","filename":")" + std::string(root) + R"(","root_name":")" + std::string(root) + R"(","status":"error"})";
  }
  // The tree below a folder of this machine: "path kind [content]" per entry, sorted.
  static std::string tree(const std::string& root) {
    std::vector<std::string> lines;
    // The iterator does not follow links, so a link appears once, as "link", and is never entered.
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator(); ++it) {
      std::string line = std::filesystem::relative(it->path(), root).string();
      // Tested first because is_directory and is_regular_file look through a link to its target.
      if (it->is_symlink()) line += " link";
      else if (it->is_directory()) line += " dir";
      else if (it->is_regular_file()) line += " file " + file_text(it->path());
      else line += " other";
      lines.push_back(line);
    }
    // Sorting removes the file system's order, so two trees compare equal whenever they hold the
    // same entries.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
  }

  SshTestHost env;
  TempDir local;
  // Members are built in declaration order: local exists before app records into it, and remote
  // exists before work refers to its path.
  RecordingApp app{local.path()};
  std::size_t seen = 0;
  std::optional<SshClient> client;
  RemoteWorkDir remote;
  const std::string& work = remote.path();
};

// With 65536-byte steps, 3200000 bytes give 48 full steps (48 * 65536 = 3145728, progress 0.98304)
// plus a 54272-byte tail at 1.0: 49 chunk events and one "finished", 50 in all.
TEST_F(Transfer, AFileOf3200000BytesMovesIn49ChunkEventsEachWay) {
  std::string bytes(3200000, '\0');
  // Bytes cycle through 0 to 252, so a chunk written at the wrong offset changes the content.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 253);
  write_text(local / "a.bin", bytes);
  ASSERT_TRUE(upload_path(*client, app, (local / "a.bin").string(), work + "/a.bin"));
  EXPECT_EQ(file_text(work + "/a.bin"), bytes);
  auto events = take_events();
  ASSERT_EQ(events.size(), 50u);
  EXPECT_EQ(events[0], event("Uploading a.bin (0.1MB/3.1MB)", "a.bin", "0.02048", "a.bin", "uploading"));
  EXPECT_EQ(events[47], event("Uploading a.bin (3.0MB/3.1MB)", "a.bin", "0.98304", "a.bin", "uploading"));
  EXPECT_EQ(events[48], event("Uploading a.bin (3.1MB/3.1MB)", "a.bin", "1.0", "a.bin", "uploading"));
  EXPECT_EQ(events[49], event("Uploaded a.bin", "a.bin", "1.0", "a.bin", "finished"));

  ASSERT_TRUE(download_path(*client, app, work + "/a.bin", (local / "back.bin").string()));
  EXPECT_EQ(file_text(local / "back.bin"), bytes);
  events = take_events();
  ASSERT_EQ(events.size(), 50u);
  EXPECT_EQ(events[0], event("Downloading a.bin (0.1MB/3.1MB)", "a.bin", "0.02048", "a.bin", "downloading"));
  EXPECT_EQ(events[48], event("Downloading a.bin (3.1MB/3.1MB)", "a.bin", "1.0", "a.bin", "downloading"));
  EXPECT_EQ(events[49], event("Downloaded a.bin", "a.bin", "1.0", "a.bin", "finished"));
}

// Zero bytes cross no step boundary and leave no tail, so the only event is "finished" at 1.0. The
// old contents on both sides show that the target is truncated, not left as it was.
TEST_F(Transfer, EmptyFilesSendOnlyTheirFinishedEvent) {
  write_text(local / "empty", "");
  sh("printf old > empty");
  ASSERT_TRUE(upload_path(*client, app, (local / "empty").string(), work + "/empty"));
  EXPECT_EQ(file_text(work + "/empty"), "");
  EXPECT_EQ(take_events(), std::vector<std::string>{event("Uploaded empty", "empty", "1.0", "empty", "finished")});
  write_text(local / "old", "something");
  ASSERT_TRUE(download_path(*client, app, work + "/empty", (local / "old").string()));
  EXPECT_EQ(file_text(local / "old"), "");
  EXPECT_EQ(take_events(), std::vector<std::string>{event("Downloaded empty", "empty", "1.0", "empty", "finished")});
}

// Links are followed: the file link arrives as a plain file and the folder link as a real folder,
// while the FIFO and the socket leave nothing on the host.
TEST_F(Transfer, FolderUploadsCountFilesAndSkipWhatIsNoFile) {
  const std::string root = (local / "site").string();
  std::filesystem::create_directories(root + "/sub/deeper");
  write_text(root + "/a.txt", "A");
  write_text(root + "/sub/b.txt", "BB");
  write_text(local / "outside", "linked");
  std::filesystem::create_directory(local / "elsewhere");
  std::filesystem::create_symlink(local / "outside", root + "/to-file");
  std::filesystem::create_symlink(local / "elsewhere", root + "/to-folder");
  ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0644), 0);
  make_socket(root + "/sub/socket");

  // The files in the order the walk meets them, which is the file system's.
  std::vector<std::string> files;
  // Only the names matter here: they give the order in which the upload will meet the three files.
  ASSERT_TRUE(platform::walk_directory(root, [&](const platform::WalkEntry& e) -> Result<void> {
    auto name = e.path.filename().string();
    if (name == "a.txt" || name == "b.txt" || name == "to-file") files.push_back(name);
    return {};
  }));
  ASSERT_EQ(files.size(), 3u);

  ASSERT_TRUE(upload_path(*client, app, root, work + "/site/"));
  EXPECT_EQ(tree(work + "/site"), "a.txt file A\nsub dir\nsub/b.txt file BB\nsub/deeper dir\nto-file file linked\nto-folder dir\n");
  std::vector<std::string> expected;
  // Before each file, the count event reports files done over files in all, at single precision:
  // 0/3, 1/3, 2/3.
  const char* steps[] = {"0.0", "0.33333334", "0.6666667"};
  for (std::size_t k = 0; k < files.size(); ++k) {
    std::string size = files[k] == "a.txt" ? "1" : files[k] == "b.txt" ? "2" : "6";
    std::string mb = "0.0MB/0.0MB";
    expected.push_back(event("Uploading " + files[k] + " (" + std::to_string(k + 1) + "/3)", files[k], steps[k], "site",
                             "uploading"));
    // A file under 65536 bytes makes a single chunk event at 1.0, and both of its sizes round to
    // 0.0MB.
    expected.push_back(event("Uploading " + files[k] + " (" + mb + ")", files[k], "1.0", "site", "uploading"));
    expected.push_back(event("Uploaded " + files[k], files[k], "1.0", "site", "finished"));
  }
  // The folder's closing event carries no file name.
  expected.push_back(event("Upload completed", "", "1.0", "site", "finished"));
  EXPECT_EQ(take_events(), expected);

  // Onto a remote folder that exists: nothing moves, one "error" event.
  auto again = upload_path(*client, app, root, work + "/site/");
  ASSERT_FALSE(again);
  // Creating a folder that already exists fails with SFTP status 4; the upload stops there, and
  // that single error event is all it emits.
  EXPECT_EQ(again.error(), "Cannot create remote directory " + work + "/site/: [SFTP(4)] failure");
  EXPECT_EQ(take_events(), std::vector<std::string>{failure("Upload failed: ", again.error(), "site")});

  // An empty folder: the root, then one "Upload completed".
  std::filesystem::create_directory(local / "none");
  // Even with nothing to send, the remote folder is created.
  ASSERT_TRUE(upload_path(*client, app, (local / "none").string(), work + "/none"));
  EXPECT_EQ(take_events(), std::vector<std::string>{event("Upload completed", "", "1.0", "none", "finished")});
  EXPECT_TRUE(std::filesystem::is_directory(work + "/none"));
}

// A folder with mode 0 cannot be listed by the test user, so the walk fails before anything is
// sent, not even the target folder.
TEST_F(Transfer, AFolderTheWalkCannotReadFailsTheUploadBeforeAnythingMoves) {
  // Root reads every folder: the upload runs in a child that is the test user.
  const passwd* user = ::getpwnam(env.user.c_str());
  ASSERT_NE(user, nullptr);
  // Opens the temp folder to everyone, so the test user can reach the tree inside it.
  std::filesystem::permissions(local.path(), std::filesystem::perms::all);
  const std::string root = (local / "tree").string();
  std::filesystem::create_directories(root + "/locked");
  write_text(root + "/a.txt", "a");
  ::chmod((root + "/locked").c_str(), 0);
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  // The child reports through the pipe: the result text, then one line of JSON per recorded event.
  pid_t child = ::fork();
  if (child == 0) {
    ::close(answer[0]);
    std::string text = "no user";
    // setgid must come first, because once setuid drops root the process can no longer change its
    // group. If either call fails, the child reports "no user", which fails the comparison below.
    if (::setgid(user->pw_gid) == 0 && ::setuid(user->pw_uid) == 0) {
      auto c = connect_exec({env.host, 22, env.user, env.password, std::nullopt}, [](auto*, auto&) -> Result<void> { return {}; });
      RecordingApp child_app{"/"};
      auto uploaded = c ? upload_path(*c, child_app, root, work + "/up") : fail(c.error());
      text = uploaded ? "uploaded" : uploaded.error();
      for (const auto& e : child_app.events()) text += "\n" + json::write(e.payload);
    }
    (void)!::write(answer[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string text;
  char buffer[4096];
  // Reads until end of file, which comes when the child exits and its write end closes; the parent
  // closed its own write end first, or this read would never see the end.
  for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(answer[0]);
  ::waitpid(child, nullptr, 0);
  const std::string why = "IO error for operation on " + root + "/locked: Permission denied (os error 13)";
  // Exactly one event is expected, the error, so no file or folder event came before the walk
  // failed.
  EXPECT_EQ(text, why + "\n" + failure("Upload failed: ", why, "tree"));
  EXPECT_FALSE(std::filesystem::exists(work + "/up"));
}

// Downloads merge into an existing local folder, so "mine" stays. Each folder sends "Download
// completed" at its end: a, then inner before b, and top last.
TEST_F(Transfer, FolderDownloadsMergeAndEndEveryFolderInPostOrder) {
  sh("mkdir -p top/a top/b/inner keep && printf 1 > top/a/one && printf 22 > top/b/inner/two && "
     "printf 333 > top/three && touch \"top/$(printf 'n\\377')\" && printf L > keep/file && "
     "ln -s ../keep top/to-folder && ln -s ../keep/file top/to-file && ln -s nowhere keep/broken && mkfifo top/fifo && "
     "python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' top/socket");
  std::filesystem::create_directories(local / "into/top");
  write_text(local / "into/top/mine", "kept");

  ASSERT_TRUE(download_path(*client, app, work + "/top", (local / "into/top").string()));
  // The name with byte 0xFF keeps its raw bytes on disk while its events show U+FFFD; being empty,
  // it sends only "Downloaded".
  EXPECT_EQ(tree(local / "into/top"), "a dir\na/one file 1\nb dir\nb/inner dir\nb/inner/two file 22\nmine file kept\n"
                                      "n\xFF file \nthree file 333\nto-file file L\nto-folder dir\n");
  // The link to a folder becomes an empty local folder and sends no event, while the link to a
  // file arrives with its target's content.
  EXPECT_TRUE(std::filesystem::is_empty(local / "into/top/to-folder"));
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{
                event("Downloading one (0.0MB/0.0MB)", "one", "1.0", "top", "downloading"),
                event("Downloaded one", "one", "1.0", "top", "finished"),
                event("Download completed", "", "1.0", "top", "finished"),
                event("Downloading two (0.0MB/0.0MB)", "two", "1.0", "top", "downloading"),
                event("Downloaded two", "two", "1.0", "top", "finished"),
                event("Download completed", "", "1.0", "top", "finished"),
                event("Download completed", "", "1.0", "top", "finished"),
                event("Downloaded n\xEF\xBF\xBD", "n\xEF\xBF\xBD", "1.0", "top", "finished"),
                event("Downloading three (0.0MB/0.0MB)", "three", "1.0", "top", "downloading"),
                event("Downloaded three", "three", "1.0", "top", "finished"),
                event("Downloading to-file (0.0MB/0.0MB)", "to-file", "1.0", "top", "downloading"),
                event("Downloaded to-file", "to-file", "1.0", "top", "finished"),
                event("Download completed", "", "1.0", "top", "finished"),
            }));

  // A link whose target is missing fails the tree at that entry.
  auto broken = download_path(*client, app, work + "/keep", (local / "keep").string());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "[SFTP(2)] no such file");
}

// The events of one file of a folder copy that moves whole: its chunk events and "finished".
std::vector<std::string> file_events(std::string_view verb, std::string_view name, std::size_t size,
                                     std::string_view root) {
  auto mb = [](std::size_t bytes) { return format_megabytes(bytes); };
  // Per-file progress is a double ratio, unlike the single-precision count events of a folder
  // upload.
  auto ratio = [&](std::size_t done) { return json::write(json::Value(static_cast<double>(done) / static_cast<double>(size))); };
  std::vector<std::string> events;
  std::string status = verb == "Uploading " ? "uploading" : "downloading";
  auto chunk = [&](std::size_t done) {
    return R"({"details":")" + std::string(verb) + std::string(name) + " (" + mb(done) + "MB/" + mb(size) +
           R"j(MB)","filename":")j" + std::string(name) + R"(","progress":)" + ratio(done) + R"(,"root_name":")" +
           std::string(root) + R"(","status":")" + status + "\"}";
  };
  std::size_t done = 0;
  // One event at each full step, then one for the tail if the size is not a multiple. For example,
  // 100000 bytes give events at 65536 and 100000, 65536 bytes give one, and 0 bytes give none,
  // leaving only "finished".
  for (std::size_t at = progress_step_bytes; at <= size; at += progress_step_bytes) events.push_back(chunk(done = at));
  if (size > done) events.push_back(chunk(size));
  std::string past = verb == "Uploading " ? "Uploaded " : "Downloaded ";
  events.push_back(R"({"details":")" + past + std::string(name) + R"(","filename":")" + std::string(name) +
                   R"(","progress":1.0,"root_name":")" + std::string(root) + R"(","status":"finished"})");
  return events;
}

TEST_F(Transfer, ManyFilesOfAFolderKeepTheirOrderAndAFailureEndsTheCopyAtItsFile) {
  // More files than move at once, of sizes from empty to several chunks, one too large to
  // move beside the others, and a folder between them.
  auto size_of = [](std::size_t k) -> std::size_t { return k == 7 ? 600000 : (k * 37111) % 200000; };
  const std::string root = (local / "many").string();
  std::filesystem::create_directories(root + "/inner");
  for (std::size_t k = 0; k < 24; ++k) {
    std::string content(size_of(k), static_cast<char>('a' + k % 26));
    // f12 goes into the inner folder; names are padded to two digits, so they sort like their
    // numbers.
    write_text(root + (k == 12 ? "/inner/f" : "/f") + (k < 10 ? "0" : "") + std::to_string(k), content);
  }

  // Down: every file after the one that cannot be read stays off the local disk.
  std::filesystem::permissions(local.path(), std::filesystem::perms::all);
  // The host runs as the test user, so mode 000 makes the read of f15 fail; cp reads the local
  // tree, which the permissions just opened.
  sh("mkdir many && cp -r " + shell_quote(root) + "/. many/ && chmod 000 many/f15");
  auto down = download_path(*client, app, work + "/many", (local / "got").string());
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), "[SFTP(3)] permission denied");
  // Folders come first in a listing.
  std::vector<std::string> expected = file_events("Downloading ", "f12", size_of(12), "many");
  expected.push_back(event("Download completed", "", "1.0", "many", "finished"));
  for (std::size_t k = 0; k < 15; ++k) {
    if (k == 12) continue;
    std::string name = std::string("f") + (k < 10 ? "0" : "") + std::to_string(k);
    for (auto& e : file_events("Downloading ", name, size_of(k), "many")) expected.push_back(e);
  }
  expected.push_back(failure("Download failed: ", down.error(), "many"));
  EXPECT_EQ(take_events(), expected);
  std::string got = tree(local / "got");
  // f14 arrived, while f15 and every file after it stayed off the local disk.
  EXPECT_NE(got.find("f14 file"), std::string::npos);
  EXPECT_EQ(got.find("f15"), std::string::npos);
  EXPECT_EQ(got.find("f16"), std::string::npos);

  // Up, in the walk's order: a link to nowhere fails as its file, and the host keeps none
  // of the files after it.
  std::filesystem::remove(root + "/f15");
  std::filesystem::remove(root + "/f16");
  // f16 becomes a link to nowhere, so following it fails with ENOENT.
  std::filesystem::create_symlink(local / "nowhere", root + "/f16");
  std::vector<std::string> files;
  ASSERT_TRUE(platform::walk_directory(root, [&](const platform::WalkEntry& e) -> Result<void> {
    // Relative paths keep "inner/f12" in its folder, matching the lines of tree().
    if (!e.is_dir) files.push_back(e.relative.string());
    return {};
  }));
  auto up = upload_path(*client, app, root, work + "/up");
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error(), "No such file or directory (os error 2)");
  expected.clear();
  std::string kept;
  for (std::size_t k = 0; k < files.size(); ++k) {
    std::string name = std::filesystem::path(files[k]).filename().string();
    float step = static_cast<float>(k) / static_cast<float>(files.size());
    expected.push_back(event("Uploading " + name + " (" + std::to_string(k + 1) + "/" + std::to_string(files.size()) + ")",
                             name, json::write(json::Value::from_float(step)), "many", "uploading"));
    // f16 gets its count event and then the upload fails, with no chunk event for it.
    if (name == "f16") break;
    // "f07" gives 7, which picks both the size and the fill letter.
    std::size_t size = size_of(std::stoul(name.substr(1)));
    for (auto& e : file_events("Uploading ", name, size, "many")) expected.push_back(e);
    kept += files[k] + " file " + std::string(size, static_cast<char>('a' + std::stoul(name.substr(1)) % 26)) + "\n";
  }
  expected.push_back(failure("Upload failed: ", up.error(), "many"));
  EXPECT_EQ(take_events(), expected);
  std::string host = tree(work + "/up");
  std::string files_on_host;
  std::istringstream lines(host);
  // Only file lines are compared, since folders such as inner may exist on the host whichever
  // files made it.
  for (std::string line; std::getline(lines, line);)
    if (line.find(" file ") != std::string::npos) files_on_host += line + "\n";
  std::vector<std::string> sorted_kept;
  std::istringstream kept_lines(kept);
  for (std::string line; std::getline(kept_lines, line);) sorted_kept.push_back(line + "\n");
  // tree() sorts its lines, so the kept lines are sorted the same way before comparing.
  std::sort(sorted_kept.begin(), sorted_kept.end());
  std::string expected_on_host;
  for (const auto& line : sorted_kept) expected_on_host += line;
  EXPECT_EQ(files_on_host, expected_on_host);
}

// Every case fails, and each emits exactly one event: its error.
TEST_F(Transfer, SpecialFilesAndFailuresEndWithOneErrorEvent) {
  ASSERT_EQ(::mkfifo((local / "fifo").c_str(), 0644), 0);
  make_socket(local / "socket");
  sh("mkfifo fifo && printf data > file");
  // Eight bytes with a NUL inside; the length is given because a C string would stop at the NUL.
  const std::string nul_path("/tmp/a\0b", 8);
  struct Case {
    const char* what;
    bool upload;
    std::string from, to, error, root;
  } cases[] = {
      {"local FIFO", true, local / "fifo", work + "/x", "Not a regular file: " + (local / "fifo").string(), "fifo"},
      {"local socket", true, local / "socket", work + "/x", "Not a regular file: " + (local / "socket").string(), "socket"},
      {"missing local file", true, local / "none", work + "/x", "No such file or directory (os error 2)", "none"},
      {"local NUL", true, nul_path, work + "/x", "Invalid argument (os error 22)", R"(a\u0000b)"},
      {"remote not writable", true, local / "plain", "/etc/plain", "[SFTP(3)] permission denied", "plain"},
      {"remote FIFO as destination", true, local / "plain", work + "/fifo", "Not a regular file: " + work + "/fifo", "plain"},
      {"remote FIFO", false, work + "/fifo", local / "got", "Not a regular file: " + work + "/fifo", "fifo"},
      {"missing remote file", false, work + "/none", local / "got", "[SFTP(2)] no such file", "none"},
      {"missing local folder", false, work + "/file", local / "no/got", "No such file or directory (os error 2)", "file"},
      {"full disk", false, work + "/file", "/dev/full", "No space left on device (os error 28)", "file"},
      {"local FIFO as destination", false, work + "/file", local / "fifo", "No such device or address (os error 6)", "file"},
  };
  // The "plain" source must exist before the loop, for the cases that fail on the remote side.
  write_text(local / "plain", "x");
  for (const auto& c : cases) {
    auto result = c.upload ? upload_path(*client, app, c.from, c.to) : download_path(*client, app, c.from, c.to);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
    EXPECT_EQ(take_events(),
              std::vector<std::string>{failure(c.upload ? "Upload failed: " : "Download failed: ", c.error, c.root)})
        << c.what;
  }
  // No failed upload aimed at x left a file behind.
  EXPECT_FALSE(std::filesystem::exists(work + "/x"));
}

TEST_F(Transfer, AnUploadCutByAFullDiskOrADroppedConnectionEndsInItsErrorEvent) {
  // A 64 KiB file system mounted below the work folder and writable by the test user, far too
  // small for the 4000000-byte file.
  testing::SmallDisk disk(work + "/small", 64 * 1024, env.user);
  ASSERT_TRUE(disk.mounted());
  write_text(local / "big", std::string(4000000, 'b'));
  auto full = upload_path(*client, app, (local / "big").string(), work + "/small/big");
  ASSERT_FALSE(full);
  auto events = take_events();
  ASSERT_FALSE(events.empty());
  // How many chunk events come before the failure depends on the disk, so only the last event is
  // checked.
  EXPECT_EQ(events.back(), failure("Upload failed: ", full.error(), "big"));

  testing::CutLink link(env.host);
  auto cut = connect_exec({"127.0.0.1", link.port(), env.user, env.password, std::nullopt},
                          known_hosts_check(local.path() / "kh-cut"));
  ASSERT_TRUE(cut) << cut.error();
  // The relay drops the link after 1000000 bytes, partway through the 4000000-byte file.
  link.cut_after(1000000);
  auto dropped = upload_path(*cut, app, (local / "big").string(), work + "/big");
  ASSERT_FALSE(dropped);
  events = take_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), failure("Upload failed: ", dropped.error(), "big"));
}

// A link that falls silent part-way through a 24 MB upload or the download of a folder of
// 400 small files (which moves several at once, on more channels): the transfer ends in its
// error event within 40 s of the silence, and every later call on that connection fails at
// once with the same text. The cases run side by side, one wait of about 30 s for the lot.
TEST_F(Transfer, AHostThatFallsSilentEndsTheTransferAndEveryLaterCallAtOnce) {
  // 24 << 20 is 25165824 bytes.
  write_text(local / "big", std::string(24 << 20, 'b'));
  // printf '%3000s' pads "x" to 3000 bytes, so each of the 400 files is 3000 bytes.
  sh("mkdir many && for i in $(seq 400); do printf '%3000s' x > many/f$i; done");
  struct Case {
    std::string root;
    std::uint64_t silent_after;  // bytes from this side before the link falls silent
    std::function<Result<void>(SshClient&, RecordingApp&)> call;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"big", 4 << 20,
       [&](SshClient& c, RecordingApp& a) { return upload_path(c, a, (local / "big").string(), work + "/big"); },
       "Upload failed: "},
      {"many", 30000,
       [&](SshClient& c, RecordingApp& a) { return download_path(c, a, work + "/many", (local / "many").string()); },
       "Download failed: "},
  };
  std::vector<testing::LinkedClient> linked;
  std::vector<std::unique_ptr<RecordingApp>> apps;
  std::vector<std::uint64_t> silent_after;
  for (const auto& c : cases) {
    auto made = testing::connect_through_link(env, env.user, local.path() / "kh-silent");
    ASSERT_TRUE(made) << made.error();
    linked.push_back(std::move(*made));
    apps.push_back(std::make_unique<RecordingApp>(local.path()));
    silent_after.push_back(c.silent_after);
  }
  // Both cases run at once, each on its own linked connection with its own recording app, so their
  // events stay apart.
  auto answers = testing::run_falling_silent(
      linked, silent_after, [&](std::size_t i) { return cases[i].call(linked[i].client, *apps[i]); });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto& answer = answers[i];
    ASSERT_TRUE(answer.went_silent) << c.root;
    ASSERT_FALSE(answer.result) << c.root;
    // Lanes that waited on the host give libssh2's words for a time-out, a lone call its message.
    const std::string error = answer.result.error();
    // Any of the three texts counts as a time-out.
    EXPECT_TRUE(error == "Timed out waiting on socket" || error == "timed out" || error == "[Session(-9)] timed out")
        << c.root << ": " << error;
    EXPECT_LT(answer.after_silence, std::chrono::seconds(40)) << c.root;
    auto events = apps[i]->events();
    ASSERT_FALSE(events.empty()) << c.root;
    EXPECT_EQ(json::write(events.back().payload), failure(c.prefix, error, c.root));

    SshClient& dead = linked[i].client;
    const std::function<Result<void>()> later[] = {
        [&] { return c.call(dead, *apps[i]); },
        [&] { return upload_path(dead, *apps[i], (local / "big").string(), work + "/again"); },
        [&]() -> Result<void> {
          if (auto ran = exec_command(dead, "true"); !ran) return fail(ran.error());
          return {};
        },
    };
    // Each later call on the dead connection must fail at once with the same text: the same
    // transfer again, a new upload, and a plain command.
    for (const auto& call : later) testing::expect_fails_at_once(call, error, c.root);
  }
  // The upload to "again" never created its target.
  EXPECT_FALSE(std::filesystem::exists(work + "/again"));
}

TEST_F(Transfer, NamesFromAHostileHostNeverLeaveTheLocalFolder) {
  // The scripted host serves crafted names and listings.
  auto scripted = login(env.scripted_host);
  ASSERT_TRUE(scripted);
  struct Case {
    std::string remote, error;
  } cases[] = {
      {"/dotdot", "Unsafe name from the host: ../x"},
      {"/absolute", "Unsafe name from the host: /tmp/quorlex-scripted-abs"},
      {"/nul", std::string("Unsafe name from the host: a\0b", 30)},
  };
  for (const auto& c : cases) {
    auto into = local / "in" / "here";
    auto result = download_path(*scripted, app, c.remote, into.string());
    ASSERT_FALSE(result) << c.remote;
    EXPECT_EQ(result.error(), c.error);
    // The destination folder is created, yet no crafted name writes anything into it or outside
    // it.
    EXPECT_EQ(tree(local / "in"), "here dir\n") << c.remote;
    // Discards this case's events, so the later checks start clean.
    take_events();
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/quorlex-scripted-abs"));

  // The NUL never reaches the host as a shorter path.
  auto channel = SftpChannel::open(*scripted);
  ASSERT_TRUE(channel);
  // The NUL stays in the path, so libssh2 refuses it (Session -34) instead of acting on "/nul/a".
  EXPECT_EQ(delete_recursive(*channel, "/nul").error(),
            std::string("Failed to delete /nul/a") + '\0' + "b: [Session(-34)] path provided contains a 0 byte");

  // A folder whose listing never ends: the listing and a download stop.
  const std::string stopped = "Folder listing stopped: more than 1000000 entries in /endless";
  // Listing stops at 1000000 entries, and the download fails with the same text and a single error
  // event.
  EXPECT_EQ(list_files(*scripted, "/endless").error(), stopped);
  EXPECT_EQ(download_path(*scripted, app, "/endless", (local / "endless").string()).error(), stopped);
  EXPECT_EQ(take_events(), std::vector<std::string>{failure("Download failed: ", stopped, "endless")});

  // Attributes without permissions or size: a plain file whose total is 0.
  EXPECT_EQ(list_files(*scripted, "/bare"),
            (std::vector<platform::FileEntry>{{"plain", "/bare/plain", false, 0}}));
  // With a total of 0, each chunk reports 1.0, and the details show bytes moved over 0.0MB: steps
  // at 65536 and at 100000 (both 0.1MB), then "finished".
  ASSERT_TRUE(download_path(*scripted, app, "/noattrs", (local / "noattrs").string()));
  EXPECT_EQ(std::filesystem::file_size(local / "noattrs"), 100000u);
  EXPECT_EQ(take_events(), (std::vector<std::string>{
                               event("Downloading noattrs (0.1MB/0.0MB)", "noattrs", "1.0", "noattrs", "downloading"),
                               event("Downloading noattrs (0.1MB/0.0MB)", "noattrs", "1.0", "noattrs", "downloading"),
                               event("Downloaded noattrs", "noattrs", "1.0", "noattrs", "finished"),
                           }));
}

}  // namespace
}  // namespace quorlex::ssh_client
