#pragma once
// Faults of the way to a test host, for tests of what survives them: a loopback forwarder
// whose connection is cut at a chosen moment.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace quorlex::testing {

// Listens on 127.0.0.1 at a free port and passes one connection through to host:22, until
// `cut()` or until the set number of bytes went from the client to the host; then both
// sides close. `freeze()` stops it passing bytes either way while both stay open: the
// network going silent in the middle of a session; `freeze_after` does so at a set byte,
// and `thaw()` lets them pass again. A `receive_bytes` above 0 bounds what the client can
// have in flight towards a frozen link.
class CutLink {
 public:
  explicit CutLink(const std::string& host, int receive_bytes = 0) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_bytes > 0) ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receive_bytes, sizeof receive_bytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, host] { run(host); });
  }
  CutLink(const CutLink&) = delete;
  CutLink& operator=(const CutLink&) = delete;
  ~CutLink() {
    cut();
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  void cut() { cut_ = true; }
  void freeze() {
    if (!frozen_.exchange(true)) frozen_at_ = std::chrono::steady_clock::now().time_since_epoch().count();
  }
  void thaw() { frozen_ = false; }
  // Cuts once `more` further bytes went from the client to the host.
  void cut_after(std::uint64_t more) { limit_ = sent_ + more; }
  // Freezes once `more` further bytes went from the client to the host.
  void freeze_after(std::uint64_t more) {
    freeze_at_limit_ = true;
    limit_ = sent_ + more;
  }
  bool frozen() const { return frozen_; }
  // When the link froze; meaningful once `frozen()`.
  std::chrono::steady_clock::time_point frozen_at() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(frozen_at_.load()));
  }
  // Bytes passed from the client to the host so far.
  std::uint64_t sent() const { return sent_; }

 private:
  void run(const std::string& host) {
    pollfd wait{listener_, POLLIN, 0};
    while (!cut_ && ::poll(&wait, 1, 50) == 0) {
    }
    if (cut_) return;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(22);
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) pass(client, server);
    ::close(server);
    ::close(client);
  }
  void pass(int client, int server) {
    char buffer[16384];
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!cut_) {
      if (frozen_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (::poll(ends, 2, 20) < 0) return;
      for (int i = 0; i < 2; ++i) {
        if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        std::size_t room = sizeof buffer;
        std::uint64_t left = limit_ - sent_;
        if (i == 0 && left < room) room = static_cast<std::size_t>(left);
        ssize_t n = ::read(ends[i].fd, buffer, room);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
          ssize_t w = ::write(ends[1 - i].fd, buffer + at, static_cast<std::size_t>(n - at));
          if (w <= 0) return;
          at += w;
        }
        if (i == 0 && (sent_ += static_cast<std::uint64_t>(n)) >= limit_) {
          if (!freeze_at_limit_) return;
          freeze();
          break;
        }
      }
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<std::uint64_t> limit_ = UINT64_MAX;
  std::atomic<std::uint64_t> sent_ = 0;
  std::atomic<bool> cut_ = false;
  std::atomic<bool> frozen_ = false;
  std::atomic<bool> freeze_at_limit_ = false;
  std::atomic<std::chrono::steady_clock::rep> frozen_at_ = 0;
  std::thread thread_;
};

}  // namespace quorlex::testing
