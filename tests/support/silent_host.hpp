#pragma once
// Calls that meet a host falling silent: exec connections to the test host through links
// of their own (`CutLink`), each link freezing part-way through its call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "ssh_client/connection.hpp"
#include "ssh_client/known_hosts.hpp"
#include "support/cut_link.hpp"
#include "support/ssh_host.hpp"

namespace quorlex::testing {

// An exec connection to the test host through a link of its own.
struct LinkedClient {
  std::unique_ptr<CutLink> link;
  ssh_client::SshClient client;
};

inline Result<LinkedClient> connect_through_link(const SshTestHost& env, const std::string& user,
                                                 const std::filesystem::path& known_hosts) {
  auto link = std::make_unique<CutLink>(env.host);
  auto client = ssh_client::connect_exec({"127.0.0.1", link->port(), user, env.password, std::nullopt},
                                         ssh_client::known_hosts_check(known_hosts));
  if (!client) return fail(client.error());
  return LinkedClient{std::move(link), std::move(*client)};
}

// What a call answered after its link fell silent, and how long after the silence.
struct SilentAnswer {
  Result<void> result;
  std::chrono::steady_clock::duration after_silence{};
  bool went_silent = false;
};

// Runs `call(i)` on each connection side by side, so that their waits of about 30 s
// overlap; connection i's link falls silent once `silent_after[i]` further bytes went
// from this side to the host.
inline std::vector<SilentAnswer> run_falling_silent(std::vector<LinkedClient>& clients,
                                                    const std::vector<std::uint64_t>& silent_after,
                                                    const std::function<Result<void>(std::size_t)>& call) {
  std::vector<std::future<std::pair<Result<void>, std::chrono::steady_clock::time_point>>> calls;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    clients[i].link->freeze_after(silent_after[i]);
    calls.push_back(std::async(std::launch::async, [&call, i] {
      auto result = call(i);
      return std::pair{std::move(result), std::chrono::steady_clock::now()};
    }));
  }
  std::vector<SilentAnswer> answers;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    auto [result, answered] = calls[i].get();
    const CutLink& link = *clients[i].link;
    answers.push_back({std::move(result), answered - link.frozen_at(), link.frozen()});
  }
  return answers;
}

// A call on a dead connection fails at once (well under a second) with `error`.
inline void expect_fails_at_once(const std::function<Result<void>()>& call, const std::string& error,
                                 const std::string& what) {
  auto started = std::chrono::steady_clock::now();
  auto result = call();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << what;
  ASSERT_FALSE(result) << what;
  EXPECT_EQ(result.error(), error) << what;
}

}  // namespace quorlex::testing
