// The single SFTP operations against the real test host. The host runs on this machine,
// so a test reads what reached it straight from the disk.
#include "ssh_client/sftp.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "ssh_client/exec.hpp"
#include "ssh_client/known_hosts.hpp"
#include "ssh_client/save.hpp"
#include "support/cut_link.hpp"
#include "support/sftp_fixture.hpp"
#include "support/silent_host.hpp"
#include "support/ssh_host.hpp"

namespace quorlex::ssh_client {
namespace {

using testing::Sftp;
using testing::file_text;

const std::string nul_refused = "[Session(-34)] path provided contains a 0 byte";

// The failure of a call whose value the test does not need.
template <class T>
Result<void> drop(Result<T> result) {
  if (!result) return fail(result.error());
  return {};
}

TEST(SftpRules, StatusWordsAndPathJoins) {
  struct Status {
    unsigned long status;
    std::string_view words;
  } statuses[] = {{1, "end of file"},   {2, "no such file"},   {3, "permission denied"}, {4, "failure"},
                  {11, "file already exists"}, {14, "no space on filesystem"}, {21, "link loop"},
                  {0, "unknown error"}, {22, "unknown error"}};
  for (const auto& s : statuses) EXPECT_EQ(sftp_status_message(s.status), s.words) << s.status;

  struct Join {
    std::string_view directory, name, path;
  } joins[] = {{"/", "etc", "/etc"},         {"", "etc", "/etc"},          {"/home/u", "a", "/home/u/a"},
               {"/home/u/", "a", "/home/u/a"}, {"/home/u//", "a", "/home/u/a"}, {"C:\\d", "a\\b", "C:\\d/a\\b"}};
  for (const auto& j : joins) EXPECT_EQ(join_remote_path(j.directory, j.name), j.path) << j.directory;

  EXPECT_TRUE(check_remote_path("/a\\b"));
  EXPECT_EQ(check_remote_path(std::string("/a\0b", 4)).error(), nul_refused);
}

TEST_F(Sftp, ListingsAreSortedAndNameEveryEntryWhole) {
  sh("mkdir src Docs empty && printf 12345 > b.txt && touch README a.TXT Zeta Äpfel 'a\\b' "
     "\"$(printf 'caf\\351')\" && ln -s src lnk");
  auto listed = list_files(*client, work);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"Docs", "empty", "src", "a.TXT", "a\\b", "b.txt",
                                                       "caf\xEF\xBF\xBD", "lnk", "README", "Zeta", "Äpfel"}));
  for (const auto& e : *listed) {
    EXPECT_EQ(e.path, work + "/" + e.name);
    EXPECT_EQ(e.is_dir, e.name == "Docs" || e.name == "src" || e.name == "empty") << e.name;
  }
  EXPECT_EQ((*listed)[5].size, 5u);
  EXPECT_EQ(list_files(*client, work + "//"), listed);
  EXPECT_EQ(list_files(*client, work + "/empty")->size(), 0u);

  auto root = list_files(*client, "/");
  ASSERT_TRUE(root) << root.error();
  bool saw_tmp = false;
  for (const auto& e : *root) {
    EXPECT_EQ(e.path, "/" + e.name);
    saw_tmp |= e.name == "tmp" && e.is_dir;
  }
  EXPECT_TRUE(saw_tmp);

  // The backslash is part of the name: delete, rename and write reach that very file.
  EXPECT_TRUE(write_file(*client, work + "/a\\b", std::vector<std::uint8_t>{'x'}));
  EXPECT_EQ(file_text(work + "/a\\b"), "x");
  EXPECT_TRUE(rename_path(*client, work + "/a\\b", work + "/c\\d"));
  EXPECT_TRUE(delete_path(*client, work + "/c\\d", false));
  EXPECT_FALSE(std::filesystem::exists(work + "/c\\d"));
}

