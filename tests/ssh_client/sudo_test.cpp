// Privileged writes and uploads against the real test host, with the passwordless-sudo
// user and the user whose sudo asks for a password.
#include "ssh_client/sudo.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <glob.h>
#include <set>
#include <sstream>
#include <tuple>

#include "ssh_client/exec.hpp"
#include "ssh_client/known_hosts.hpp"
#include "support/cut_link.hpp"
#include "support/disks.hpp"
#include "support/silent_host.hpp"
#include "support/ssh_host.hpp"
#include "support/sudo_turns.hpp"

namespace quorlex::ssh_client {
namespace {

using testing::RecordingApp;
using testing::SmallDisk;
using testing::SshTestHost;
using testing::TempDir;
using testing::file_text;

std::set<std::string> temporary_paths() { return testing::sudo_temporary_paths(); }

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(SudoLines, QuoteEveryPath) {
  EXPECT_EQ(private_dir_line("quorlex_upload_"), "mktemp -d -t 'quorlex_upload_XXXXXXXXXX'");
  // The paths are the root script's arguments, never part of its text.
  EXPECT_TRUE(sudo_replace_line("/tmp/q/data", "/etc/it's").starts_with("sudo -n sh -c 'trap drop EXIT\n"));
  EXPECT_TRUE(sudo_replace_line("/tmp/q/data", "/etc/it's").ends_with("\n' sh '/tmp/q/data' '/etc/it'\\''s'"));
  EXPECT_TRUE(sudo_move_line("/tmp/q/data", "-rf /").starts_with("sudo -n sh -c 'trap drop EXIT\n"));
  EXPECT_TRUE(sudo_move_line("/tmp/q/data", "-rf /").ends_with("\n' sh '/tmp/q/data' '-rf /'"));
  EXPECT_EQ(remove_tree_line("/tmp/q"), "rm -rf -- '/tmp/q'");
  EXPECT_EQ(then_remove_line("echo 'a'", "/tmp/q"),
            R"(sh -c 'eval "$1"; status=$?; rm -rf -- "$2"; exit $status' sh 'echo '\''a'\''' '/tmp/q')");

}

class Sudo : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORLEX_REQUIRE_TEST_HOSTS();
    lock.emplace();
    // Root's folder: the test users reach it only through sudo.
    target = (local / "it's target").string();
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), 0600);
    before = temporary_paths();
  }
  SshClient login(const std::string& user) {
    auto c = connect_exec({env.host, 22, user, env.password, std::nullopt}, known_hosts_check(local.path() / "kh"));
    EXPECT_TRUE(c) << c.error();
    return std::move(*c);
  }
  std::vector<std::string> events() {
    std::vector<std::string> texts;
    for (const auto& e : app.events()) texts.push_back(json::write(e.payload));
    return texts;
  }

  std::optional<testing::SudoTurn> lock;
  SshTestHost env;
  TempDir local;
  RecordingApp app{local.path()};
  std::string target;
  std::set<std::string> before;
};

