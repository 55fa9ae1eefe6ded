#pragma once
// The page's snippet library: "snippets.json" in the per-user folder, kept as the text the
// page sends; it is never parsed here.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quorlex::profile_manager {

inline constexpr std::string_view snippets_file_name = "snippets.json";

// The file's text; "[]" when it does not exist or cannot be examined (nothing is created).
Result<std::string> load_snippets(const std::filesystem::path& app_dir);
// Creates the folder with its parents, then replaces the file whole with `content`.
Result<void> save_snippets(const std::filesystem::path& app_dir, std::string_view content);

}  // namespace quorlex::profile_manager