TEST_F(Sftp, FailuresCarryTheHostsStatus) {
  sh("mkdir d && printf 0123456789 > ten && ln -s none broken");
  const std::string missing = work + "/none";
  struct Case {
    const char* what;
    Result<void> result;
    std::string expected;
  } cases[] = {
      {"list missing", drop(list_files(*client, missing)), "[SFTP(2)] no such file"},
      {"list a file", drop(list_files(*client, work + "/ten")), "[SFTP(2)] no such file"},
      {"read missing", drop(read_file(*client, missing)), "[SFTP(2)] no such file"},
      {"write where not allowed", write_file(*client, "/etc/quorlex-no", {}), "[SFTP(3)] permission denied"},
      {"create over a file", create_file(*client, work + "/ten"), "[SFTP(4)] failure"},
      {"mkdir existing", create_dir(*client, work + "/d"), "[SFTP(4)] failure"},
      {"mkdir without parent", create_dir(*client, missing + "/x"), "[SFTP(2)] no such file"},
      {"rename onto a name", rename_path(*client, work + "/d", work + "/ten"), "[SFTP(4)] failure"},
      {"unlink a folder", delete_path(*client, work + "/d", false), "Unlink failed: [SFTP(4)] failure"},
      {"tree delete of a file", delete_path(*client, work + "/ten", true), "[SFTP(2)] no such file"},
      {"unlink missing", delete_path(*client, missing, false), "Unlink failed: [SFTP(2)] no such file"},
      {"NUL unlink", delete_path(*client, std::string("/tmp\0x", 6), false), "Unlink failed: " + nul_refused},
      {"NUL list", drop(list_files(*client, std::string("/\0", 2))), nul_refused},
      {"NUL write", write_file(*client, std::string("/tmp/a\0b", 8), {}), nul_refused},
      {"NUL rename", rename_path(*client, work + "/d", std::string("/tmp/\0", 6)), nul_refused},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error(), c.expected) << c.what;
  }
  EXPECT_EQ(file_text(work + "/ten"), "0123456789") << "an exclusive create keeps what is there";

  struct Exists {
    std::string path;
    bool exists;
  } exists[] = {{work, true}, {work + "/ten", true}, {work + "/broken", false}, {missing, false},
                {std::string("/tmp\0", 5), false}};
  for (const auto& e : exists) EXPECT_EQ(path_exists(*client, e.path), e.exists) << e.path;
  EXPECT_EQ(remaining(), "./broken\n./d\n./ten\n");
}

TEST_F(Sftp, ReadWriteAndCreateKeepEveryByte) {
  std::vector<std::uint8_t> bytes(300000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(write_file(*client, work + "/bin", bytes));
  EXPECT_EQ(read_file(*client, work + "/bin"), bytes);
  ASSERT_TRUE(write_file(*client, work + "/bin", {}));
  EXPECT_EQ(read_file(*client, work + "/bin")->size(), 0u);
  ASSERT_TRUE(create_file(*client, work + "/new"));
  ASSERT_TRUE(create_dir(*client, work + "/folder"));
  EXPECT_EQ(*exec_command(*client, "cd " + work + " && stat -c '%n %a %s' new bin && stat -c '%n %a' folder"),
            "new 644 0\nbin 644 0\nfolder 755\n");
}

// The peak resident size of this process in KiB since `reset_peak` (VmHWM).
std::size_t peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

TEST_F(Sftp, AWriteHoldsOneSliceOfTheContentAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer keeps freed memory, so the peak says nothing here";
#endif
  const std::vector<std::uint8_t> content(64 << 20, 'w');
  reset_peak();
  const std::size_t before = peak_kib();
  ASSERT_TRUE(write_file(*client, work + "/big", content));
  EXPECT_LT(peak_kib() - before, 16u << 10) << "KiB above the content itself";
  EXPECT_EQ(std::filesystem::file_size(work + "/big"), content.size());
}

TEST_F(Sftp, FifosDevicesAndFoldersAreRefusedBeforeAnyOpen) {
  sh("mkfifo fifo && ln -s fifo to-fifo && mkdir d");
  const std::string fifo = work + "/fifo";
  const std::vector<std::uint8_t> bytes{'x'};
  struct Case {
    const char* what;
    Result<void> result;
    std::string path;
  } cases[] = {
      {"read a FIFO", drop(read_file(*client, fifo)), fifo},
      {"read a device without end", drop(read_file(*client, "/dev/zero")), "/dev/zero"},
      {"read a folder", drop(read_file(*client, work + "/d")), work + "/d"},
      {"write a FIFO", write_file(*client, fifo, bytes), fifo},
      {"write through a link to a FIFO", write_file(*client, work + "/to-fifo", bytes), work + "/to-fifo"},
      {"write a device", write_file(*client, "/dev/null", bytes), "/dev/null"},
      {"create over a FIFO", create_file(*client, fifo), fifo},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error(), "Not a regular file: " + c.path) << c.what;
  }
  EXPECT_EQ(remaining(), "./d\n./fifo\n./to-fifo\n");
}