TEST_F(Sudo, WritesKeepTheTargetsOwnerAndModeAndLeaveNothingBehind) {
  // Links at the names a clock-based scheme would pick in the next seconds lead nowhere.
  auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string victim = (local / "victim").string();
  std::ofstream(victim) << "victim";
  std::vector<std::string> planted;
  for (long long ms = now_ms; ms < now_ms + 3000; ++ms) {
    planted.push_back("/tmp/quorlex_upload_" + std::to_string(ms));
    (void)::symlink(victim.c_str(), planted.back().c_str());
  }
  before = temporary_paths();

  auto client = login(env.sudo_user);
  ASSERT_TRUE(write_sudo(client, target, bytes_of("new content")));
  EXPECT_EQ(file_text(target), "new content");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, 0u);
  ASSERT_TRUE(write_sudo(client, target, {}));
  EXPECT_EQ(file_text(target), "");
  EXPECT_EQ(file_text(victim), "victim");

  // A folder at the target is refused, not given a copy inside it.
  auto folder = write_sudo(client, local.path().string(), bytes_of("x"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Not a regular file: " + local.path().string());
  EXPECT_EQ(local.names(), (std::vector<std::string>{"it's target", "kh", "victim"}));
  EXPECT_EQ(temporary_paths(), before);
  for (const auto& p : planted) ::unlink(p.c_str());
}

TEST_F(Sudo, AWriteOntoAFullDiskKeepsTheTargetWhole) {
  // Room for the old content, not for the new one as well.
  SmallDisk disk(local / "small", 64 * 1024, "");
  ASSERT_TRUE(disk.mounted());
  const std::string conf = (local / "small/conf").string(), link = (local / "link").string();
  const std::string old(40000, 'o');
  std::ofstream(conf) << old;
  const passwd* owner = ::getpwnam(env.user.c_str());
  ASSERT_TRUE(owner);
  ASSERT_EQ(::chown(conf.c_str(), owner->pw_uid, owner->pw_gid), 0);
  ASSERT_EQ(::chmod(conf.c_str(), 0640), 0);
  ASSERT_EQ(::symlink(conf.c_str(), link.c_str()), 0);
  auto client = login(env.sudo_user);

  // Too big beside the file and in its place: the old content is put back.
  auto full = write_sudo(client, conf, std::vector<std::uint8_t>(100000, 'n'));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "cat: write error: No space left on device; the old content was put back");
  EXPECT_EQ(file_text(conf), old);
  // Shorter content fits in the file's place on a disk full to the last byte.
  std::ofstream(local / "small/fill") << std::string(64 * 1024, 'f');
  ASSERT_TRUE(write_sudo(client, conf, std::vector<std::uint8_t>(30000, 's')));
  EXPECT_EQ(file_text(conf), std::string(30000, 's'));
  std::filesystem::remove(local / "small/fill");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(local / "small")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"conf"});

  // Through the link, a save that fits: the file keeps its owner and mode, the link stays.
  ASSERT_TRUE(write_sudo(client, link, bytes_of("new")));
  EXPECT_EQ(file_text(conf), "new");
  struct stat info {};
  ASSERT_EQ(::stat(conf.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, owner->pw_uid);
  EXPECT_EQ(info.st_gid, owner->pw_gid);
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(temporary_paths(), before);
}

