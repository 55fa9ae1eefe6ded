#include "platform/file_entry.hpp"

#include <algorithm>
#include <numeric>

#include "platform/unicode.hpp"

namespace quorlex::platform {

json::Value to_json(const FileEntry& entry) {
  return json::Value::object({{"name", entry.name}, {"path", entry.path}, {"is_dir", entry.is_dir}, {"size", entry.size}});
}

json::Value to_json(std::span<const FileEntry> entries) {
  json::Array array;
  array.reserve(entries.size());
  for (const auto& entry : entries) array.push_back(to_json(entry));
  return json::Value(std::move(array));
}

bool compare_file_entries(const FileEntry& a, const FileEntry& b) {
  if (a.is_dir != b.is_dir) return a.is_dir;
  // std::string compares like memcmp: unsigned bytes, a prefix first.
  return to_lower_unicode(a.name) < to_lower_unicode(b.name);
}

std::vector<std::size_t> file_entry_order(std::span<const FileEntry> entries) {
  // The same order as compare_file_entries, with each name lower-cased once.
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const auto& entry : entries) keys.push_back(to_lower_unicode(entry.name));
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    if (entries[x].is_dir != entries[y].is_dir) return entries[x].is_dir;
    return keys[x] < keys[y];
  });
  return order;
}

void sort_file_entries(std::vector<FileEntry>& entries) {
  std::vector<FileEntry> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : file_entry_order(entries)) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

}  // namespace quorlex::platform
