#pragma once
// The sudo tests against the test host take turns, also with runs beside this one on the
// machine, so that each sees only its own private folders come and go in /tmp.
#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

namespace quorlex::testing {

class SudoTurn {
 public:
  SudoTurn() : fd_(::open("/tmp/quorlex-test-sudo.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~SudoTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  SudoTurn(const SudoTurn&) = delete;
  SudoTurn& operator=(const SudoTurn&) = delete;

 private:
  int fd_;
};

// What the privileged operations of the two sudo test users may leave in /tmp: their
// private folders (the links a test plants belong to root).
inline std::set<std::string> sudo_temporary_paths() {
  std::set<uid_t> owners;
  for (const char* user : {"quorlex-sudo", "quorlex-sudopw"})
    if (const passwd* entry = ::getpwnam(user)) owners.insert(entry->pw_uid);
  std::set<std::string> paths;
  for (const char* pattern : {"/tmp/quorlex_upload_*", "/tmp/quorlex_sudo_*"}) {
    glob_t found{};
    if (::glob(pattern, 0, nullptr, &found) == 0)
      for (std::size_t i = 0; i < found.gl_pathc; ++i) {
        struct stat info {};
        if (::lstat(found.gl_pathv[i], &info) == 0 && owners.contains(info.st_uid)) paths.insert(found.gl_pathv[i]);
      }
    ::globfree(&found);
  }
  return paths;
}

}  // namespace quorlex::testing
