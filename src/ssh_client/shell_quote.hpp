#pragma once
// The one shell-quoting helper, for every path or text placed into a host command line.
#include <string>
#include <string_view>

namespace quorlex::ssh_client {

// The text between single quotes, each ' written as '\''.
std::string shell_quote(std::string_view text);

}  // namespace quorlex::ssh_client
