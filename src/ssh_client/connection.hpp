#pragma once
// The two connections of a session id: the interactive shell and the exec connection.
#include <optional>
#include <string>

namespace quorlex::ssh {

// The interactive shell connection of one session id (non-blocking once open).
struct ShellSession {
  std::optional<std::string> fingerprint;
};

// The exec connection of one session id: blocking, for one-shot commands and SFTP.
class SshClient {};

}  // namespace quorlex::ssh
