// Entry names: which path below the extraction folder a name stands for.
#include "platform/zip.hpp"

#include <vector>


namespace quorlex::platform {


std::optional<std::filesystem::path> enclosed_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The loop also runs when start equals the size, which yields an empty part, so a trailing
  // separator adds nothing; empty and "." parts are skipped. For "a/../b" the ".." pops "a" and
  // the result is "b". For "a/../../b" the second ".." finds no part left and the name is refused.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // A name such as "" or "./" leaves no parts, so it gives an empty path rather than none.
  std::filesystem::path path;
  for (auto part : parts) path /= std::filesystem::path(std::string(part));
  return path;
}

}  // namespace quorlex::platform
