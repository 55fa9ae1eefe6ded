/*
 * Starts the quorlex-ipc binary as a child with pipes on its standard input and output, optionally
 * under resource limits and another account, and talks to it line by line. buffer_ holds output
 * read but not yet returned, shared by read_line and finish. call matches answers to requests by
 * id and keeps events and unclaimed answers in the public members.
 */
#include "support/ipc_process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quorlex::testing {

IpcProcess::IpcProcess(Options options) {
  // The account is looked up before the fork: the child only makes system calls.
  struct Account {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
  };
  std::optional<Account> account;
  if (!options.user.empty()) {
    const passwd* entry = ::getpwnam(options.user.c_str());
    if (!entry) throw std::runtime_error("no such user: " + options.user);
    // getgrouplist fails if the user has more than 64 groups; otherwise it sets count to the
    // number found, and the vector is trimmed to that count.
    account = Account{entry->pw_uid, entry->pw_gid, std::vector<gid_t>(64)};
    int count = static_cast<int>(account->groups.size());
    if (::getgrouplist(options.user.c_str(), entry->pw_gid, account->groups.data(), &count) < 0)
      throw std::runtime_error("too many groups: " + options.user);
    account->groups.resize(static_cast<std::size_t>(count));
  }
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  for (auto& extra : options.env) {
    // Each extra entry replaces inherited ones with the same KEY= prefix, e.g. HOME=/tmp/x drops
    // the parent's HOME before being appended.
    auto key = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env_strings, [&](const std::string& s) { return s.starts_with(key); });
    env_strings.push_back(extra);
  }
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    // The child closes the parent's ends, so closing in_ in the parent is enough for the child to
    // read end of file.
    close(to_child[1]);
    close(from_child[0]);
    if (options.address_space) {
      rlimit limit{*options.address_space, *options.address_space};
      // Exit code 126 marks a failed setup before exec, and 127 a failed exec.
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (options.file_size) {
      rlimit limit{*options.file_size, *options.file_size};
      // The signal's own action: quorlex-ipc must ignore it itself to answer such a write.
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || signal(SIGXFSZ, SIG_DFL) == SIG_ERR) _exit(126);
    }
    // Groups and gid are set before the uid, because dropping the uid first would remove the right
    // to change them.
    if (account && (setgroups(account->groups.size(), account->groups.data()) != 0 || setgid(account->gid) != 0 ||
                    setuid(account->uid) != 0))
      _exit(126);
    char* argv[] = {const_cast<char*>(QUORLEX_IPC_BINARY), nullptr};
    execve(QUORLEX_IPC_BINARY, argv, envp.data());
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
}

// Input is closed first; a child still running at the check is killed and then reaped.
IpcProcess::~IpcProcess() {
  if (in_ >= 0) close(in_);
  if (pid_ > 0) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (out_ >= 0) close(out_);
}

void IpcProcess::send_line(const std::string& line) { send_text(line + "\n"); }

void IpcProcess::send_text(const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(in_, data.data() + done, data.size() - done);
    if (n <= 0) throw std::runtime_error("write to quorlex-ipc failed");
    done += static_cast<std::size_t>(n);
  }
}

// A partial line stays in buffer_ for the next call; the deadline covers every read, and end of
// output gives nullopt.
std::optional<std::string> IpcProcess::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[65536];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

json::Value IpcProcess::call(const std::string& cmd, const json::Value& args) {
  // The key is the id's compact JSON text, matching how answers read by other calls are filed.
  json::Value id(next_id_++);
  std::string key = json::write(id);
  send_line(json::write(json::Value::object({{"id", id}, {"cmd", cmd}, {"args", args}})));
  for (;;) {
    if (auto it = answers.find(key); it != answers.end()) {
      json::Value answer = it->second;
      answers.erase(it);
      return answer;
    }
    auto line = read_line();
    if (!line) throw std::runtime_error("no answer from quorlex-ipc for " + cmd);
    auto message = json::parse(*line);
    if (!message) throw std::runtime_error("quorlex-ipc wrote an invalid line: " + *line);
    // Lines with an event member are events; any other line is filed by its id, so an answer
    // belonging to a different call waits in answers.
    if (message->find("event")) {
      events.push_back(*message);
      continue;
    }
    answers[json::write(*message->find("id"))] = *message;
  }
}

int IpcProcess::finish(std::chrono::milliseconds timeout) {
  close(in_);
  in_ = -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    // Keep draining the output so the child never blocks on a full pipe.
    pollfd p{out_, POLLIN, 0};
    // Output drained here stays in buffer_, so read_line can still return it after finish.
    if (poll(&p, 1, 20) > 0) {
      char chunk[65536];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n > 0) buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Cleared after reaping so the destructor does not kill a pid that is gone; after a timeout it
  // stays set, and the destructor kills the child.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quorlex::testing