TEST_F(Sudo, WritesWhereNoFileCanReplaceTheTargetGoInPlace) {
  // A hard link, a bind-mounted file (a container's /etc/hosts) and a file in a folder
  // where not even root makes a new file (as /proc/sys).
  TempDir sources;
  const auto linked = local / "linked", other = local / "other-name", bound = local / "bound";
  const auto frozen = local / "frozen";
  std::ofstream(linked) << "old";
  ASSERT_EQ(::link(linked.c_str(), other.c_str()), 0);
  std::ofstream(bound) << "old";
  std::filesystem::create_directory(frozen);
  std::ofstream(frozen / "conf") << "old";
  sources.write("hosts", "old");
  sources.write("conf", "old");
  ASSERT_EQ(::chmod((sources / "conf").c_str(), 0640), 0);
  testing::BindMounts mounts;
  ASSERT_TRUE(mounts.bind(sources / "hosts", bound));
  ASSERT_TRUE(mounts.freeze_folder(frozen));
  ASSERT_TRUE(mounts.bind(sources / "conf", frozen / "conf"));
  auto client = login(env.sudo_user);

  ASSERT_TRUE(write_sudo(client, linked.string(), bytes_of("new")));
  EXPECT_EQ(file_text(other), "new");
  struct stat info {};
  ASSERT_EQ(::stat(linked.c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 2u);
  ASSERT_TRUE(write_sudo(client, bound.string(), bytes_of("new")));
  EXPECT_EQ(file_text(sources / "hosts"), "new");
  ASSERT_TRUE(write_sudo(client, (frozen / "conf").string(), bytes_of("new")));
  EXPECT_EQ(file_text(sources / "conf"), "new");
  ASSERT_EQ(::stat((sources / "conf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(local.names(), (std::vector<std::string>{"bound", "frozen", "it's target", "kh", "linked", "other-name"}));
  EXPECT_EQ(temporary_paths(), before);
}

TEST_F(Sudo, OnAHostOfOneChannelPerConnectionNothingStaysInTmp) {
  auto c = connect_exec({env.cramped_host, 22, env.sudo_user, env.password, std::nullopt},
                        known_hosts_check(local.path() / "kh-cramped"));
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE(write_sudo(*c, target, bytes_of("new")));
  EXPECT_EQ(file_text(target), "new");
  std::ofstream(local / "conf") << "conf";
  ASSERT_TRUE(upload_sudo(*c, app, (local / "conf").string(), (local / "placed").string()));
  EXPECT_EQ(file_text(local / "placed"), "conf");
  EXPECT_EQ(temporary_paths(), before);
}

TEST_F(Sudo, ARefusedSudoFailsAndKeepsTheTarget) {
  auto client = login(env.sudopw_user);
  auto refused = write_sudo(client, target, bytes_of("new"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "sudo: a password is required");
  EXPECT_EQ(file_text(target), "old");

  std::ofstream(local / "conf") << "conf";
  auto moved = upload_sudo(client, app, (local / "conf").string(), (local / "placed").string());
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "Sudo move failed: sudo: a password is required");
  EXPECT_FALSE(std::filesystem::exists(local / "placed"));
  EXPECT_EQ(events(), (std::vector<std::string>{
                          R"j({"details":"Uploading conf (0.0MB/0.0MB)","filename":"conf","progress":1.0,"root_name":"conf","status":"uploading"})j",
                          R"({"details":"Uploaded conf","filename":"conf","progress":1.0,"root_name":"conf","status":"finished"})",
                          R"({"details":"Sudo move failed: sudo: a password is required","error":"sudo: a password is required","filename":"conf","root_name":"conf","status":"error"})",
                      }));
  EXPECT_EQ(temporary_paths(), before);
}

TEST_F(Sudo, EveryStepBeforeTheMoveFailsTheUploadWithItsErrorEvent) {
  std::ofstream(local / "conf") << "conf";
  const std::string conf = (local / "conf").string();
  auto upload_failed = [](const std::string& error) {
    return R"({"details":"Upload failed: )" + error + R"(","error":")" + error +
           R"(","filename":"conf","root_name":"conf","status":"error"})";
  };
  auto client = login(env.sudo_user);
  auto nul = upload_sudo(client, app, conf, std::string("/tmp/a\0b", 8));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "[Session(-34)] path provided contains a 0 byte");
  EXPECT_EQ(events(), std::vector<std::string>{upload_failed("[Session(-34)] path provided contains a 0 byte")});

  // The connection is gone before the private folder is made.
  testing::CutLink link(env.host);
  auto cut = connect_exec({"127.0.0.1", link.port(), env.sudo_user, env.password, std::nullopt},
                          known_hosts_check(local.path() / "kh-cut"));
  ASSERT_TRUE(cut) << cut.error();
  link.cut();
  auto gone = upload_sudo(*cut, app, conf, (local / "placed").string());
  ASSERT_FALSE(gone);
  EXPECT_EQ(events(), (std::vector<std::string>{upload_failed(nul.error()), upload_failed(gone.error())}));
  EXPECT_FALSE(std::filesystem::exists(local / "placed"));
}

