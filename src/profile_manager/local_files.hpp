#pragma once
// The page's operations on the local disk. Paths are used as the page sends them: no
// trimming, no normalisation; a relative path is relative to the working directory.
// Every failure is the operating system's text, without a prefix.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file_entry.hpp"
#include "platform/result.hpp"

namespace quorlex::profile_manager {

// The empty path lists the mount points (unsorted, size = available bytes); any other
// path lists that directory, sorted, links counted as no directory.
Result<std::vector<platform::FileEntry>> local_list_files(const std::string& path);
Result<std::vector<std::uint8_t>> local_read_file(const std::string& path);
// Creates or truncates, then writes; the parent folder must exist.
Result<void> local_write_file(const std::string& path, std::span<const std::uint8_t> content);
// With all missing ancestors; an existing directory is success.
Result<void> local_create_dir(const std::string& path);
// A new empty file; an existing path fails ("File exists (os error 17)").
Result<void> local_create_file(const std::string& path);
// is_dir: the directory and everything below it (links removed as links, their targets
// kept); otherwise the one file. The flag, not the path's kind, chooses.
Result<void> local_delete(const std::string& path, bool is_dir);
// Replaces an existing file at new_path; both must be on one file system.
Result<void> local_rename(const std::string& old_path, const std::string& new_path);

}  // namespace quorlex::profile_manager
