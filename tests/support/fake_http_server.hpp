/*
 * Runs a loopback test server: the constructor binds a kernel-chosen port and starts one acceptor
 * thread, which starts a thread for each accepted connection. Each connection thread reads one
 * request, appends it under the mutex to the shared record, asks the script for a reply, writes it
 * and closes the socket, so each connection carries at most one exchange. A pipe is the stop
 * signal: the destructor writes one byte, which every wait and pause also polls. Tests read the
 * record through requests() or only_request() at any time.
 */
#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 with a random port, standing in for an AI
// provider: it records every request and answers each with a scripted status, reason
// phrase, headers and body pieces (chunked or not, with pauses between them), a body that
// breaks off, or a head that never comes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorlex::testing {

// Headers keep the order and case they arrived in, and a repeated name stays as separate entries.
struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Compares names ignoring case, so header("content-length") finds "Content-Length"; with
  // duplicates the first wins, and an absent name gives nullopt.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return value;
    return std::nullopt;
  }
};

// Built by the script for each request; when no_head is set, serve never calls respond, so every
// other field is ignored.
struct ScriptedReply {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> pieces;  // the body, sent piece by piece
  std::chrono::milliseconds pause{0};  // before each piece after the first
  bool chunked = true;      // Transfer-Encoding: chunked, else Content-Length
  bool break_off = false;   // the connection closes before the body is complete
  bool no_head = false;     // nothing is ever sent; the connection stays open
  // Wait before the status line; it ends early once the server is stopping.
  std::chrono::milliseconds head_delay{0};

  static ScriptedReply json(std::string body, int status = 200, std::string reason = "OK") {
    ScriptedReply r;
    r.status = status;
    r.reason = std::move(reason);
    r.headers = {{"Content-Type", "application/json"}};
    r.pieces = {std::move(body)};
    r.chunked = false;
    return r;
  }
  static ScriptedReply stream(std::vector<std::string> pieces, std::chrono::milliseconds pause = std::chrono::milliseconds(30)) {
    ScriptedReply r;
    r.pieces = std::move(pieces);
    r.pause = pause;
    return r;
  }
};

class FakeHttpServer {
 public:
  using Script = std::function<ScriptedReply(const RecordedRequest&)>;

  // The address is zero-initialised, so the port is 0 and the kernel picks one, which getsockname
  // then reads back.
  explicit FakeHttpServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("fake server: cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe(stop_pipe_) != 0) throw std::runtime_error("fake server: pipe");
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  explicit FakeHttpServer(ScriptedReply reply) : FakeHttpServer([reply](const RecordedRequest&) { return reply; }) {}

  // acceptor_ is joined before connections_ is walked: only the acceptor adds to that vector, so
  // after the join it no longer changes.
  ~FakeHttpServer() {
    stopping_ = true;
    (void)!::write(stop_pipe_[1], "x", 1);
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(listener_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
  }

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // A copy taken under the mutex, safe to read while connection threads still append.
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  RecordedRequest only_request() const {
    auto all = requests();
    if (all.size() != 1) throw std::runtime_error("fake server: " + std::to_string(all.size()) + " requests");
    return all.front();
  }

 private:
  // Waits until the fd is readable or the server stops; false when stopping.
  bool wait_readable(int fd, int timeout_ms = -1) const {
    // The stop byte is never read, so once written it makes this and every later wait return
    // false. POLLHUP and POLLERR count as readable so the caller's recv reports the close or
    // error.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    int n = ::poll(fds, 2, timeout_ms);
    return n > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
  }

  void accept_loop() {
    // Ends on the stop byte; a failed accept is skipped rather than ending the loop.
    while (wait_readable(listener_)) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
  static bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until the blank line ending the head, then splits the request line at its first and last
  // space and each header at its first colon. Bytes read past the head start the body. Gives
  // nullopt if the peer closes or the server stops first.
  std::optional<RecordedRequest> read_request(int fd) {
    std::string data;
    char buffer[8192];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!wait_readable(fd)) return std::nullopt;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    RecordedRequest request;
    std::string head = data.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    auto s1 = first.find(' '), s2 = first.rfind(' ');
    request.method = first.substr(0, s1);
    request.target = first.substr(s1 + 1, s2 - s1 - 1);
    std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
    while (at < head.size()) {
      std::size_t end = head.find("\r\n", at);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(at, end - at);
      auto colon = line.find(':');
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers.emplace_back(line.substr(0, colon), value);
      at = end + 2;
    }
    // With Content-Length 10 and 4 body bytes read along with the head, the loop reads until at
    // least 10 are held; an absent header means no body.
    std::size_t length = std::stoul(request.header("Content-Length").value_or("0"));
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length) {
      if (!wait_readable(fd)) return std::nullopt;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      request.body.append(buffer, static_cast<std::size_t>(n));
    }
    return request;
  }

  void pause(std::chrono::milliseconds how_long) const {
    if (how_long.count() > 0) {
      pollfd fd{stop_pipe_[0], POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(how_long.count()));
    }
  }

  // The request is recorded before the script runs, so a test sees it even when no reply is ever
  // sent.
  void serve(int fd) {
    auto request = read_request(fd);
    if (request) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
      }
      ScriptedReply reply = script_(*request);
      if (reply.no_head) {
        // Holds the connection open, silent, until the client leaves or the server stops.
        char sink[256];
        while (wait_readable(fd) && ::recv(fd, sink, sizeof sink, 0) > 0) {
        }
      } else {
        pause(reply.head_delay);
        respond(fd, reply);
      }
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  void respond(int fd, const ScriptedReply& reply) const {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + (reply.reason.empty() ? "" : " " + reply.reason) + "\r\n";
    std::size_t total = 0;
    for (const auto& p : reply.pieces) total += p.size();
    for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
    // With break_off and no chunking, the length claims 100 bytes more than are sent: pieces "ab"
    // and "cde" announce 105 and send 5.
    if (reply.chunked)
      head += "Transfer-Encoding: chunked\r\n";
    else
      head += "Content-Length: " + std::to_string(total + (reply.break_off ? 100 : 0)) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!send_all(fd, head)) return;
    for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
      if (i) pause(reply.pause);
      if (stopping_) return;
      const std::string& piece = reply.pieces[i];
      // Skipped because in chunked encoding a zero-size chunk would end the body.
      if (piece.empty()) continue;
      char size[32];
      // A 26-byte piece goes out as 1a, CRLF, the piece, CRLF.
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      if (!send_all(fd, reply.chunked ? std::string(size) + piece + "\r\n" : piece)) return;
    }
    // A chunked break_off leaves out the final zero chunk, so the body ends mid-stream when the
    // socket closes.
    if (reply.chunked && !reply.break_off) send_all(fd, "0\r\n\r\n");
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  int stop_pipe_[2] = {-1, -1};
  // Checked between pieces, so a reply with long pauses stops sending once the destructor sets it.
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // only the acceptor adds to it
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace quorlex::testing