TEST_F(Sftp, PathsOf100KBAnd1MBFailAndLeaveTheSessionWorking) {
  for (std::size_t size : {std::size_t{100000}, std::size_t{1000000}}) {
    const std::string path = work + "/" + std::string(size, 'p');
    EXPECT_FALSE(list_files(*client, path)) << size;
    EXPECT_FALSE(read_file(*client, path)) << size;
    EXPECT_FALSE(write_file(*client, path, std::vector<std::uint8_t>{'x'})) << size;
    EXPECT_FALSE(create_file(*client, path)) << size;
    EXPECT_FALSE(path_exists(*client, path)) << size;
  }
  EXPECT_TRUE(write_file(*client, work + "/after", std::vector<std::uint8_t>{'x'}));
  EXPECT_EQ(remaining(), "./after\n");
}

TEST_F(Sftp, TreeDeletesGoChildrenFirstAndStopAtTheFirstFailure) {
  // A tree with links (whose targets stay), a name that is no UTF-8 and a backslash.
  sh("mkdir -p keep t/sub/deeper && touch keep/target t/sub/deeper/f \"t/$(printf 'n\\377')\" 't/x\\y' && "
     "ln -s ../keep t/to-folder && ln -s ../keep/target t/to-file");
  ASSERT_TRUE(delete_path(*client, work + "/t", true));
  EXPECT_EQ(remaining(), "./keep\n./keep/target\n");

  // a_dir goes, the locked folder's file fails, what follows and the root stay.
  sh("mkdir -p t/a_dir t/m_locked && touch t/a_dir/f t/m_locked/x t/z.txt && chmod 555 t/m_locked");
  auto partial = delete_path(*client, work + "/t", true);
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error(), "Failed to delete " + work + "/t/m_locked/x: [SFTP(3)] permission denied");
  EXPECT_EQ(remaining(), "./keep\n./keep/target\n./t\n./t/m_locked\n./t/m_locked/x\n./t/z.txt\n");

  sh("chmod 755 t/m_locked && mkdir t/m_locked/busy && chmod 555 t/m_locked");
  auto rmdir = delete_path(*client, work + "/t/m_locked/busy", true);
  ASSERT_FALSE(rmdir);
  EXPECT_EQ(rmdir.error(), "rmdir failed: [SFTP(3)] permission denied");
}

// A tree delete never enters a link: not one named as the folder, and not one that another
// member of a shared folder's group (mode 2775) swaps in for a subfolder while the delete
// runs. The swap is made by that user at a fixed moment: once the shared folder is listed.
TEST_F(Sftp, TreeDeletesNeverEnterALink) {
  sh("mkdir -p keep/inner && touch keep/f keep/inner/g && ln -s keep lnk && ln -s keep lnk2");
  ASSERT_TRUE(delete_path(*client, work + "/lnk", true));
  ASSERT_TRUE(delete_path(*client, work + "/lnk2//", true)) << "trailing slashes lead through no link";
  EXPECT_EQ(remaining(), "./keep\n./keep/f\n./keep/inner\n./keep/inner/g\n");

  sh("chmod 711 . && mkdir private && chmod 700 private && touch private/id_ed25519 && "
     "mkdir -p shared/a shared/b shared/c && touch shared/a/x shared/b/y shared/c/z && "
     "chgrp " + env.shared_group + " shared && chmod 2775 shared");
  auto peer = connect_exec({env.host, 22, env.peer_user, env.password, std::nullopt}, known_hosts_check(dir.path() / "kh-peer"));
  ASSERT_TRUE(peer) << peer.error();
  const std::string shared = work + "/shared";
  auto channel = SftpChannel::open(*client);
  ASSERT_TRUE(channel) << channel.error();
  int swaps = 0;
  auto deleted = delete_recursive(*channel, shared, [&](std::string_view listed) {
    if (listed != shared) return;
    ++swaps;
    auto swapped = exec_checked(*peer, "cd -- " + shell_quote(shared) + " && mv b b.moved && ln -s " +
                                           shell_quote(work + "/private") + " b && mv c c.moved && touch c");
    EXPECT_TRUE(swapped) << swapped.error();
  });
  EXPECT_EQ(swaps, 1);
  // The link and the file in the subfolders' places went; what the other user moved aside
  // keeps the folder from going.
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(deleted.error().starts_with("rmdir failed: ")) << deleted.error();
  EXPECT_EQ(remaining(), "./keep\n./keep/f\n./keep/inner\n./keep/inner/g\n./private\n./private/id_ed25519\n"
                         "./shared\n./shared/b.moved\n./shared/b.moved/y\n./shared/c.moved\n./shared/c.moved/z\n");
}

