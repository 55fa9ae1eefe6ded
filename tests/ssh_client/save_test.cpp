// The host's save against the real test host: each road it takes, and what a save that fails
// leaves. The host runs on this machine, so a test reads what reached it straight from the disk.
#include "ssh_client/save.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ssh_client/exec.hpp"
#include "ssh_client/known_hosts.hpp"
#include "support/cut_link.hpp"
#include "support/disks.hpp"
#include "support/sftp_fixture.hpp"
#include "support/ssh_host.hpp"

namespace quorlex::ssh_client {
namespace {

using testing::BindMounts;
using testing::CutLink;
using testing::Sftp;
using testing::SmallDisk;
using testing::TempDir;
using testing::file_text;

TEST_F(Sftp, ASaveThatFailsLeavesTheOldContentAndNoOtherFile) {
  // Room for the old content, not for the new one as well.
  SmallDisk disk(work + "/small", 64 * 1024, env.user);
  ASSERT_TRUE(disk.mounted());
  const std::string old(40000, 'o');
  sh("head -c 40000 /dev/zero | tr '\\0' o > small/conf && chmod 640 small/conf && ln -s small/conf link");
  auto full = write_file(*client, work + "/small/conf", std::vector<std::uint8_t>(100000, 'n'));
  ASSERT_FALSE(full);
  // Too big beside the file and in its place alike: refused before the file is cut.
  EXPECT_TRUE(full.error().starts_with("Not enough space on the host to save " + work +
                                       "/small/conf: 61440 more bytes needed, "))
      << full.error();
  EXPECT_EQ(file_text(work + "/small/conf"), old);
  EXPECT_EQ(*exec_command(*client, "cd " + work + " && ls -A small && stat -c %a small/conf"), "conf\n640\n");

  // With the disk full to the last byte, shorter content still fits in the file's place.
  sh("cat /dev/zero > small/fill 2>/dev/null; true");
  ASSERT_TRUE(write_file(*client, work + "/small/conf", std::vector<std::uint8_t>(30000, 's')));
  EXPECT_EQ(file_text(work + "/small/conf"), std::string(30000, 's'));
  sh("rm small/fill");

  // A save that fits, through the link: the file gets the content, keeps its mode, and
  // the link stays a link.
  ASSERT_TRUE(write_file(*client, work + "/link", std::vector<std::uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(file_text(work + "/small/conf"), "new");
  EXPECT_EQ(*exec_command(*client, "cd " + work + " && ls -A small && stat -c '%a %F' small/conf link"),
            "conf\n640 regular file\n777 symbolic link\n");

  // A file of root's that anyone may write, in root's folder: rewritten where it is.
  const std::string shared = (dir / "shared").string();
  std::ofstream(shared) << "old";
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(shared.c_str(), 0666);
  ASSERT_TRUE(write_file(*client, shared, std::vector<std::uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(file_text(shared), "new");
  EXPECT_EQ(*exec_command(*client, "stat -c '%U %a' " + shell_quote(shared)), "root 666\n");

  // A connection that drops half-way through the content.
  sh("head -c 4000000 /dev/zero | tr '\\0' o > big");
  CutLink link(env.host);
  auto cut = connect_exec({"127.0.0.1", link.port(), env.user, env.password, std::nullopt},
                          known_hosts_check(dir.path() / "kh-cut"));
  ASSERT_TRUE(cut) << cut.error();
  link.cut_after(1000000);
  EXPECT_FALSE(write_file(*cut, work + "/big", std::vector<std::uint8_t>(4000000, 'n')));
  EXPECT_EQ(file_text(work + "/big"), std::string(4000000, 'o'));
}

// A file of root's that the test user's group may write.
void make_shared_file(const std::string& path, const std::string& content, const std::string& user) {
  std::ofstream(path) << content;
  const passwd* entry = ::getpwnam(user.c_str());
  ASSERT_TRUE(entry);
  ASSERT_EQ(::chown(path.c_str(), 0, entry->pw_gid), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
}

TEST_F(Sftp, ASaveThatMayNotReplaceTheFileRewritesItInPlace) {
  // A hard link, the user's own read-only file, another user's file the user's group may
  // write, a bind-mounted file (a container's /etc/hosts) and a file in a folder where no
  // new file can be made.
  sh("printf old > linked && ln linked other-name && printf old > readonly && chmod 444 readonly && "
     "printf old > bound && mkdir frozen && printf old > frozen/conf");
  const std::string shared = work + "/shared";
  ASSERT_NO_FATAL_FAILURE(make_shared_file(shared, "old", env.user));
  TempDir sources;
  ::chmod(sources.path().c_str(), 0755);
  const passwd* user = ::getpwnam(env.user.c_str());
  ASSERT_TRUE(user);
  for (const char* name : {"hosts", "conf"}) {
    sources.write(name, "old");
    ASSERT_EQ(::chown((sources / name).c_str(), user->pw_uid, user->pw_gid), 0);
  }
  BindMounts mounts;
  ASSERT_TRUE(mounts.bind(sources / "hosts", work + "/bound"));
  ASSERT_TRUE(mounts.freeze_folder(work + "/frozen"));
  ASSERT_TRUE(mounts.bind(sources / "conf", work + "/frozen/conf"));
  const std::vector<std::uint8_t> content{'n', 'e', 'w'};

  ASSERT_TRUE(write_file(*client, work + "/linked", content));
  EXPECT_EQ(file_text(work + "/other-name"), "new");
  EXPECT_EQ(*exec_command(*client, "cd " + work + " && stat -c %h linked && [ linked -ef other-name ] && echo same"),
            "2\nsame\n");

  auto refused = write_file(*client, work + "/readonly", content);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "[SFTP(3)] permission denied");
  EXPECT_EQ(file_text(work + "/readonly"), "old");

  ASSERT_TRUE(write_file(*client, shared, content));
  EXPECT_EQ(file_text(shared), "new");
  EXPECT_EQ(*exec_command(*client, "stat -c '%U %a' " + shell_quote(shared)), "root 664\n");

  ASSERT_TRUE(write_file(*client, work + "/bound", content));
  EXPECT_EQ(file_text(sources / "hosts"), "new");
  ASSERT_TRUE(write_file(*client, work + "/frozen/conf", content));
  EXPECT_EQ(file_text(sources / "conf"), "new");
  EXPECT_EQ(remaining(), "./bound\n./frozen\n./frozen/conf\n./linked\n./other-name\n./readonly\n./shared\n");

  // The old content is held while the file is rewritten: a file past 64 MiB is refused
  // before anything is written.
  ASSERT_EQ(::truncate(shared.c_str(), (64 << 20) + 1), 0);
  auto huge = write_file(*client, shared, content);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "Not saved: " + shared + " is over 64 MiB, too large to rewrite in place");
  EXPECT_EQ(std::filesystem::file_size(shared), (64u << 20) + 1);

  // A connection that drops half-way through a rewrite in place cuts the file, and the
  // answer says that the old content could not be put back.
  ASSERT_NO_FATAL_FAILURE(make_shared_file(shared, std::string(4000000, 'o'), env.user));
  CutLink link(env.host);
  auto cut = connect_exec({"127.0.0.1", link.port(), env.user, env.password, std::nullopt},
                          known_hosts_check(dir.path() / "kh-cut"));
  ASSERT_TRUE(cut) << cut.error();
  link.cut_after(1000000);
  auto dropped = write_file(*cut, shared, std::vector<std::uint8_t>(4000000, 'n'));
  ASSERT_FALSE(dropped);
  EXPECT_NE(dropped.error().find("; the old content could not be put back: "), std::string::npos) << dropped.error();
}

TEST_F(Sftp, OnAHostOfOneChannelPerConnectionSavesGoEitherRoad) {
  auto one = connect_exec({env.cramped_host, 22, env.user, env.password, std::nullopt},
                          known_hosts_check(dir.path() / "kh-cramped"));
  ASSERT_TRUE(one) << one.error();
  sh("printf old > own && printf old > linked && ln linked other-name");
  const std::string shared = work + "/shared";
  ASSERT_NO_FATAL_FAILURE(make_shared_file(shared, "old", env.user));
  for (const char* name : {"/own", "/linked", "/shared", "/new"}) {
    auto saved = write_file(*one, work + name, std::vector<std::uint8_t>{'n', 'e', 'w'});
    ASSERT_TRUE(saved) << name << ": " << saved.error();
    EXPECT_EQ(file_text(work + name), "new") << name;
  }
  EXPECT_EQ(file_text(work + "/other-name"), "new");

  // This host's SFTP server writes no file past 64 KiB while its disk has room: the write
  // fails beside the file and in its place, and the old content is put back.
  const std::string old(40000, 'o');
  sh("head -c 40000 /dev/zero | tr '\\0' o > big");
  auto failed = write_file(*one, work + "/big", std::vector<std::uint8_t>(100000, 'n'));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().ends_with("; the old content was put back")) << failed.error();
  EXPECT_EQ(file_text(work + "/big"), old);
  EXPECT_EQ(remaining(), "./big\n./linked\n./new\n./other-name\n./own\n./shared\n");
}

}  // namespace
}  // namespace quorlex::ssh_client
