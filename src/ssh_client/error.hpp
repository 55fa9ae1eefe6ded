#pragma once
// The wording of every SSH library failure that reaches the page:
// "[Session(<libssh2 error number>)] <message>".
#include <libssh2.h>

#include <string>
#include <string_view>

namespace quorlex::ssh_client {

// libssh2's last message when it belongs to `code`, else the fixed description of `code`.
std::string ssh_error_text(LIBSSH2_SESSION* session, int code);

// The same text for the error libssh2 last recorded on the session.
std::string last_ssh_error_text(LIBSSH2_SESSION* session);

// libssh2's last message alone, without the bracketed code.
std::string last_ssh_error_message(LIBSSH2_SESSION* session);

// The fixed description of a libssh2 error number ("authentication failed" for -18).
std::string_view describe_ssh_error(int code);

}  // namespace quorlex::ssh_client