// A folder path that ends in "." or ".." leads through a link, or to a parent: the delete
// refuses it before anything is listed or removed.
TEST_F(Sftp, AFolderDeleteOfAPathEndingInDotOrDotDotIsRefused) {
  sh("mkdir keys work && touch keys/a keys/b keys/c work/notes && ln -s ../keys work/l5");
  for (const std::string& path : {work + "/work/l5/.", work + "/work/l5/..", work + "/work/..", work + "/work/l5/./"}) {
    auto refused = delete_path(*client, path, true);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error(), "Refusing to delete " + path + ": it ends in \".\" or \"..\"");
  }
  EXPECT_EQ(remaining(), "./keys\n./keys/a\n./keys/b\n./keys/c\n./work\n./work/l5\n./work/notes\n");
}

// The root folder itself is refused before anything is listed: on a connection that is cut
// already, the answer is the refusal, not the failure of a channel.
TEST_F(Sftp, AFolderDeleteOfTheRootFolderIsRefusedBeforeAnythingIsListed) {
  testing::CutLink link(env.host);
  auto cut = connect_exec({"127.0.0.1", link.port(), env.user, env.password, std::nullopt},
                          known_hosts_check(dir.path() / "kh-cut"));
  ASSERT_TRUE(cut) << cut.error();
  link.cut();
  for (const std::string path : {"/", "//", "///"})
    EXPECT_EQ(delete_path(*cut, path, true).error(), "Refusing to delete " + path + ": it is the root folder");
}

// A link that falls silent part-way through a listing of a big folder or the read of a
// large file: the call ends with the time-out within 40 s of the silence, and every later
// call on that connection fails at once with the same text. The cases run side by side,
// one wait of about 30 s for the lot.
TEST_F(Sftp, AHostThatFallsSilentEndsTheCallAndEveryLaterCallAtOnce) {
  sh("mkdir big && (cd big && seq -w 20000 | xargs touch) && head -c 33554432 /dev/zero > large && touch small");
  struct Case {
    std::string what;
    std::uint64_t silent_after;  // bytes from this side before the link falls silent
    std::function<Result<void>(SshClient&)> call;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"listing", 4000, [&](SshClient& c) { return drop(list_files(c, work + "/big")); },
       "[Session(-9)] Timed out waiting on socket"},
      {"read", 20000, [&](SshClient& c) { return drop(read_file(c, work + "/large")); }, "Timed out waiting on socket"},
  };
  std::vector<testing::LinkedClient> linked;
  std::vector<std::uint64_t> silent_after;
  for (const auto& c : cases) {
    auto made = testing::connect_through_link(env, env.user, dir.path() / "kh-silent");
    ASSERT_TRUE(made) << made.error();
    linked.push_back(std::move(*made));
    silent_after.push_back(c.silent_after);
  }
  auto answers = testing::run_falling_silent(linked, silent_after,
                                             [&](std::size_t i) { return cases[i].call(linked[i].client); });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto& answer = answers[i];
    ASSERT_TRUE(answer.went_silent) << c.what;
    ASSERT_FALSE(answer.result) << c.what;
    EXPECT_EQ(answer.result.error(), c.error) << c.what;
    EXPECT_LT(answer.after_silence, std::chrono::seconds(40)) << c.what;

    SshClient& dead = linked[i].client;
    const std::function<Result<void>()> later[] = {
        [&] { return drop(list_files(dead, work)); },
        [&] { return drop(read_file(dead, work + "/small")); },
        [&] { return drop(exec_command(dead, "true")); },
        [&] { return create_dir(dead, work + "/new"); },
    };
    for (const auto& call : later) testing::expect_fails_at_once(call, c.error, c.what);
    EXPECT_FALSE(path_exists(dead, work)) << c.what;
  }
  EXPECT_EQ(remaining().find("./new"), std::string::npos);
}

}  // namespace
}  // namespace quorlex::ssh_client
