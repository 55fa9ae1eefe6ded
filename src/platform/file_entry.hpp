#pragma once
// One item of a directory listing, local or remote: its JSON form for the page and the
// one order in which every listing is shown.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"

namespace quorlex::platform {

struct FileEntry {
  std::string name;
  std::string path;
  bool is_dir = false;
  std::uint64_t size = 0;
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};
json::Value to_json(const FileEntry& entry);  // {"name","path","is_dir","size"} in this order
json::Value to_json(std::span<const FileEntry> entries);

// Directories first, then the Unicode lower-cased names compared byte by byte
// (a prefix first). Use with std::stable_sort so that equal keys keep listing order.
bool compare_file_entries(const FileEntry& a, const FileEntry& b);
void sort_file_entries(std::vector<FileEntry>& entries);
// The positions of `entries` in that order, for lists that carry more than the entries.
std::vector<std::size_t> file_entry_order(std::span<const FileEntry> entries);

}  // namespace quorlex::platform
