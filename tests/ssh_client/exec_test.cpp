#include "ssh_client/exec.hpp"

#include <gtest/gtest.h>

#include "ssh_client/known_hosts.hpp"
#include "support/cut_link.hpp"
#include "support/remote_work_dir.hpp"
#include "support/ssh_host.hpp"

namespace quorlex::ssh_client {
namespace {

using testing::RemoteWorkDir;
using testing::SshTestHost;
using testing::TempDir;

TEST(ShellQuote, QuotesEveryCharacterLiterally) {
  EXPECT_EQ(shell_quote("/tmp/a b"), "'/tmp/a b'");
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_quote(""), "''");
  EXPECT_EQ(shell_quote("$(touch x) `y` \\ *\n"), "'$(touch x) `y` \\ *\n'");
}

TEST(FixedCommandLines, AreBuiltAroundQuotedPaths) {
  EXPECT_EQ(run_unzip_line("/home/u/it's.zip", "/home/u"), "unzip '/home/u/it'\\''s.zip' -d '/home/u'");
  EXPECT_EQ(run_zip_line("/srv/site", "/srv/site.zip"), "zip -r '/srv/site.zip' '/srv/site'");
  EXPECT_EQ(get_permissions_line(""), "ls -ld -- ''");
  // Root's scripts take every path as an argument, never as part of their text.
  struct RootLine {
    std::string line;
    std::string_view end;
  } root_lines[] = {{delete_sudo_line("/a b", true), "\nexit 1\n' sh -rf '/a b'"},
                    {delete_sudo_line("-f", false), "\nexit 1\n' sh -f '-f'"},
                    {delete_sudo_line("/srv/it's/link/", false), "\nexit 1\n' sh -f '/srv/it'\\''s/link/'"},
                    {*upgrade_access_line("/x", "own"), "\nexit 1\n' sh \"$USER:$USER\" '/x'"}};
  for (const auto& r : root_lines) {
    EXPECT_TRUE(r.line.starts_with("sudo -n sh -c 'trap drop EXIT\n")) << r.line;
    EXPECT_TRUE(r.line.ends_with(r.end)) << r.line;
  }
  EXPECT_EQ(*upgrade_access_line("/x", "exec"), "chmod +x -- '/x'");
  EXPECT_EQ(*upgrade_access_line("/x", "full"), "chmod 777 -- '/x'");
  EXPECT_EQ(*upgrade_access_line("", "sudoer"), "sudo -n usermod -aG sudo $USER || sudo -n usermod -aG wheel $USER");
  for (auto action : {"Exec", "exec ", "", "sudoers"})
    EXPECT_EQ(upgrade_access_line("/x", action).error(), "Invalid upgrade action") << action;
}

TEST(FixedCommandLines, UnzipsArchiveNameMatchesOnlyItself) {
  struct Case {
    const char* archive;
    const char* pattern;
  } cases[] = {
      {"/srv/kit.zip", "/srv/kit.zip"},
      {"/srv/kit[1].zip", "/srv/kit[[]1].zip"},
      {"*.zip", "[*].zip"},
      {"/srv/a?b].zip", "/srv/a[?]b].zip"},
      {"/srv/a\\b.zip", "/srv/a\\b.zip"},           // no wildcard: the backslash is a plain character
      {"/srv/a\\[b.zip", "/srv/a\\\\[[]b.zip"},     // with one, it would escape
      {"/srv/d[1]/*/k.zip", "/srv/d[1]/*/k.zip"},  // the folders are never patterns
  };
  for (const auto& c : cases) EXPECT_EQ(unzip_archive_pattern(c.archive), c.pattern) << c.archive;
  EXPECT_EQ(run_unzip_line("/srv/it's[1].zip", "/srv"), "unzip '/srv/it'\\''s[[]1].zip' -d '/srv'");
}

class RemoteExec : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORLEX_REQUIRE_TEST_HOSTS();
    client = login(env.user);
    ASSERT_TRUE(client);
    ASSERT_TRUE(remote.make([this](const std::string& line) { return exec_command(*client, line); }));
  }
  std::optional<SshClient> login(const std::string& user) {
    auto c = connect_exec({env.host, 22, user, env.password, std::nullopt}, known_hosts_check(dir.path() / "kh"));
    EXPECT_TRUE(c) << c.error();
    if (!c) return std::nullopt;
    return std::move(*c);
  }
  SshTestHost env;
  TempDir dir;
  std::optional<SshClient> client;
  RemoteWorkDir remote;
  const std::string& work = remote.path();
};

TEST_F(RemoteExec, ReturnsStandardOutputOnly) {
  struct Case {
    const char* command;
    Result<std::string> expected;
  } cases[] = {
      {"echo out; echo err >&2; exit 3", std::string("out\n")},
      {"echo only-err >&2", std::string("")},
      {"", std::string("")},
      {"printf 'a\\351b'", fail("stream did not contain valid UTF-8")},
      {"cat", std::string("")},  // its input is closed at once
  };
  for (const auto& c : cases) EXPECT_EQ(exec_command(*client, c.command), c.expected) << c.command;

  auto big = exec_command(*client, "head -c 3000000 /dev/zero | tr '\\0' a; head -c 3000000 /dev/zero >&2");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 3000000u);
  EXPECT_EQ(exec_command(*client, std::string("echo a\0b", 8)).error(),
            "The command line contains a NUL character and was not sent");
}

