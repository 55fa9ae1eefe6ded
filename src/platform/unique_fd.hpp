#pragma once
// The one owner of a file descriptor: closed when the owner goes, or earlier by reset(),
// which reports the close's own result (a late write error of a file surfaces there).
#include <unistd.h>

#include <utility>

namespace quorlex::platform {

class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  unique_fd(unique_fd&& other) noexcept : fd_(other.take_fd()) {}
  unique_fd& operator=(unique_fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.take_fd();
    }
    return *this;
  }
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up to the caller, who closes it from now on.
  int take_fd() { return std::exchange(fd_, -1); }
  // Closes now: 0, or -1 with errno set by the close.
  int reset() {
    int fd = take_fd();
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace quorlex::platform
