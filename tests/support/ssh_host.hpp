#pragma once
// The SSH test hosts that e2e/hosts/sshd-up.sh starts, and an application handle that
// records the events a test's commands emit.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_handle.hpp"
#include "platform/json.hpp"
#include "support/temp_dir.hpp"

namespace quorlex::testing {

inline std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

struct SshTestHost {
  std::string host = env_or_empty("QUORLEX_TEST_SSH_HOST");
  std::string host2 = env_or_empty("QUORLEX_TEST_SSH_HOST2");
  std::string scripted_host = env_or_empty("QUORLEX_TEST_SSH_SCRIPTED_HOST");  // SFTP by scripted_sftp.py
  std::string no_tty_host = env_or_empty("QUORLEX_TEST_SSH_NO_TTY_HOST");      // refuses every pseudo-terminal
  // One channel per connection, and no file written past 64 KiB over SFTP.
  std::string cramped_host = env_or_empty("QUORLEX_TEST_SSH_CRAMPED_HOST");
  // The test host again, where every user's TMPDIR is `staged_tmp`, a folder a test may mount
  // a disk over.
  std::string staged_tmp_host = env_or_empty("QUORLEX_TEST_SSH_STAGED_TMP_HOST");
  std::string staged_tmp = env_or_empty("QUORLEX_TEST_SSH_STAGED_TMP");
  std::string user = env_or_empty("QUORLEX_TEST_SSH_USER");
  std::string sudo_user = env_or_empty("QUORLEX_TEST_SSH_SUDO_USER");
  std::string sudopw_user = env_or_empty("QUORLEX_TEST_SSH_SUDOPW_USER");
  // No sudo; shares `shared_group` with `user`.
  std::string peer_user = env_or_empty("QUORLEX_TEST_SSH_PEER_USER");
  std::string shared_group = env_or_empty("QUORLEX_TEST_SSH_SHARED_GROUP");
  std::string password = env_or_empty("QUORLEX_TEST_SSH_PASSWORD");
  std::string key_ed25519 = env_or_empty("QUORLEX_TEST_SSH_KEY_ED25519");
  std::string key_ecdsa = env_or_empty("QUORLEX_TEST_SSH_KEY_ECDSA");
  std::string key_unauthorized = env_or_empty("QUORLEX_TEST_SSH_KEY_UNAUTHORIZED");
  std::string key_no_pty = env_or_empty("QUORLEX_TEST_SSH_KEY_NO_PTY");      // authorized as "no-pty"
  std::string key_restrict = env_or_empty("QUORLEX_TEST_SSH_KEY_RESTRICT");  // authorized as "restrict"
  std::string host_keys = env_or_empty("QUORLEX_TEST_SSH_HOST_KEYS");
  std::string sshd_log = env_or_empty("QUORLEX_TEST_SSHD_LOG");
  std::string sshd2_log = env_or_empty("QUORLEX_TEST_SSHD2_LOG");
};

// start_ssh_session's arguments for a session on the test host signed in with its ed25519 key.
inline json::Value key_session_args(const SshTestHost& env, const std::string& session_id = "main-session") {
  return json::Value::object(
      {{"sessionId", session_id}, {"ip", env.host}, {"user", env.user}, {"privateKey", env.key_ed25519}});
}

#define QUORLEX_REQUIRE_TEST_HOSTS()                                              \
  do {                                                                            \
    if (std::getenv("QUORLEX_TEST_HOSTS") == nullptr)                             \
      GTEST_SKIP() << "QUORLEX_TEST_HOSTS is not set (scripts/test starts them)"; \
  } while (0)

// Polls `condition` every millisecond until it holds or `limit` has passed; whether it held.
template <class Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  for (const auto until = std::chrono::steady_clock::now() + limit; !condition();) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Records every event; its per-user folder is a folder of the test's own.
class RecordingApp final : public platform::AppHandle {
 public:
  explicit RecordingApp(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  Result<void> emit(std::string_view event, const json::Value& payload) override {
    if (!platform::is_valid_event_name(event)) return fail("invalid event name");
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload, std::chrono::steady_clock::now()});
    changed_.notify_all();
    return {};
  }
  Result<std::filesystem::path> app_data_dir() const override { return data_dir_; }

  struct Event {
    std::string name;
    json::Value payload;
    std::chrono::steady_clock::time_point at;  // when it was emitted
  };
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The text of every "ssh-output:<id>" event so far, joined.
  std::string output(const std::string& session_id) {
    std::lock_guard lock(mutex_);
    return joined(session_id);
  }
  // Waits until the joined output contains `needle`.
  bool wait_for_output(const std::string& session_id, const std::string& needle,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return joined(session_id).find(needle) != std::string::npos; });
  }

 private:
  std::string joined(const std::string& session_id) const {
    std::string text;
    for (auto& e : events_)
      if (e.name == "ssh-output:" + session_id) text += e.payload.as_string();
    return text;
  }
  std::filesystem::path data_dir_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace quorlex::testing