// A link that falls silent part-way through the upload: it ends in its error event within
// 40 s of the silence, without another wait for the removal of its private folder (which
// stays on the host: the test removes it), and the next upload fails at once.
TEST_F(Sudo, AnUploadOnALinkThatFallsSilentEndsWithoutWaitingAgain) {
  std::ofstream(local / "big") << std::string(24 << 20, 'b');
  const std::string big = (local / "big").string();
  std::vector<testing::LinkedClient> linked;
  auto made = testing::connect_through_link(env, env.sudo_user, local.path() / "kh-silent");
  ASSERT_TRUE(made) << made.error();
  linked.push_back(std::move(*made));
  SshClient& client = linked[0].client;
  auto upload = [&] { return upload_sudo(client, app, big, (local / "placed").string()); };
  auto answer = std::move(testing::run_falling_silent(linked, {4 << 20}, [&](std::size_t) { return upload(); })[0]);
  const std::string timed_out = "Timed out waiting on socket";
  ASSERT_TRUE(answer.went_silent);
  ASSERT_FALSE(answer.result);
  EXPECT_EQ(answer.result.error(), timed_out);
  EXPECT_LT(answer.after_silence, std::chrono::seconds(40));
  const std::string failed = R"({"details":"Upload failed: )" + timed_out + R"(","error":")" + timed_out +
                             R"(","filename":"big","root_name":"big","status":"error"})";
  ASSERT_FALSE(events().empty());
  EXPECT_EQ(events().back(), failed);

  testing::expect_fails_at_once(upload, timed_out, "the next upload");
  EXPECT_EQ(events().back(), failed);
  EXPECT_FALSE(std::filesystem::exists(local / "placed"));
  for (const auto& path : temporary_paths())
    if (!before.contains(path)) std::filesystem::remove_all(path);
}

TEST_F(Sudo, UploadsPutFilesAndFoldersInPlace) {
  auto client = login(env.sudo_user);
  std::string content(70000, 'c');
  std::ofstream(local / "conf") << content;
  ASSERT_TRUE(upload_sudo(client, app, (local / "conf").string(), (local / "placed").string()));
  EXPECT_EQ(file_text(local / "placed"), content);
  EXPECT_EQ(events(), (std::vector<std::string>{
                          R"j({"details":"Uploading conf (0.1MB/0.1MB)","filename":"conf","progress":0.9362285714285714,"root_name":"conf","status":"uploading"})j",
                          R"j({"details":"Uploading conf (0.1MB/0.1MB)","filename":"conf","progress":1.0,"root_name":"conf","status":"uploading"})j",
                          R"({"details":"Uploaded conf","filename":"conf","progress":1.0,"root_name":"conf","status":"finished"})",
                          R"j({"details":"Uploaded conf (with sudo)","filename":"conf","progress":1.0,"root_name":"conf","status":"finished"})j",
                      }));

  std::filesystem::create_directories(local / "site/sub");
  std::ofstream(local / "site/sub/page") << "page";
  ASSERT_TRUE(upload_sudo(client, app, (local / "site").string(), (local / "www").string()));
  EXPECT_EQ(file_text(local / "www/sub/page"), "page");
  auto all = events();
  ASSERT_EQ(all.size(), 9u);
  EXPECT_EQ(all[4], R"j({"details":"Uploading page (1/1)","filename":"page","progress":0.0,"root_name":"site","status":"uploading"})j");
  EXPECT_EQ(all[7], R"({"details":"Upload completed","progress":1.0,"root_name":"site","status":"finished"})");
  EXPECT_EQ(all[8], R"j({"details":"Uploaded site (with sudo)","filename":"site","progress":1.0,"root_name":"site","status":"finished"})j");

  // A file onto a folder: the move refuses, the folder stays as it was.
  auto onto_folder = upload_sudo(client, app, (local / "conf").string(), (local / "www").string());
  ASSERT_FALSE(onto_folder);
  const std::string why = "mv: cannot overwrite directory '" + (local / "www").string() + "' with non-directory";
  EXPECT_EQ(onto_folder.error(), "Sudo move failed: " + why);
  EXPECT_EQ(events().back(), R"({"details":"Sudo move failed: )" + why + R"(","error":")" + why +
                                 R"(","filename":"conf","root_name":"conf","status":"error"})");
  EXPECT_EQ(file_text(local / "www/sub/page"), "page");

  auto missing = upload_sudo(client, app, (local / "none").string(), (local / "x").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(events().back(), R"j({"details":"Upload failed: No such file or directory (os error 2)","error":"No such file or directory (os error 2)","filename":"none","root_name":"none","status":"error"})j");
  EXPECT_EQ(temporary_paths(), before);
}