TEST_F(RemoteExec, QuotedPathsRunNothing) {
  const std::string name = work + "/it's $(touch x); `touch y`.txt";
  ASSERT_TRUE(exec_command(*client, "touch -- " + shell_quote(name)));
  auto line = get_permissions(*client, name);
  ASSERT_TRUE(line) << line.error();
  EXPECT_NE(line->find("it's $(touch x); `touch y`.txt"), std::string::npos) << *line;
  EXPECT_TRUE(upgrade_access(*client, name, "exec"));
  EXPECT_EQ(*exec_command(*client, "cd -- " + shell_quote(work) + " && ls -A; test -x " + shell_quote(name) + " && echo x"),
            "it's $(touch x); `touch y`.txt\nx\n");
  EXPECT_EQ(*exec_command(*client, "ls -d ~/x ~/y 2>/dev/null"), "") << "a substitution ran";
  EXPECT_EQ(get_permissions(*client, std::string("a\0b", 3)).error(),
            "The path contains a NUL character and was not sent");
}

TEST_F(RemoteExec, FailedFixedCommandsReportTheirError) {
  struct Case {
    const char* command;
    Result<std::string> expected;
  } cases[] = {
      {"echo ok; echo noise >&2", std::string("ok\n")},
      {"echo out; exit 3", fail("exit status 3")},
      {"echo out; printf '  why\\n\\n' >&2; exit 1", fail("why")},
      {"kill -KILL $$", fail("killed by signal KILL")},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_checked(*client, c.command), c.expected) << c.command;

  auto missing = get_permissions(*client, work + "/none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "ls: cannot access '" + work + "/none': No such file or directory");
  // Without a question to wait on, a refused sudo fails at once with its own text.
  for (const auto& user : {env.user, env.sudopw_user}) {
    auto other = login(user);
    ASSERT_TRUE(other);
    auto refused = delete_sudo(*other, "/tmp/quorlex-nothing", false);
    ASSERT_FALSE(refused) << user;
    EXPECT_EQ(refused.error(), "sudo: a password is required") << user;
  }
  auto sudoer = login(env.sudo_user);
  ASSERT_TRUE(sudoer);
  ASSERT_TRUE(exec_command(*client, "mkdir -p -- " + shell_quote(work + "/d/e")));
  auto deleted = delete_sudo(*sudoer, work + "/d", true);
  EXPECT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*exec_command(*client, "ls -A -- " + shell_quote(work)), "");
}

// rm follows a trailing slash through a link: the sudo delete of a folder names the link
// without it, so the link goes alone and the folder it names keeps its files. What every
// folder delete refuses is refused before the command runs; the root folder is refused even
// on a connection that is cut already, where any command would fail with the channel.
TEST_F(RemoteExec, TheSudoDeleteOfAFolderRemovesALinkAloneAndRefusesWhatEveryFolderDeleteRefuses) {
  auto sudoer = login(env.sudo_user);
  ASSERT_TRUE(sudoer);
  ASSERT_TRUE(exec_checked(*client, "cd -- " + shell_quote(work) +
                                        " && mkdir keys && touch keys/a keys/b && ln -s keys link && ln -s keys link2"));
  for (const std::string& path : {work + "/link/", work + "/link2//"}) {
    auto deleted = delete_sudo(*sudoer, path, true);
    EXPECT_TRUE(deleted) << path << ": " << deleted.error();
  }
  for (const std::string& path : {work + "/keys/.", work + "/keys/..", work + "/keys/../"})
    EXPECT_EQ(delete_sudo(*sudoer, path, true).error(), "Refusing to delete " + path + ": it ends in \".\" or \"..\"");
  EXPECT_EQ(*exec_command(*client, "cd -- " + shell_quote(work) + " && find . | sort"), ".\n./keys\n./keys/a\n./keys/b\n");

  testing::CutLink link(env.host);
  auto cut = connect_exec({"127.0.0.1", link.port(), env.sudo_user, env.password, std::nullopt},
                          known_hosts_check(dir.path() / "kh-cut"));
  ASSERT_TRUE(cut) << cut.error();
  link.cut();
  for (const std::string path : {"/", "//"})
    EXPECT_EQ(delete_sudo(*cut, path, true).error(), "Refusing to delete " + path + ": it is the root folder");
}

TEST_F(RemoteExec, AFailingCommandsStandardErrorIsKeptToItsFirst64KiB) {
  // Ten megabytes of noise neither hold the command up nor stay in memory.
  auto noisy = exec_checked(*client, "head -c 10000000 /dev/zero | tr '\\0' e >&2; echo done; exit 2");
  ASSERT_FALSE(noisy);
  EXPECT_EQ(noisy.error(), std::string(64 * 1024, 'e'));
  // Both streams in turns: reading one to its end before the other would stall the command.
  auto both = exec_checked(*client, "for i in 1 2 3 4 5 6; do head -c 1000000 /dev/zero >&2; head -c 1000000 /dev/zero | tr '\\0' o; done");
  ASSERT_TRUE(both) << both.error().substr(0, 100);
  EXPECT_EQ(both->size(), 6000000u);
  EXPECT_EQ(both->find_first_not_of('o'), std::string::npos);
}

