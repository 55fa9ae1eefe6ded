#pragma once
// How a request to the page's own origin is answered from the embedded-file table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/embedded.hpp"

namespace quorlex::platform::shell {

struct ServedFile {
  std::string key;  // the key that was served, after the fall-backs
  std::string bytes;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // only on HTML
};

// The table key for a request path (query and fragment are ignored): one trailing "/"
// removed, percent-escapes decoded, "\" separating like "/", empty components dropped;
// the empty path is "/index.html".
std::string request_key(std::string_view path);

// Serves the key, else the key + ".html", else + "/index.html", else "/index.html".
// Nothing only when the table lacks "/index.html" too.
std::optional<ServedFile> serve_request(const EmbeddedTable& table, std::string_view path, std::string_view policy);

// The policy with "'self'" and the hashes added to script-src (unchanged without hashes).
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes);

// From the bytes where they identify the type (PNG), else from the key's extension.
std::string content_type_for(std::string_view key, std::string_view bytes);

}  // namespace quorlex::platform::shell