// Existing files of root's (one that only root and adm may read, a key, a program root runs)
// and another user's file, in a folder of root's: each takes the upload's content and keeps
// its owner, group and mode. A link stays a link, and the file it names takes the content;
// a new path belongs to the SSH user, as mv leaves it.
TEST_F(Sudo, AnUploadOverAnExistingFileKeepsItsOwnerGroupAndMode) {
  const group* adm = ::getgrnam("adm");
  const passwd* peer = ::getpwnam(env.peer_user.c_str());
  const passwd* sudo_user = ::getpwnam(env.sudo_user.c_str());
  ASSERT_TRUE(adm && peer && sudo_user);
  const std::filesystem::path etc = local / "etc";
  std::filesystem::create_directories(etc / "sites-available");
  std::filesystem::create_directories(etc / "sites-enabled");
  std::filesystem::create_symlink("../sites-available/site", etc / "sites-enabled/site");
  struct Case {
    std::string name;
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } cases[] = {
      {"secret.conf", 0, adm->gr_gid, 0640},
      {"private.key", 0, 0, 0600},
      {"tool.sh", 0, 0, 0755},
      {"site.conf", peer->pw_uid, peer->pw_gid, 0664},
      {"sites-available/site", 0, 0, 0644},
  };
  for (const auto& c : cases) {
    std::ofstream(etc / c.name) << "old";
    ASSERT_EQ(::chown((etc / c.name).c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(::chmod((etc / c.name).c_str(), c.mode), 0);
  }
  auto client = login(env.sudo_user);
  auto upload = [&](const std::string& text, const std::filesystem::path& to) {
    std::ofstream(local / "upload") << text;
    auto done = upload_sudo(client, app, (local / "upload").string(), to.string());
    EXPECT_TRUE(done) << to << ": " << done.error();
  };
  for (const auto& c : cases) {
    const bool through_link = c.name == "sites-available/site";
    upload("new " + c.name, through_link ? etc / "sites-enabled/site" : etc / c.name);
    EXPECT_EQ(file_text(etc / c.name), "new " + c.name);
    struct stat info {};
    ASSERT_EQ(::lstat((etc / c.name).c_str(), &info), 0);
    EXPECT_EQ(std::tie(info.st_uid, info.st_gid), std::tie(c.uid, c.gid)) << c.name;
    EXPECT_EQ(info.st_mode, S_IFREG | c.mode) << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(etc / "sites-enabled/site"));

  upload("fresh", etc / "fresh.conf");
  EXPECT_EQ(file_text(etc / "fresh.conf"), "fresh");
  struct stat fresh {};
  ASSERT_EQ(::stat((etc / "fresh.conf").c_str(), &fresh), 0);
  EXPECT_EQ(fresh.st_uid, sudo_user->pw_uid);
  EXPECT_EQ(temporary_paths(), before);
}

// In a folder that other users may write in, one of them may plant a link at the name being
// written, or at a folder of its path, to choose which of root's files takes the data: root
// refuses to follow it, before anything is written, and the file stays as it was. Root's own
// links, the SSH user's and those of a folder's owner are followed as before, and stay links.
TEST_F(Sudo, RootFollowsNoLinkThatAnotherUserPlanted) {
  // Copies: getpwnam answers in storage that its next call overwrites.
  auto account = [](const std::string& name) -> std::optional<passwd> {
    const passwd* entry = ::getpwnam(name.c_str());
    return entry ? std::optional<passwd>(*entry) : std::nullopt;
  };
  const auto peer = account(env.peer_user), sudoer = account(env.sudo_user);
  const group* share = ::getgrnam(env.shared_group.c_str());
  ASSERT_TRUE(peer && sudoer && share);
  const gid_t share_gid = share->gr_gid;
  const uid_t nameless = 54321;
  ASSERT_EQ(::getpwuid(nameless), nullptr);
  const std::filesystem::path vault = local / "root-only";
  std::filesystem::create_directory(vault);
  ASSERT_EQ(::chmod(vault.c_str(), 0700), 0);
  const std::filesystem::path secret = vault / "secret.conf", open = vault / "open.conf";
  for (const auto& file : {secret, open}) {
    std::ofstream(file) << "root's own";
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  }
  auto link = [](const std::filesystem::path& to, const std::filesystem::path& at, uid_t owner, gid_t group) {
    std::filesystem::create_symlink(to, at);
    ASSERT_EQ(::lchown(at.c_str(), owner, group), 0);
  };
  auto expect_untouched = [&](const std::filesystem::path& file) {
    EXPECT_EQ(file_text(file), "root's own") << file;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode, S_IFREG | 0600u);
  };
  auto client = login(env.sudo_user);
  std::ofstream(local / "upload") << "planted";
  const std::string upload = (local / "upload").string();

  struct Shared {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
  } folders[] = {{"sticky", 0, 0, 01777}, {"group", 0, share_gid, 02775}};
  for (const auto& f : folders) {
    const std::filesystem::path dir = local / f.name;
    std::filesystem::create_directory(dir);
    ASSERT_EQ(::chown(dir.c_str(), f.owner, f.group), 0);
    ASSERT_EQ(::chmod(dir.c_str(), f.mode), 0);
    link(secret, dir / "app.conf", peer->pw_uid, peer->pw_gid);
    link(vault, dir / "etc", peer->pw_uid, peer->pw_gid);
    link(secret, dir / "orphan.conf", nameless, nameless);
    struct Refused {
      std::filesystem::path target, link;
      std::string owner;
    } refused[] = {{dir / "app.conf", dir / "app.conf", env.peer_user},
                   {dir / "etc/secret.conf", dir / "etc", env.peer_user},
                   {dir / "orphan.conf", dir / "orphan.conf", std::to_string(nameless)}};
    for (const auto& r : refused) {
      const std::string why = r.link.string() + " is a link of another user (" + r.owner + "): root does not follow it";
      auto saved = write_sudo(client, r.target.string(), bytes_of("planted"));
      ASSERT_FALSE(saved) << r.target;
      EXPECT_EQ(saved.error(), why);
      auto moved = upload_sudo(client, app, upload, r.target.string());
      ASSERT_FALSE(moved) << r.target;
      EXPECT_EQ(moved.error(), "Sudo move failed: " + why);
      EXPECT_EQ(events().back(), R"({"details":"Sudo move failed: )" + why + R"(","error":")" + why +
                                     R"(","filename":"upload","root_name":"upload","status":"error"})");
      expect_untouched(secret);
    }
    // Nor does root remove what another user's link leads to.
    const std::string why = (dir / "etc").string() + " is a link of another user (" + env.peer_user +
                            "): root does not follow it";
    EXPECT_EQ(delete_sudo(client, (dir / "etc/secret.conf").string(), false).error(), why);
    EXPECT_EQ(delete_sudo(client, (dir / "etc/.").string() + "/../root-only", true).error(), why);
    expect_untouched(secret);
    EXPECT_EQ(TempDir::names_in(dir), (std::vector<std::string>{"app.conf", "etc", "orphan.conf"}));
    EXPECT_EQ(TempDir::names_in(vault), (std::vector<std::string>{"open.conf", "secret.conf"}));
  }

  // The links that are followed: the SSH user's own, root's, and one of the owner of the
  // folder that holds it (another user's own folder), at the name or as a folder of the path.
  const std::filesystem::path peer_home = local / "peer-home";
  std::filesystem::create_directory(peer_home);
  ASSERT_EQ(::chown(peer_home.c_str(), peer->pw_uid, peer->pw_gid), 0);
  link(open, local / "sticky/mine.conf", sudoer->pw_uid, sudoer->pw_gid);
  link(open, local / "group/roots.conf", 0, 0);
  link(vault, local / "sticky/my-etc", sudoer->pw_uid, sudoer->pw_gid);
  link(open, peer_home / "open.conf", peer->pw_uid, peer->pw_gid);
  struct Followed {
    std::filesystem::path target;
    bool upload;
  } followed[] = {{local / "sticky/mine.conf", false}, {local / "sticky/mine.conf", true},
                  {local / "group/roots.conf", false}, {local / "group/roots.conf", true},
                  {local / "sticky/my-etc/open.conf", false}, {local / "sticky/my-etc/open.conf", true},
                  {peer_home / "open.conf", false}, {peer_home / "open.conf", true}};
  for (int n = 0; const auto& f : followed) {
    const std::string text = "new " + std::to_string(n++);
    std::ofstream(local / "upload") << text;
    auto done = f.upload ? upload_sudo(client, app, upload, f.target.string())
                         : write_sudo(client, f.target.string(), bytes_of(text));
    ASSERT_TRUE(done) << f.target << " " << f.upload << ": " << done.error();
    EXPECT_EQ(file_text(open), text) << f.target;
    struct stat info {};
    ASSERT_EQ(::stat(open.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode, S_IFREG | 0600u);
  }
  for (const auto& path : {local / "sticky/mine.conf", local / "group/roots.conf", local / "sticky/my-etc",
                           peer_home / "open.conf"})
    EXPECT_TRUE(std::filesystem::is_symlink(path)) << path;
  // The SSH user's own link leads the sudo delete too.
  std::filesystem::create_directories(vault / "old/sub");
  std::ofstream(vault / "old/sub/file") << "old";
  std::ofstream(vault / "gone.conf") << "gone";
  ASSERT_TRUE(delete_sudo(client, (local / "sticky/my-etc/gone.conf").string(), false));
  ASSERT_TRUE(delete_sudo(client, (local / "sticky/my-etc/old/").string(), true));
  EXPECT_EQ(TempDir::names_in(vault), (std::vector<std::string>{"open.conf", "secret.conf"}));
  expect_untouched(secret);
  EXPECT_EQ(temporary_paths(), before);
}

