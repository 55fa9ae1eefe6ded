#include "profile_manager/local_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fs.hpp"
#include "platform/save.hpp"
#include "platform/sysinfo.hpp"
#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"

namespace quorlex::profile_manager {

namespace {

std::vector<platform::FileEntry> drive_entries() {
  std::vector<platform::FileEntry> entries;
  for (const auto& disk : platform::list_disks()) {
    std::string mount = platform::to_valid_utf8(disk.mount);
    entries.push_back(platform::FileEntry{mount, mount, true, disk.available});
  }
  return entries;
}

// The next entry of the stream, or nullptr at its end.
Result<dirent*> next_entry(DIR* dir) {
  errno = 0;
  dirent* item = ::readdir(dir);
  if (!item && errno != 0) return fail(platform::os_error_text(errno));
  return item;
}

// Removes the directory `name` below `parent_fd` with all it holds, children first. Each
// level is opened without following links, so a link swapped in meanwhile is never entered.
Result<void> remove_tree_at(int parent_fd, const char* name) {
  platform::unique_fd opened(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened) return fail(platform::os_error_text(errno));
  platform::DirStream dir(::fdopendir(opened.get()));
  if (!dir.get()) return fail(platform::os_error_text(errno));
  int fd = opened.take_fd();  // the stream closes it
  while (dirent* item = TRY(next_entry(dir.get()))) {
    std::string_view child = item->d_name;
    if (child == "." || child == "..") continue;
    bool child_is_dir = item->d_type == DT_DIR;
    if (item->d_type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return fail(platform::os_error_text(errno));
      child_is_dir = S_ISDIR(info.st_mode);
    }
    if (child_is_dir) TRY(remove_tree_at(fd, item->d_name));
    else if (::unlinkat(fd, item->d_name, 0) != 0) return fail(platform::os_error_text(errno));
  }
  if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0) return fail(platform::os_error_text(errno));
  return {};
}

}  // namespace

Result<std::vector<platform::FileEntry>> local_list_files(const std::string& path) {
  TRY(platform::check_local_path(path));
  if (path.empty()) return drive_entries();
  platform::DirStream dir(::opendir(path.c_str()));
  if (!dir.get()) return fail(platform::os_error_text(errno));
  int fd = ::dirfd(dir.get());
  std::string prefix = path;
  if (!prefix.ends_with('/')) prefix += '/';
  std::vector<platform::FileEntry> entries;
  while (dirent* item = TRY(next_entry(dir.get()))) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    // The size needs the entry's own status; a link's is the link's, not its target's.
    struct stat info {};
    if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed since the enumeration named it
      return fail(platform::os_error_text(errno));
    }
    bool is_dir = S_ISDIR(info.st_mode);
    entries.push_back(platform::FileEntry{platform::to_valid_utf8(name), platform::to_valid_utf8(prefix + item->d_name),
                                          is_dir, is_dir ? 0 : static_cast<std::uint64_t>(info.st_size)});
  }
  platform::sort_file_entries(entries);
  return entries;
}

Result<std::vector<std::uint8_t>> local_read_file(const std::string& path) { return platform::read_file(path); }

Result<void> local_write_file(const std::string& path, std::span<const std::uint8_t> content) {
  return platform::write_file(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

Result<void> local_create_dir(const std::string& path) {
  TRY(platform::check_local_path(path));
  return platform::create_directories(path);
}

Result<void> local_create_file(const std::string& path) {
  TRY(platform::check_local_path(path));
  platform::unique_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return fail(platform::os_error_text(errno));
  return {};
}

Result<void> local_delete(const std::string& path, bool is_dir) {
  TRY(platform::check_local_path(path));
  if (!is_dir) {
    if (::unlink(path.c_str()) != 0) return fail(platform::os_error_text(errno));
    return {};
  }
  TRY(platform::check_folder_delete_path(path));
  // A link named as the directory goes itself; what it points to stays. The name is looked
  // at and removed without its trailing slashes, which would lead through a link.
  const std::string named(platform::without_trailing_slashes(path));
  struct stat info {};
  if (::lstat(named.c_str(), &info) != 0) return fail(platform::os_error_text(errno));
  if (S_ISLNK(info.st_mode)) {
    if (::unlink(named.c_str()) != 0) return fail(platform::os_error_text(errno));
    return {};
  }
  if (!S_ISDIR(info.st_mode)) return fail(platform::os_error_text(ENOTDIR));
  return remove_tree_at(AT_FDCWD, named.c_str());
}

Result<void> local_rename(const std::string& old_path, const std::string& new_path) {
  TRY(platform::check_local_path(old_path));
  TRY(platform::check_local_path(new_path));
  if (::rename(old_path.c_str(), new_path.c_str()) != 0) return fail(platform::os_error_text(errno));
  return {};
}

}  // namespace quorlex::profile_manager
