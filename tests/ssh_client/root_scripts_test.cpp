// Root's scripts against the real test host: root acts only on what it checked. Another local
// user (the peer, who shares a group with a folder root walks through) changes names there
// while the SSH user's sudo save, upload, delete and "own" run; root's files stay as they were.
#include "ssh_client/root_scripts.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "ssh_client/exec.hpp"
#include "ssh_client/known_hosts.hpp"
#include "ssh_client/sudo.hpp"
#include "support/disks.hpp"
#include "support/peer_loop.hpp"
#include "support/ssh_host.hpp"
#include "support/sudo_turns.hpp"

namespace quorlex::ssh_client {
namespace {

namespace fs = std::filesystem;
using testing::PeerLoop;
using testing::RecordingApp;
using testing::SshTestHost;
using testing::TempDir;
using testing::file_text;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Every entry below `top`, links not followed: its path, kind, owner, group, mode and content
// (a link's text), one line each, to compare byte for byte.
std::string tree_state(const fs::path& top) {
  std::ostringstream state;
  std::error_code ec;
  std::vector<fs::path> paths{top};
  for (auto it = fs::recursive_directory_iterator(top, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
    paths.push_back(it->path());
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    state << path.lexically_relative(top).string() << " " << std::oct << info.st_mode << std::dec << " " << info.st_uid
          << ":" << info.st_gid << " ";
    if (S_ISLNK(info.st_mode)) state << fs::read_symlink(path, ec).string();
    else if (S_ISREG(info.st_mode)) state << file_text(path);
    state << "\n";
  }
  return state.str();
}

// Root's entries below `top` whose names its scripts give their private folders.
std::vector<std::string> root_leftovers(const fs::path& top) {
  std::vector<std::string> left;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat info {};
    if (it->path().filename().string().starts_with(".quorlex-") && ::lstat(it->path().c_str(), &info) == 0 &&
        info.st_uid == 0)
      left.push_back(it->path().string());
  }
  return left;
}

class RootScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORLEX_REQUIRE_TEST_HOSTS();
    turn.emplace();
    const passwd* peer_entry = ::getpwnam(env.peer_user.c_str());
    const group* share = ::getgrnam(env.shared_group.c_str());
    ASSERT_TRUE(peer_entry && share);
    peer = {peer_entry->pw_uid, peer_entry->pw_gid, share->gr_gid};
    const passwd* sudo_entry = ::getpwnam(env.sudo_user.c_str());
    ASSERT_TRUE(sudo_entry);
    sudoer = sudo_entry->pw_uid;
    auto c = connect_exec({env.host, 22, env.sudo_user, env.password, std::nullopt}, known_hosts_check(local / "kh"));
    ASSERT_TRUE(c) << c.error();
    client.emplace(std::move(*c));
    before = testing::sudo_temporary_paths();
  }

