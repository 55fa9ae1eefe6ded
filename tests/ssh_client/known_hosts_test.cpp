/*
 * Checks the known-hosts handling: how a host and port become an entry name, how the first key
 * seen for a name is written to the file, and how later keys for that name are accepted or
 * refused. Each check takes a libssh2 session from the Session helper, the file path, and a
 * HostKey of host, port, key type and raw key bytes. The file may sit under a subfolder the test
 * never creates, and lines the code does not understand must survive each rewrite.
 */
#include "ssh_client/known_hosts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/ssh_host.hpp"

namespace quorlex::ssh_client {
namespace {

using testing::TempDir;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test its own libssh2 session and frees it at scope end; libssh2_init runs before the
// session is made.
struct Session {
  LIBSSH2_SESSION* session;
  Session() {
    libssh2_init(0);
    session = libssh2_session_init();
  }
  ~Session() { libssh2_session_free(session); }
};

// Port 22 gives the bare host, and any other port wraps the host in brackets followed by the port,
// IPv6 addresses included.
TEST(KnownHosts, NamesPortsOtherThan22InBrackets) {
  EXPECT_EQ(known_host_name("10.0.0.5", 22), "10.0.0.5");
  EXPECT_EQ(known_host_name("10.0.0.5", 2222), "[10.0.0.5]:2222");
  EXPECT_EQ(known_host_name("::1", 2200), "[::1]:2200");
}

TEST(KnownHosts, RecordsFirstContactAcceptsTheSameKeyRefusesAnother) {
  TempDir dir;
  Session s;
  auto file = dir.path() / "sub" / "known_hosts";
  const std::string key_a = std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19) + std::string(32, 'a');
  const std::string key_b = std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19) + std::string(32, 'b');

  // First contact for h1 on port 22 is accepted and appended, and the recorded line starts with
  // the name and key type.
  ASSERT_TRUE(check_host_key(s.session, file, {"h1", 22, LIBSSH2_HOSTKEY_TYPE_ED25519, key_a}));
  std::string recorded = read_all(file);
  EXPECT_TRUE(recorded.starts_with("h1 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI")) << recorded;

  struct Case {
    const char* what;
    HostKey key;
    bool accepted;
  } cases[] = {
      {"same key", {"h1", 22, LIBSSH2_HOSTKEY_TYPE_ED25519, key_a}, true},
      {"other key", {"h1", 22, LIBSSH2_HOSTKEY_TYPE_ED25519, key_b}, false},
      {"other key type", {"h1", 22, LIBSSH2_HOSTKEY_TYPE_ECDSA_256, key_a}, false},
      {"other port is another host", {"h1", 2222, LIBSSH2_HOSTKEY_TYPE_ED25519, key_b}, true},
      {"other port, now recorded", {"h1", 2222, LIBSSH2_HOSTKEY_TYPE_ED25519, key_a}, false},
      {"other host", {"h2", 22, LIBSSH2_HOSTKEY_TYPE_ED25519, key_b}, true},
  };
  // Cases build on each other in order: key_b on port 2222 is a first contact and gets recorded,
  // so key_a there afterwards differs. Each refusal must leave the file exactly as it was, and its
  // error must name both the entry and the key type.
  for (const auto& c : cases) {
    std::string before = read_all(file);
    auto result = check_host_key(s.session, file, c.key);
    EXPECT_EQ(result.has_value(), c.accepted) << c.what;
    if (!c.accepted) {
      EXPECT_EQ(read_all(file), before) << c.what << ": a refusal changes nothing";
      const std::string name = known_host_name(c.key.host, c.key.port);
      EXPECT_NE(result.error().find(" of " + name + " differs"), std::string::npos) << result.error();
      EXPECT_NE(result.error().find(host_key_type_name(c.key.type)), std::string::npos) << result.error();
    }
  }
  // Each accepted new name was appended on a line of its own.
  EXPECT_NE(read_all(file).find("[h1]:2222 ssh-ed25519 "), std::string::npos);
  EXPECT_NE(read_all(file).find("\nh2 ssh-ed25519 "), std::string::npos);
}

TEST(KnownHosts, KeepsLinesItDoesNotUnderstand) {
  TempDir dir;
  Session s;
  auto file = dir.path() / "known_hosts";
  const std::string kept =
      "# a comment\n"
      "|1|c2FsdA==|aGFzaA== ssh-ed25519 AAAA\n"
      "@revoked h1 ssh-ed25519 AAAA\n"
      "not a line";
  // Holds a comment, a hashed entry, a marked entry for h1 and a malformed line, with no final
  // newline.
  std::ofstream(file) << kept;
  ASSERT_TRUE(check_host_key(s.session, file, {"h1", 22, LIBSSH2_HOSTKEY_TYPE_ED25519, "key"}));
  // The existing text is kept whole, and a newline is added before the new entry. The marked h1
  // line was not taken as h1's key, so this was a first contact.
  EXPECT_EQ(read_all(file), kept + "\nh1 ssh-ed25519 a2V5\n");
  EXPECT_TRUE(check_host_key(s.session, file, {"h1", 22, LIBSSH2_HOSTKEY_TYPE_ED25519, "key"}));
  // A different key for h1 is now refused against the appended entry.
  EXPECT_FALSE(check_host_key(s.session, file, {"h1", 22, LIBSSH2_HOSTKEY_TYPE_ED25519, "other"}));
}

}  // namespace
}  // namespace quorlex::ssh_client
