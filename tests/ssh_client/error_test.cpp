/*
 * Checks how libssh2 error numbers become text: the fixed description for each number, and the
 * "[Session(n)]" form, which prefers the message the session recorded for that same number.
 */
#include "ssh_client/error.hpp"

#include <gtest/gtest.h>

namespace quorlex::ssh_client {
namespace {

TEST(SshErrorText, FixedDescriptionsByNumber) {
  struct Case {
    int code;
    std::string_view text;
  } cases[] = {
      {-2, "banner recv failure"},    {-18, "authentication failed"}, {-22, "request denied"},
      {-32, "request denied"},        {-37, "operation would block"}, {-43, "error receiving on socket"},
      {-51, "algorithm unsupported"}, {-1, "unknown error"},          {-52, "unknown error"},
      {0, "unknown error"},
  };
  // Numbers outside the fixed table, such as 0, -1 and -52 (just past -51), fall back to "unknown
  // error"; -22 and -32 share one text.
  for (const auto& c : cases) EXPECT_EQ(describe_ssh_error(c.code), c.text) << c.code;
}

TEST(SshErrorText, UsesTheLibrarysMessageOnlyForItsOwnLastError) {
  libssh2_init(0);
  LIBSSH2_SESSION* session = libssh2_session_init();
  ASSERT_NE(session, nullptr);
  // Nothing recorded yet: the fixed description.
  EXPECT_EQ(ssh_error_text(session, -18), "[Session(-18)] authentication failed");
  // Once -18 is the session's recorded error, its message replaces the fixed text; -37 below still
  // gets the fixed text because it is not the recorded number.
  libssh2_session_set_last_error(session, -18, "Authentication failed (username/password)");
  EXPECT_EQ(ssh_error_text(session, -18), "[Session(-18)] Authentication failed (username/password)");
  EXPECT_EQ(last_ssh_error_text(session), "[Session(-18)] Authentication failed (username/password)");
  EXPECT_EQ(last_ssh_error_message(session), "Authentication failed (username/password)");
  EXPECT_EQ(ssh_error_text(session, -37), "[Session(-37)] operation would block");
  // An empty message, or one that is not valid UTF-8, is replaced by a placeholder even though its
  // number matches.
  for (const char* message : {"", "bad \xff byte"}) {
    libssh2_session_set_last_error(session, -21, message);
    EXPECT_EQ(ssh_error_text(session, -21), "[Session(-21)] <failed to fetch the error message>") << message;
  }
  EXPECT_EQ(ssh_error_text(nullptr, -13), "[Session(-13)] socket disconnected");
  libssh2_session_free(session);
}

}  // namespace
}  // namespace quorlex::ssh_client
