#include "ssh_client/shell_quote.hpp"

namespace quorlex::ssh_client {

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  quoted += '\'';
  return quoted;
}

}  // namespace quorlex::ssh_client