TEST_F(RemoteExec, AccessChangesRefuseASymbolicLinkAndLeaveItsTarget) {
  const std::string target = work + "/target";
  const std::string link = work + "/it's a link";
  ASSERT_TRUE(exec_command(*client, "cd -- " + shell_quote(work) + " && touch target && chmod 600 target && ln -s target " +
                                        shell_quote("it's a link") + " && mkdir dir && ln -s dir dirlink"));
  struct Case {
    std::string path;
    const char* action;
  } cases[] = {{link, "full"}, {link, "exec"}, {link, "own"}, {work + "/dirlink/", "full"}};
  for (const auto& c : cases) {
    auto changed = upgrade_access(*client, c.path, c.action);
    ASSERT_FALSE(changed) << c.path << " " << c.action;
    EXPECT_EQ(changed.error(), "Not changed: " + c.path + " is a symbolic link");
  }
  EXPECT_EQ(*exec_command(*client, "cd -- " + shell_quote(work) + " && stat -c %a target dir"), "600\n755\n");
  // A sudoer's ownership change through a link to a root file leaves the file root's.
  auto sudoer = login(env.sudo_user);
  ASSERT_TRUE(sudoer);
  ASSERT_TRUE(exec_command(*client, "chmod 755 -- " + shell_quote(work)));
  ASSERT_TRUE(exec_checked(*sudoer, "cd -- " + shell_quote(work) + " && sudo -n touch rootfile && sudo -n ln -s rootfile rootlink"));
  EXPECT_EQ(upgrade_access(*sudoer, work + "/rootlink", "own").error(), "Not changed: " + work + "/rootlink is a symbolic link");
  EXPECT_EQ(*exec_command(*client, "stat -c %U -- " + shell_quote(work + "/rootfile")), "root\n");
  // The item itself, and a missing one, as before; a mode the host refuses is reported.
  EXPECT_TRUE(upgrade_access(*client, target, "full"));
  EXPECT_EQ(*exec_command(*client, "stat -c %a -- " + shell_quote(target)), "777\n");
  EXPECT_FALSE(upgrade_access(*client, work + "/none", "exec"));
  auto refused = upgrade_access(*client, "/etc/hostname", "full");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "chmod: changing permissions of '/etc/hostname': Operation not permitted");
}

TEST_F(RemoteExec, UnzipExtractsTheNamedArchiveOnly) {
  // Each archive holds one file named after it; the names are patterns that match the others.
  const char* names[] = {"kit1.zip", "kit[1].zip", "*.zip", "k?t1.zip", "a\\[b.zip"};
  std::string setup = "cd -- " + shell_quote(work);
  for (int i = 0; const char* name : names) {
    std::string member = "member" + std::to_string(i++);
    setup += " && echo x > " + member + " && zip -q " + shell_quote(name) + " " + member + " && rm " + member;
  }
  ASSERT_TRUE(exec_checked(*client, setup));
  for (int i = 0; const char* name : names) {
    std::string out = work + "/out" + std::to_string(i);
    auto unzipped = run_unzip(*client, work + "/" + name, out);
    ASSERT_TRUE(unzipped) << name << ": " << unzipped.error();
    EXPECT_EQ(*exec_command(*client, "ls -A -- " + shell_quote(out)), "member" + std::to_string(i++) + "\n") << name;
  }
}

TEST_F(RemoteExec, ZipAndUnzipOverExistingFilesDoNotWaitForAnAnswer) {
  ASSERT_TRUE(exec_command(*client, "cd -- " + shell_quote(work) + " && mkdir site && echo hi > site/a.txt"));
  auto zipped = run_zip(*client, "site", work + "/site.zip");
  // zip runs in the login directory: the relative source is not found there.
  ASSERT_FALSE(zipped);
  zipped = run_zip(*client, work + "/site", work + "/site.zip");
  ASSERT_TRUE(zipped) << zipped.error();
  EXPECT_NE(zipped->find("adding: "), std::string::npos);
  auto first = run_unzip(*client, work + "/site.zip", work + "/out");
  ASSERT_TRUE(first) << first.error();
  // The second unzip asks whether to replace a.txt; its input is closed, so it answers
  // "none" itself, ends, and says so.
  auto second = run_unzip(*client, work + "/site.zip", work + "/out");
  ASSERT_FALSE(second) << *second;
  EXPECT_NE(second.error().find("(EOF or read error, treating as \"[N]one\" ...)"), std::string::npos);
  EXPECT_EQ(*exec_command(*client, "cat -- " + shell_quote(work + "/out" + work + "/site/a.txt")), "hi\n");
}

}  // namespace
}  // namespace quorlex::ssh_client
