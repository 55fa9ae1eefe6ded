/*
 * Keeps the page's snippet text in one file inside the given folder. load_snippets returns "[]"
 * whenever stat fails, and save_snippets creates the folder before atomically replacing the file.
 */
#include "profile_manager/snippets.hpp"

#include <sys/stat.h>

#include "platform/fs.hpp"

namespace quorlex::profile_manager {

Result<std::string> load_snippets(const std::filesystem::path& app_dir) {
  std::filesystem::path file = app_dir / snippets_file_name;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::string("[]");
  return platform::read_text_file(file);
}

Result<void> save_snippets(const std::filesystem::path& app_dir, std::string_view content) {
  TRY(platform::create_directories(app_dir));
  return platform::atomic_replace(app_dir / snippets_file_name, content);
}

}  // namespace quorlex::profile_manager
