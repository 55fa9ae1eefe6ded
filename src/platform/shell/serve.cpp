/*
 * Turns a request path on the application's origin into a file from the embedded table.
 * request_key normalizes the path into a table key, and serve_request tries that key and its
 * fall-backs in turn. The file found is then labelled by content_type_for. For HTML it also gets a
 * content policy, which policy_with_script_hashes extends with the table's script hashes for that
 * file.
 */
#include "platform/shell/serve.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quorlex::platform::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two characters after '%', so a malformed one such as "%zz", or a "%4" at the
    // very end, is kept as written.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string request_key(std::string_view path) {
  // The earlier of '?' and '#' ends the path; with neither present, min gives npos and substr
  // keeps the whole path.
  path = path.substr(0, std::min(path.find('?'), path.find('#')));
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Decoding happens after the cut and before splitting, so an encoded "%2F" separates components
  // just like "/".
  std::string decoded = percent_decode(path);
  std::string_view rest = decoded;
  // Example: "/docs/%20a/?x=1" becomes "/docs/%20a", then "/docs/ a", then "docs/ a", and finally
  // the key "/docs/ a". Both "" and "/" end as "/index.html".
  if (rest.empty()) rest = "index.html";
  else if (rest.front() == '/') rest.remove_prefix(1);

  std::string key;
  std::size_t start = 0;
  // The loop runs one past the end so that the last component is flushed, and empty components
  // between repeated separators are skipped.
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '/' || rest[i] == '\\') {
      if (i > start) {
        key.push_back('/');
        key.append(rest.substr(start, i - start));
      }
      start = i + 1;
    }
  }
  return key.empty() ? "/index.html" : key;
}

std::optional<ServedFile> serve_request(const EmbeddedTable& table, std::string_view path, std::string_view policy) {
  std::string key = request_key(path);
  // For example, "/about" tries "/about", then "/about.html", then "/about/index.html", and then
  // the index, so an unknown path still gets the page.
  std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", "/index.html"};
  for (auto& candidate : candidates) {
    auto bytes = read_embedded(table, candidate);
    if (!bytes) continue;
    ServedFile served{std::move(candidate), std::move(*bytes), {}, std::nullopt};
    served.content_type = content_type_for(served.key, served.bytes);
    // The policy follows the key actually served, so a fall-back to the index gets the index's
    // script hashes.
    if (ends_with(served.key, ".html") && !policy.empty())
      served.content_security_policy = policy_with_script_hashes(policy, table.script_hashes_for(served.key));
    return served;
  }
  return std::nullopt;
}

std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
  if (hashes.empty()) return std::string(policy);
  std::vector<std::string> directives;
  bool found = false;
  std::size_t start = 0;
  // The policy is split on ';', trimmed of spaces, stripped of empty directives and rejoined with
  // "; ". The <= lets the last piece, which has no ';' after it, be read.
  while (start <= policy.size()) {
    std::size_t end = std::min(policy.find(';', start), policy.size());
    std::string directive(trim(policy.substr(start, end - start)));
    start = end + 1;
    if (directive.empty()) continue;
    std::string_view name = std::string_view(directive).substr(0, directive.find(' '));
    if (name == "script-src") {
      found = true;
      // Padding the sources with spaces makes the search match 'self' only as a whole source.
      std::string sources = " " + directive.substr(name.size()) + " ";
      if (sources.find(" 'self' ") == std::string::npos) directive += " 'self'";
      for (const auto& h : hashes) directive += " " + h;
    }
    directives.push_back(std::move(directive));
  }
  // Example: "default-src 'self'" with hash H becomes "default-src 'self'; script-src 'self' H".
  if (!found) {
    std::string directive = "script-src 'self'";
    for (const auto& h : hashes) directive += " " + h;
    directives.push_back(std::move(directive));
  }
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

std::string content_type_for(std::string_view key, std::string_view bytes) {
  // The signature check comes first, so a PNG is labelled image/png under any name or extension.
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  static constexpr std::pair<std::string_view, std::string_view> by_extension[] = {
      {".html", "text/html"},      {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},        {".svg", "image/svg+xml"},   {".png", "image/png"},
      {".json", "application/json"}, {".wasm", "application/wasm"}, {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},     {".gif", "image/gif"},
      {".webp", "image/webp"},     {".woff", "font/woff"},      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},        {".otf", "font/otf"},        {".txt", "text/plain"},
      {".map", "application/json"},
  };
  // Suffixes are compared case-sensitively, and a key that ends in none of them is served as
  // application/octet-stream.
  for (auto [ext, type] : by_extension)
    if (ends_with(key, ext)) return std::string(type);
  return "application/octet-stream";
}

}  // namespace quorlex::platform::shell
