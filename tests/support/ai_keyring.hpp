#pragma once
// The AI secrets have fixed entries in the credential store, which every test process
// shares: a test that reads or writes AI settings holds this lock for its whole run and
// starts and ends with the three entries removed.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ai_config/ai_config.hpp"
#include "platform/credentials.hpp"
#include "platform/unique_fd.hpp"

namespace quorlex::testing {

class AiKeyringLock {
 public:
  AiKeyringLock() {
    const char* dir = std::getenv("QUORLEX_TEST_TMP");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/quorlex-ai-keyring.lock";
    fd_ = platform::unique_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (fd_) ::flock(fd_.get(), LOCK_EX);
    clear();
  }
  ~AiKeyringLock() { clear(); }
  AiKeyringLock(const AiKeyringLock&) = delete;
  AiKeyringLock& operator=(const AiKeyringLock&) = delete;

  static void clear() {
    for (auto user : {ai_config::openai_key_user, ai_config::gemini_key_user, ai_config::bedrock_secret_user})
      (void)platform::delete_credential(ai_config::credential_service, user);
  }

 private:
  platform::unique_fd fd_;
};

// A stored AI secret as the system's own tool sees it; empty when there is none.
inline std::string stored_secret(std::string_view user) {
  auto secret = platform::get_credential(ai_config::credential_service, user);
  return secret ? *secret : std::string();
}

}  // namespace quorlex::testing
