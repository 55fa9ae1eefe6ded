#pragma once
// Another local user who may rename names in a folder, at work while a test asks root to act
// on a path through it: a loop in a child process under that user's ids (uid, gid and the one
// group given), which keeps changing names there until the loop object goes. The folder is
// opened before the ids are dropped, so the loop needs no way to it, only the right to change
// names in it.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

namespace quorlex::testing {

struct PeerIds {
  uid_t uid;
  gid_t gid;
  gid_t group;  // a group the user shares with the folder
};

class PeerLoop {
 public:
  // Trades the names `a` and `b` of `folder` (renameat2 with RENAME_EXCHANGE), again and again.
  static PeerLoop trading(const PeerIds& ids, const std::filesystem::path& folder, std::string a, std::string b) {
    return PeerLoop(ids, folder, [a = std::move(a), b = std::move(b)](int dir, int, std::atomic<long>& done) {
      for (;;)
        if (::renameat2(dir, a.c_str(), dir, b.c_str(), RENAME_EXCHANGE) == 0) ++done;
    });
  }

  // Replaces each new name made in `folder` with a link to `aim`: a file by a rename of the
  // link over it, an empty folder by its removal and the link in its place.
  static PeerLoop planting(const PeerIds& ids, const std::filesystem::path& folder, std::string aim) {
    return PeerLoop(ids, folder, [aim = std::move(aim)](int dir, int events, std::atomic<long>& done) {
      constexpr const char* spare = ".peer-link";
      alignas(inotify_event) char buffer[4096];
      std::string planted;
      for (;;) {
        ssize_t n = ::read(events, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
          if (event->len == 0) continue;
          const std::string name = event->name;
          if (name == spare || name == planted) continue;
          (void)::symlinkat(aim.c_str(), dir, spare);
          if (::renameat(dir, spare, dir, name.c_str()) == 0 ||
              (errno == EISDIR && ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 &&
               ::symlinkat(aim.c_str(), dir, name.c_str()) == 0)) {
            planted = name;
            ++done;
          }
        }
      }
    });
  }

  PeerLoop(PeerLoop&& other) noexcept : pid_(other.pid_), done_(other.done_) {
    other.pid_ = -1;
    other.done_ = nullptr;
  }
  PeerLoop(const PeerLoop&) = delete;
  PeerLoop& operator=(const PeerLoop&) = delete;
  ~PeerLoop() {
    stop();
    if (done_) ::munmap(done_, sizeof *done_);
  }

  // Ends the loop and waits for it; the names stay as it left them.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Holds the loop still (it has stopped when this returns), and lets it go on.
  void pause() {
    if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) return;
    int status = 0;
    ::waitpid(pid_, &status, WUNTRACED);
  }
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }
  // The loop started under the user's ids and is still at work.
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  // How many names the loop changed so far.
  long changes() const { return done_ ? done_->load() : 0; }

 private:
  template <class Body>
  PeerLoop(const PeerIds& ids, const std::filesystem::path& folder, Body body) {
    void* shared =
        ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    done_ = new (shared) std::atomic<long>(0);
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int events = ::inotify_init1(IN_CLOEXEC);
      if (dir < 0 || events < 0 || ::inotify_add_watch(events, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0 ||
          ::setgroups(1, &ids.group) != 0 || ::setgid(ids.gid) != 0 || ::setuid(ids.uid) != 0)
        ::_exit(1);
      char one = 1;
      if (::write(ready[1], &one, 1) != 1) ::_exit(1);
      ::close(ready[1]);
      body(dir, events, *done_);
      ::_exit(0);
    }
    ::close(ready[1]);
    char one = 0;
    // The child's end closes without a byte when it could not take the user's ids.
    if (pid_ < 0 || ::read(ready[0], &one, 1) != 1) stop();
    ::close(ready[0]);
  }

  pid_t pid_ = -1;
  std::atomic<long>* done_ = nullptr;
};

}  // namespace quorlex::testing
