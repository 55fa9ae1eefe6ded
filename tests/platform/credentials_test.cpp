// The credential store against a real Secret Service (the test keyring), and its texts
// when no store can be reached.
#include "platform/credentials.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "support/child_checks.hpp"
#include "support/shell_files.hpp"
#include "support/temp_dir.hpp"

namespace quorlex::platform {
namespace {

// Each test process has its own user names, so parallel runs never meet in the store.
std::string unique_user(std::string_view what) {
  return "test:" + std::string(what) + ":" + std::to_string(getpid());
}

class CredentialStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QUORLEX_TEST_HOSTS")) GTEST_SKIP() << "needs the test keyring (scripts/test)";
  }
};

constexpr std::string_view service = "quorlex-test";

TEST_F(CredentialStore, SetGetReplaceDelete) {
  auto user = unique_user("cycle");
  EXPECT_EQ(get_credential(service, user).error(), "No matching entry found in secure storage");
  EXPECT_EQ(delete_credential(service, user).error(), "No matching entry found in secure storage");

  ASSERT_TRUE(set_credential(service, user, "first"));
  EXPECT_EQ(get_credential(service, user).value(), "first");
  ASSERT_TRUE(set_credential(service, user, "s\xc3\xa9" "cond \"quoted\""));
  EXPECT_EQ(get_credential(service, user).value(), "s\xc3\xa9" "cond \"quoted\"");
  // The pair is the key: another service or user sees nothing.
  EXPECT_FALSE(get_credential("quorlex-other", user));
  EXPECT_FALSE(get_credential(service, user + "x"));

  ASSERT_TRUE(delete_credential(service, user));
  EXPECT_EQ(get_credential(service, user).error(), "No matching entry found in secure storage");
}

TEST_F(CredentialStore, EmptyAndNonTextSecrets) {
  auto user = unique_user("empty");
  ASSERT_TRUE(set_credential(service, user, ""));
  EXPECT_EQ(get_credential(service, user).value(), "");
  ASSERT_TRUE(set_credential(service, user, "\xff\xfe"));
  EXPECT_EQ(get_credential(service, user).error(), "Password cannot be UTF-8 encoded");
  EXPECT_TRUE(delete_credential(service, user));
}

TEST_F(CredentialStore, AmbiguousEntriesAreRefused) {
  auto user = unique_user("twice");
  // Two items of our schema that differ in an attribute the program never sets.
  for (const char* extra : {"1", "2"}) {
    int status = -1;
    testing::shell_output("printf pw | secret-tool store --label='Quorlex test " + std::string(extra) +
                              "' xdg:schema " + std::string(credential_schema_name) + " service " +
                              std::string(service) + " user " + testing::quoted(user) + " extra " + extra,
                          &status);
    ASSERT_EQ(status, 0);
  }
  auto got = get_credential(service, user);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("Entry is matched by 2 credendials: Quorlex test ")) << got.error();
  EXPECT_FALSE(delete_credential(service, user));
  testing::shell_output("secret-tool clear service " + std::string(service) + " user " + testing::quoted(user));
}

TEST(CredentialStoreUnreachable, EveryOperationSaysSo) {
  // In a fresh process, so that no connection to the real session bus exists yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorlex-bus", 1);
        const std::string prefix = "Couldn't access platform secure storage: ";
        auto got = get_credential("quorlex", "profile:x");
        auto set = set_credential("quorlex", "profile:x", "pw");
        auto removed = delete_credential("quorlex", "profile:x");
        std::cerr << (got ? std::string("found") : got.error()) << "\n";
        testing::ChildChecks checks;
        CHILD_CHECK(checks, !got && got.error().starts_with(prefix));
        CHILD_CHECK(checks, !set && set.error().starts_with(prefix));
        CHILD_CHECK(checks, !removed && removed.error().starts_with(prefix));
        checks.exit();
      },
      ::testing::ExitedWithCode(0),
      "Couldn't access platform secure storage: Could not connect: No such file or directory");
}

}  // namespace
}  // namespace quorlex::platform
