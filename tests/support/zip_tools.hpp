#pragma once
// Archives as the Info-ZIP tools read them, for tests that check what our zip code wrote.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_files.hpp"

namespace quorlex::testing {

// The entry names in the order of the central directory.
inline std::vector<std::string> entry_names(const std::filesystem::path& archive) {
  std::vector<std::string> names;
  std::istringstream lines(shell_output("zipinfo -1 " + quoted(archive) + " 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  return names;
}

// True when `unzip -t` finds every entry whole (CRC-32 and sizes as recorded).
inline bool archive_tests_clean(const std::filesystem::path& archive) {
  int status = -1;
  shell_output("unzip -tq " + quoted(archive) + " >/dev/null 2>&1", &status);
  return status == 0;
}

}  // namespace quorlex::testing
