#pragma once
// The fixture of the tests of the single SFTP operations and of the host's save: an exec
// connection to the test host and a fresh folder on it for each test, with the shell lines
// that set up and look at that folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/file_entry.hpp"
#include "ssh_client/connection.hpp"
#include "ssh_client/exec.hpp"
#include "ssh_client/known_hosts.hpp"
#include "support/ssh_host.hpp"
#include "support/temp_dir.hpp"

namespace quorlex::testing {

// What every test of a host's files starts from; `sh` and `remaining` work in `work`.
class Sftp : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORLEX_REQUIRE_TEST_HOSTS();
    auto c = ssh_client::connect_exec({env.host, 22, env.user, env.password, std::nullopt},
                                      ssh_client::known_hosts_check(dir.path() / "kh"));
    ASSERT_TRUE(c) << c.error();
    client.emplace(std::move(*c));
    auto made = ssh_client::exec_command(*client, "mktemp -d");
    ASSERT_TRUE(made);
    work = made->substr(0, made->size() - 1);
  }
  void TearDown() override {
    if (client && !work.empty())
      (void)ssh_client::exec_command(*client, "chmod -R u+w -- " + ssh_client::shell_quote(work) + "; rm -rf -- " +
                                                  ssh_client::shell_quote(work));
  }
  // Runs a shell line as the test user inside the work folder.
  void sh(const std::string& line) {
    auto done = ssh_client::exec_checked(*client, "cd -- " + ssh_client::shell_quote(work) + " && " + line);
    ASSERT_TRUE(done) << line << ": " << done.error();
  }
  std::string remaining() {
    return *ssh_client::exec_command(*client,
                                     "cd -- " + ssh_client::shell_quote(work) + " && find . -mindepth 1 | sort");
  }
  std::vector<std::string> names(const std::vector<platform::FileEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& e : entries) result.push_back(e.name);
    return result;
  }

  SshTestHost env;
  TempDir dir;
  std::optional<ssh_client::SshClient> client;
  std::string work;
};

}  // namespace quorlex::testing
