#pragma once
// Profiles for tests, and the fixture of tests whose profiles keep their passwords in the
// real credential store: each test has its own profile id, whose entry is removed at its end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/credentials.hpp"
#include "profile_manager/profiles.hpp"
#include "support/temp_dir.hpp"

namespace quorlex::testing {

inline profile_manager::Profile bare_profile(std::string id, std::string name = "n") {
  return profile_manager::Profile{std::move(id), std::move(name), "h", "u", 22, std::nullopt, {}, std::nullopt,
                                  std::nullopt};
}

class ProfilePasswords : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QUORLEX_TEST_HOSTS")) GTEST_SKIP() << "needs the test keyring (scripts/test)";
    id = "test-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    if (!id.empty()) (void)platform::delete_credential("quorlex", "profile:" + id);
  }
  std::string id;
  TempDir tmp;
};

}  // namespace quorlex::testing
