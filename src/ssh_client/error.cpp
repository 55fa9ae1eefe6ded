/*
 * Turns libssh2 error numbers into the text shown for failures. ssh_error_text prefers the message
 * the session itself recorded, but only when it was recorded for the same code; otherwise it uses
 * a fixed table. An empty message or one that is not valid UTF-8 is replaced by a fixed
 * placeholder.
 */
#include "ssh_client/error.hpp"

#include <array>

#include "platform/fs.hpp"
#include "platform/utf8.hpp"

namespace quorlex::ssh_client {

namespace {
constexpr std::string_view failed_fetch = "<failed to fetch the error message>";

// Indexed by -code - 2, so entry 0 is libssh2's -2 and entry 49 is -51.
constexpr std::array<std::string_view, 50> descriptions = {
    "banner recv failure",       "banner send failure",   "invalid mac",
    "kex failure",               "alloc failure",         "socket send failure",
    "key exchange failure",      "timed out",             "hostkey init error",
    "hostkey sign error",        "decrypt error",         "socket disconnected",
    "protocol error",            "password expired",      "file error",
    "bad method name",           "authentication failed", "public key unverified",
    "channel out of order",      "channel failure",       "request denied",
    "unknown channel error",     "window exceeded",       "packet exceeded",
    "closed channel",            "eof sent",              "scp protocol error",
    "zlib error",                "socket timeout",        "sftp protocol error",
    "request denied",            "method not supported",  "invalid",
    "invalid poll type",         "public key protocol error", "operation would block",
    "buffer too small",          "bad use error",         "compression error",
    "out of bounds",             "invalid agent protocol", "error receiving on socket",
    "bad encrypt",               "bad socket",            "known hosts error",
    "channel window full",       "keyfile auth failed",   "unable to get random bytes",
    "missing userauth banner",   "algorithm unsupported",
};
}  // namespace

std::string_view describe_ssh_error(int code) {
  // Example: -18 gives index 16, "authentication failed". The codes -1, 0, positive codes and
  // anything below -51 fall through.
  if (code <= -2 && code >= -51) return descriptions[static_cast<std::size_t>(-code - 2)];
  return "unknown error";
}

std::string ssh_error_text(LIBSSH2_SESSION* session, int code) {
  std::string message;
  char* text = nullptr;
  int length = 0;
  // A null session yields 0, which sends the code to the fixed description below.
  int last = session ? libssh2_session_last_error(session, &text, &length, 0) : 0;
  // The session's message is used only when it was recorded for this very code. Otherwise a stale
  // message from an earlier error would be shown beside the wrong number.
  if (session && last == code) {
    if (!text || length <= 0) {
      message = failed_fetch;
    } else {
      // With want_buf 0 the pointer refers to the session's own buffer, so the bytes are copied
      // here.
      message.assign(text, static_cast<std::size_t>(length));
      if (!platform::is_valid_utf8(message)) message = failed_fetch;
    }
  } else {
    message = describe_ssh_error(code);
  }
  // Example: code -18 with no matching session message gives "[Session(-18)] authentication
  // failed".
  return "[Session(" + std::to_string(code) + ")] " + message;
}

std::string last_ssh_error_text(LIBSSH2_SESSION* session) {
  return ssh_error_text(session, libssh2_session_last_errno(session));
}

std::string last_ssh_error_message(LIBSSH2_SESSION* session) {
  char* text = nullptr;
  int length = 0;
  libssh2_session_last_error(session, &text, &length, 0);
  if (!text || length <= 0) return std::string(failed_fetch);
  std::string message(text, static_cast<std::size_t>(length));
  return platform::is_valid_utf8(message) ? message : std::string(failed_fetch);
}

}  // namespace quorlex::ssh_client