// The private folder lies on another disk than the target: the upload goes beside the target
// first, so a disk that fills up refuses it and the target stays whole, and one that fits
// still keeps the target's owner and mode.
TEST_F(Sudo, AnUploadOntoAnotherDiskThatFillsUpKeepsTheTarget) {
  SmallDisk disk(local / "small", 64 * 1024, "");
  ASSERT_TRUE(disk.mounted());
  const std::filesystem::path conf = local / "small/conf";
  const std::string old(20000, 'o');
  std::ofstream(conf) << old;
  ASSERT_EQ(::chmod(conf.c_str(), 0640), 0);
  auto client = login(env.sudo_user);
  std::ofstream(local / "big") << std::string(100000, 'n');
  auto full = upload_sudo(client, app, (local / "big").string(), conf.string());
  ASSERT_FALSE(full);
  EXPECT_TRUE(full.error().starts_with("Sudo move failed: mv: ")) << full.error();
  EXPECT_EQ(file_text(conf), old);
  EXPECT_EQ(TempDir::names_in(local / "small"), std::vector<std::string>{"conf"});

  std::ofstream(local / "small-upload") << "fits";
  ASSERT_TRUE(upload_sudo(client, app, (local / "small-upload").string(), conf.string()));
  EXPECT_EQ(file_text(conf), "fits");
  struct stat info {};
  ASSERT_EQ(::stat(conf.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(TempDir::names_in(local / "small"), std::vector<std::string>{"conf"});
  EXPECT_EQ(temporary_paths(), before);
}

// The target's disk is full, so that not even the private folder beside it can be made
// (ext2: a new folder takes a block), and the upload lies on another disk: the move is
// refused with mktemp's text and the target stays whole; no road moves the upload straight
// onto it.
TEST_F(Sudo, AnUploadOntoAFullDiskWhereNothingCanBeStagedKeepsTheTarget) {
  testing::LoopDisk disk(local / "ext2", 1 << 20, "");
  if (!disk.mounted()) GTEST_SKIP() << "no loop device here";
  const std::filesystem::path conf = disk.path() / "keep.conf";
  const std::string old(20000, 'o');
  std::ofstream(conf) << old;
  ASSERT_EQ(::chmod(conf.c_str(), 0640), 0);
  disk.fill_up();
  auto client = login(env.sudo_user);
  std::ofstream(local / "upload") << std::string(30000, 'n');
  auto refused = upload_sudo(client, app, (local / "upload").string(), conf.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Sudo move failed: mktemp: failed to create directory via template '" +
                                 disk.path().string() + "/.quorlex-upload-XXXXXXXXXX': No space left on device");
  EXPECT_EQ(file_text(conf), old);
  EXPECT_EQ(TempDir::names_in(disk.path()), (std::vector<std::string>{"fill", "keep.conf", "lost+found"}));

  std::filesystem::remove_all(disk.path() / "fill");
  ASSERT_TRUE(upload_sudo(client, app, (local / "upload").string(), conf.string()));
  EXPECT_EQ(file_text(conf), std::string(30000, 'n'));
  struct stat info {};
  ASSERT_EQ(::stat(conf.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode, S_IFREG | 0640u);
  EXPECT_EQ(TempDir::names_in(disk.path()), (std::vector<std::string>{"keep.conf", "lost+found"}));
  EXPECT_EQ(temporary_paths(), before);
}

// The SSH user's TMPDIR lies on the disk that holds the target, and the target is reached
// through a bind mount of that disk's folder (as in a container): the same disk, another
// mount, so the upload is copied, not renamed. The copy goes beside the target, so a disk
// that fills up refuses the move and the target stays whole; one that fits lands by one
// rename, with the target's owner and mode.
TEST_F(Sudo, AnUploadThroughABindMountOfItsOwnDiskKeepsTheTarget) {
  SmallDisk disk(env.staged_tmp, 256 * 1024, env.sudo_user);
  ASSERT_TRUE(disk.mounted());
  std::filesystem::create_directories(disk.path() / "etc");
  const std::string old(20000, 'o');
  std::ofstream(disk.path() / "etc/app.conf") << old;
  ASSERT_EQ(::chmod((disk.path() / "etc/app.conf").c_str(), 0640), 0);
  std::filesystem::create_directories(local / "etc");
  testing::BindMounts mounts;
  ASSERT_TRUE(mounts.bind(disk.path() / "etc", local / "etc"));
  const std::filesystem::path conf = local / "etc/app.conf";
  auto staged = connect_exec({env.staged_tmp_host, 22, env.sudo_user, env.password, std::nullopt},
                             known_hosts_check(local.path() / "kh-staged"));
  ASSERT_TRUE(staged) << staged.error();

  std::ofstream(local / "big") << std::string(150000, 'n');
  auto full = upload_sudo(*staged, app, (local / "big").string(), conf.string());
  ASSERT_FALSE(full);
  EXPECT_TRUE(full.error().starts_with("Sudo move failed: mv: ")) << full.error();
  EXPECT_EQ(file_text(conf), old);
  EXPECT_EQ(TempDir::names_in(disk.path()), std::vector<std::string>{"etc"});
  EXPECT_EQ(TempDir::names_in(local / "etc"), std::vector<std::string>{"app.conf"});

  std::ofstream(local / "small") << "fits";
  ASSERT_TRUE(upload_sudo(*staged, app, (local / "small").string(), conf.string()));
  EXPECT_EQ(file_text(conf), "fits");
  struct stat info {};
  ASSERT_EQ(::stat(conf.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode, S_IFREG | 0640u);
  EXPECT_EQ(TempDir::names_in(disk.path()), std::vector<std::string>{"etc"});
  EXPECT_EQ(TempDir::names_in(local / "etc"), std::vector<std::string>{"app.conf"});
}

}  // namespace
}  // namespace quorlex::ssh_client