  // A folder of root's that the peer's links lead to, holding root's secret.
  fs::path vault(const std::string& name) {
    const fs::path dir = local / name;
    fs::create_directory(dir);
    EXPECT_EQ(::chmod(dir.c_str(), 0700), 0);
    write_file(dir / "app.conf", "root's own", 0600);
    return dir;
  }
  // A folder of root's group that the peer may rename names in (2775, no sticky bit).
  fs::path shared(const std::string& name) {
    const fs::path dir = local / name;
    fs::create_directory(dir);
    EXPECT_EQ(::chown(dir.c_str(), 0, peer.group), 0);
    EXPECT_EQ(::chmod(dir.c_str(), 02775), 0);
    return dir;
  }
  static void write_file(const fs::path& path, const std::string& text, mode_t mode, uid_t owner = 0) {
    std::ofstream(path) << text;
    EXPECT_EQ(::chown(path.c_str(), owner, 0), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  }
  static void link(const fs::path& to, const fs::path& at, uid_t owner) {
    fs::create_symlink(to, at);
    EXPECT_EQ(::lchown(at.c_str(), owner, owner), 0);
  }
  Result<void> upload(const fs::path& remote, const std::string& text) {
    std::ofstream(local / "upload") << text;
    return upload_sudo(*client, app, (local / "upload").string(), remote.string());
  }

  SshTestHost env;
  std::optional<testing::SudoTurn> turn;
  TempDir local;
  RecordingApp app{local.path()};
  std::optional<SshClient> client;
  testing::PeerIds peer{};
  uid_t sudoer = 0;
  std::set<std::string> before;
};

// A refusal under the peer's loop: the name changed between the look and the act, or the look
// saw the peer's link in its place.
bool refused_as_changed(const std::string& error, const std::string& peer) {
  return error.ends_with(" changed while it was checked: nothing was done") ||
         error.ends_with(" is a link of another user (" + peer + "): root does not follow it");
}

// Each case: the names in a shared folder, the peer's loop over them, and one step of the
// SSH user's, issued again and again while the loop runs. Root's vault, the folder the peer's
// links lead to, stays byte for byte as it was, and nothing of root's private folders stays.
TEST_F(RootScripts, ANameChangedUnderTheStepChangesNothingOfRoots) {
  constexpr int tries = 25;
  struct Case {
    std::string name;
    // Makes the case's names in `dir` (the peer's links lead into `safe`), and starts the loop.
    std::function<PeerLoop(const fs::path& dir, const fs::path& safe)> start;
    // One step of the SSH user's, the `n`th.
    std::function<Result<void>(const fs::path& dir, int n)> step;
  };
  std::optional<int> real_d;  // a folder that the loop trades with a link, opened before it starts
  auto trade_d_with_bait = [&](const fs::path& dir, const fs::path& safe, const std::string& inside) {
    fs::create_directory(dir / "d");
    write_file(dir / "d" / inside, "old", 0600);
    link(safe, dir / "bait", peer.uid);
    real_d = ::open((dir / "d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return PeerLoop::trading(peer, dir, "d", "bait");
  };
  // The save and the upload of a new text to a path of the case's folder.
  auto save_to = [&](std::string relative) {
    return [&, relative](const fs::path& dir, int n) {
      return write_sudo(*client, (dir / relative).string(), bytes_of("new " + std::to_string(n)));
    };
  };
  auto upload_to = [&](std::string relative) {
    return [&, relative](const fs::path& dir, int n) { return upload(dir / relative, "new " + std::to_string(n)); };
  };
  Case cases[] = {
      {"save, a file of one name",
       [&](const fs::path& dir, const fs::path& safe) { return trade_d_with_bait(dir, safe, "app.conf"); },
       save_to("d/app.conf")},
      {"save in place, a file of two names",
       [&](const fs::path& dir, const fs::path& safe) {
         auto loop = trade_d_with_bait(dir, safe, "app.conf");
         EXPECT_EQ(::linkat(*real_d, "app.conf", *real_d, "app.conf.2", 0), 0);
         return loop;
       },
       save_to("d/app.conf")},
      {"upload",
       [&](const fs::path& dir, const fs::path& safe) { return trade_d_with_bait(dir, safe, "app.conf"); },
       upload_to("d/app.conf")},
      {"upload, the name traded with a link to a setuid program",
       [&](const fs::path& dir, const fs::path& safe) {
         write_file(safe / "tool", "root's program", 04755);
         write_file(dir / "tool", "old", 0755);
         link(safe / "tool", dir / "bait", peer.uid);
         return PeerLoop::trading(peer, dir, "tool", "bait");
       },
       upload_to("tool")},
      {"folder delete",
       [&](const fs::path& dir, const fs::path& safe) {
         fs::create_directory(safe / "sub");
         write_file(safe / "sub/keep", "root's own", 0600);
         return trade_d_with_bait(dir, safe, "app.conf");
       },
       [&](const fs::path& dir, int) {
         // The real d gets its sub again through the folder opened before the loop.
         (void)::mkdirat(*real_d, "sub", 0755);
         return delete_sudo(*client, (dir / "d/sub").string(), true);
       }},
      {"own",
       [&](const fs::path& dir, const fs::path& safe) { return trade_d_with_bait(dir, safe, "app.conf"); },
       [&](const fs::path& dir, int) -> Result<void> {
         (void)::fchownat(*real_d, "app.conf", 0, 0, AT_SYMLINK_NOFOLLOW);
         TRY(upgrade_access(*client, (dir / "d/app.conf").string(), "own"));
         return {};
       }},
      {"save through root's link, traded with the peer's",
       [&](const fs::path& dir, const fs::path& safe) {
         fs::create_directory(dir.string() + "-open");
         write_file(dir.string() + "-open/app.conf", "old", 0600);
         link(dir.string() + "-open/app.conf", dir / "app.conf", 0);
         link(safe / "app.conf", dir / "bait", peer.uid);
         return PeerLoop::trading(peer, dir, "app.conf", "bait");
       },
       save_to("app.conf")},
      {"save, each new name replaced with a link",
       [&](const fs::path& dir, const fs::path& safe) {
         write_file(dir / "app.conf", "old", 0600);
         return PeerLoop::planting(peer, dir, (safe / "app.conf").string());
       },
       save_to("app.conf")},
      {"upload, each new name replaced with a link",
       [&](const fs::path& dir, const fs::path& safe) {
         write_file(safe / "data", "root's own", 0600);
         write_file(dir / "app.conf", "old", 0600);
         return PeerLoop::planting(peer, dir, safe.string());
       },
       upload_to("app.conf")},
  };
  for (int c = 0; const auto& test : cases) {
    SCOPED_TRACE(test.name);
    real_d.reset();
    const fs::path safe = vault("vault" + std::to_string(c)), dir = shared("shared" + std::to_string(c));
    ++c;
    std::vector<std::string> unexpected, damage;
    // Root's files as they were, and no upload that took the mode of the program the peer's
    // link names; looked at after every step, with the loop held still.
    std::string kept;
    auto look_at_roots = [&](int n) {
      if (tree_state(safe) != kept) damage.push_back("step " + std::to_string(n) + ": " + tree_state(safe));
      for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && (info.st_mode & S_ISUID))
          damage.push_back("step " + std::to_string(n) + ": setuid " + entry.path().string());
      }
    };
    {
      PeerLoop loop = test.start(dir, safe);
      ASSERT_TRUE(loop.running());
      kept = tree_state(safe);
      for (int n = 0; n < tries; ++n) {
        auto done = test.step(dir, n);
        loop.pause();
        look_at_roots(n);
        loop.resume();
        if (done) continue;
        std::string why = done.error();
        if (why.starts_with("Sudo move failed: ")) why.erase(0, 18);
        if (!refused_as_changed(why, env.peer_user)) unexpected.push_back(why);
      }
      EXPECT_GT(loop.changes(), 0);
    }
    if (real_d) ::close(*real_d);
    EXPECT_EQ(damage, std::vector<std::string>{});
    EXPECT_EQ(unexpected, std::vector<std::string>{});
    EXPECT_EQ(root_leftovers(dir), std::vector<std::string>{});
    EXPECT_EQ(root_leftovers(safe), std::vector<std::string>{});
    EXPECT_EQ(testing::sudo_temporary_paths(), before);
  }
}

// Where neither a private folder nor a second name of the target can be made (a bind-mounted
// file: a link to it would cross mounts, a rename onto it is refused), root writes by the name
// only in a folder where nobody but root may change names: in a group folder it refuses before
// anything is written; in root's own (the existing tests: a bind-mounted file in root's folder, a
// read-only folder) and in /proc/sys it writes.
TEST_F(RootScripts, AFileThatCanOnlyBeWrittenByItsNameIsWrittenOnlyWhereNobodyElseChangesNames) {
  const fs::path dir = shared("group");
  TempDir sources;
  sources.write("hosts", "old");
  std::ofstream(dir / "hosts") << "placeholder";
  testing::BindMounts mounts;
  ASSERT_TRUE(mounts.bind(sources / "hosts", dir / "hosts"));
  auto refused = write_sudo(*client, (dir / "hosts").string(), bytes_of("new"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not saved: " + (dir / "hosts").string() +
                                 " can only be written by its name, and other users may change names in " +
                                 dir.string());
  EXPECT_EQ(file_text(sources / "hosts"), "old");
  EXPECT_EQ(TempDir::names_in(dir), std::vector<std::string>{"hosts"});
  // The upload has no road by the name: a group folder on a full disk, where not even the
  // private folder can be made, refuses it so as well (root's own folder there: test Sudo).
  testing::LoopDisk disk(local / "ext2", 1 << 20, "");
  if (disk.mounted()) {
    ASSERT_EQ(::chown(disk.path().c_str(), 0, peer.group), 0);
    ASSERT_EQ(::chmod(disk.path().c_str(), 02775), 0);
    write_file(disk.path() / "keep.conf", "old", 0640);
    disk.fill_up();
    auto full = upload(disk.path() / "keep.conf", "new");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "Sudo move failed: " + (disk.path() / "keep.conf").string() +
                                " can only be written by its name, and other users may change names in " +
                                disk.path().string());
    EXPECT_EQ(file_text(disk.path() / "keep.conf"), "old");
  }

  // A setting of the test's own network namespace, put back afterwards.
  const std::string setting = "/proc/sys/net/ipv4/ip_default_ttl", old = file_text(setting);
  ASSERT_FALSE(old.empty());
  const std::string other = old == "77\n" ? "78\n" : "77\n";
  ASSERT_TRUE(write_sudo(*client, setting, bytes_of(other)));
  EXPECT_EQ(file_text(setting), other);
  ASSERT_TRUE(write_sudo(*client, setting, bytes_of(old)));
  EXPECT_EQ(file_text(setting), old);
  EXPECT_EQ(testing::sudo_temporary_paths(), before);
}

// "own" walks the path as the saves do: another user's link on the way is refused and the file
// stays root's; through the SSH user's link and through root's, the file becomes the SSH user's.
TEST_F(RootScripts, OwnFollowsOnlyTheLinksRootMayFollow) {
  const fs::path dir = shared("group");
  const fs::path theirs = vault("theirs"), mine = vault("mine"), roots = vault("roots");
  link(theirs, dir / "peer-link", peer.uid);
  link(mine, dir / "my-link", sudoer);
  link(roots, dir / "root-link", 0);
  auto refused = upgrade_access(*client, (dir / "peer-link/app.conf").string(), "own");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (dir / "peer-link").string() + " is a link of another user (" + env.peer_user +
                                 "): root does not follow it");
  struct stat info {};
  ASSERT_EQ(::stat((theirs / "app.conf").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  for (const auto& [through, file] : {std::pair{dir / "my-link", mine}, std::pair{dir / "root-link", roots}}) {
    auto owned = upgrade_access(*client, (through / "app.conf").string(), "own");
    ASSERT_TRUE(owned) << through << ": " << owned.error();
    ASSERT_EQ(::stat((file / "app.conf").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, sudoer) << through;
    EXPECT_EQ(info.st_mode, S_IFREG | 0600u);
    EXPECT_TRUE(fs::is_symlink(through));
  }
  // A folder is given away itself, through the SSH user's link to it as a folder of the path.
  ASSERT_TRUE(upgrade_access(*client, (dir / "my-link/.").string(), "own"));
  ASSERT_EQ(::stat(mine.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, sudoer);
  EXPECT_EQ(root_leftovers(local.path()), std::vector<std::string>{});
}

// A chain of links that does not reach its end (a loop, a missing folder, more than 40 links)
// fails before anything is made, and every link stays; 40 links and a link to a missing file in
// an existing folder still reach their file.
TEST_F(RootScripts, AChainOfLinksThatDoesNotReachItsEndMakesNothing) {
  const fs::path dir = local / "chains";
  fs::create_directories(dir / "real");
  link("loop-b", dir / "loop-a", sudoer);
  link("loop-a", dir / "loop-b", sudoer);
  link("nowhere/app.conf", dir / "missing", sudoer);
  for (int n = 0; n <= 40; ++n) {
    const fs::path next = n == 40 ? fs::path("real/end.conf") : fs::path("c" + std::to_string(n + 1));
    link(next, dir / ("c" + std::to_string(n)), sudoer);
  }
  link("real/new.conf", dir / "dangling", sudoer);
  const std::string kept = tree_state(dir);
  struct Case {
    std::string path;
    std::string why;
  } cases[] = {{(dir / "loop-a").string(), "Too many levels of symbolic links"},
               {(dir / "missing").string(), "No such file or directory"},
               {(dir / "c0").string(), "Too many levels of symbolic links"},
               {(dir / "loop-a/app.conf").string(), "Too many levels of symbolic links"},
               {(dir / "nowhere/app.conf").string(), "No such file or directory"}};
  for (const auto& c : cases) {
    auto saved = write_sudo(*client, c.path, bytes_of("new"));
    ASSERT_FALSE(saved) << c.path;
    EXPECT_EQ(saved.error(), c.path + ": " + c.why);
    auto moved = upload(c.path, "new");
    ASSERT_FALSE(moved) << c.path;
    EXPECT_EQ(moved.error(), "Sudo move failed: " + c.path + ": " + c.why);
  }
  EXPECT_EQ(tree_state(dir), kept);

  ASSERT_TRUE(write_sudo(*client, (dir / "c1").string(), bytes_of("forty")));
  EXPECT_EQ(file_text(dir / "real/end.conf"), "forty");
  ASSERT_TRUE(write_sudo(*client, (dir / "dangling").string(), bytes_of("made")));
  EXPECT_EQ(file_text(dir / "real/new.conf"), "made");
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(testing::sudo_temporary_paths(), before);
}

}  // namespace
}  // namespace quorlex::ssh_client
