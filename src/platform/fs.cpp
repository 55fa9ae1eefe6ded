#include "platform/fs.hpp"

#include "platform/utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <expected>

namespace quorlex::platform {

namespace fs = std::filesystem;

std::string os_error_text(int errno_value) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* message = strerror_r(errno_value, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errno_value) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}


void ignore_file_size_signal() { (void)std::signal(SIGXFSZ, SIG_IGN); }

Result<void> write_all(int fd, std::string_view bytes, std::size_t* written) {
  for (std::string_view rest = bytes; !rest.empty();) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
    if (written) *written = bytes.size() - rest.size();
  }
  return {};
}

namespace {

// A name for the temporary file beside the target that no other writer picks.
fs::path temporary_sibling(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1)) + "-" + std::to_string(stamp % 1000000);
  return target.parent_path() / name;
}

}  // namespace

Result<void> check_local_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(os_error_text(EINVAL));
  return {};
}

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return path;
}

Result<void> check_folder_delete_path(std::string_view path) {
  std::string_view named = without_trailing_slashes(path);
  if (named == "/") return fail("Refusing to delete " + to_valid_utf8(path) + ": it is the root folder");
  std::size_t slash = named.rfind('/');
  std::string_view last = slash == std::string_view::npos ? named : named.substr(slash + 1);
  if (last == "." || last == "..")
    return fail("Refusing to delete " + to_valid_utf8(path) + ": it ends in \".\" or \"..\"");
  return {};
}

std::string not_regular_file_text(std::string_view path) { return "Not a regular file: " + to_valid_utf8(path); }

namespace {

// FIFOs, sockets and devices; a folder is left to the system's own text ("Is a directory").
bool is_special_file(const struct stat& info) { return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode); }

}  // namespace

std::expected<unique_fd, int> open_regular(const fs::path& path, int flags, unsigned mode) {
  // Refused before the open where it can be seen: opening a device may already act.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && is_special_file(info)) return std::unexpected(not_regular);
  unique_fd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode));
  if (!fd) return std::unexpected(errno);
  // What appeared between the check and the open is refused now.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno);
  if (is_special_file(info)) return std::unexpected(not_regular);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string open_error_text(const fs::path& path, int error) {
  return error == not_regular ? not_regular_file_text(path.native()) : os_error_text(error);
}

Result<unique_fd> open_regular_file(const fs::path& path, int flags, unsigned mode) {
  TRY(check_local_path(path.native()));
  auto fd = open_regular(path, flags, mode);
  if (!fd) return fail(open_error_text(path, fd.error()));
  return std::move(*fd);
}

Result<std::optional<std::vector<std::uint8_t>>> read_to_end(int fd, std::size_t limit) {
  struct stat info {};
  std::size_t expected = 0;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    expected = static_cast<std::size_t>(info.st_size);
  if (expected > limit) return std::nullopt;
  // One byte beyond the announced size lets the end be seen without growing; files that
  // announce nothing (those of /proc) or grow meanwhile double the buffer.
  std::vector<std::uint8_t> bytes(expected > 0 ? expected + 1 : 65536);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used > limit) return std::nullopt;
      bytes.resize(bytes.size() * 2);
    }
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > limit) return std::nullopt;
  bytes.resize(used);
  return bytes;
}

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  unique_fd fd = TRY(open_regular_file(path, O_RDONLY));
  return std::move(*TRY(read_to_end(fd.get(), SIZE_MAX)));
}

Result<std::string> read_text_file(const fs::path& path) {
  auto bytes = TRY(read_file(path));
  std::string text(bytes.begin(), bytes.end());
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

std::optional<FileId> file_id(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

std::optional<FileId> file_id(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

namespace {

bool names_directory(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The parent as the path's text names it: "a/b/" and "a/b" both give "a", "/a" gives "/".
fs::path parent_of(const std::string& text) {
  std::size_t end = text.find_last_not_of('/');
  if (end == std::string::npos) return {};
  std::size_t slash = text.rfind('/', end);
  if (slash == std::string::npos) return {};
  std::size_t keep = text.find_last_not_of('/', slash);
  return keep == std::string::npos ? fs::path("/") : fs::path(text.substr(0, keep + 1));
}

}  // namespace

Result<void> create_directories(const fs::path& path) {
  if (path.empty()) return {};
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  if (errno != ENOENT) {
    int error = errno;
    if (names_directory(path)) return {};
    return fail(os_error_text(error));
  }
  fs::path parent = parent_of(path.string());
  if (parent.empty() || parent == path) return fail(os_error_text(ENOENT));
  TRY(platform::create_directories(parent));
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  int error = errno;
  if (names_directory(path)) return {};
  return fail(os_error_text(error));
}

Result<void> atomic_replace(const fs::path& target, std::string_view bytes) {
  fs::path temporary = temporary_sibling(target);
  unique_fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fail(os_error_text(errno));
  // `error` is taken before the clean-up can change errno.
  auto give_up = [&](int error) {
    fd.reset();
    ::unlink(temporary.c_str());
    return fail(os_error_text(error));
  };
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && (old.st_mode & 07777) != 0644) {
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return give_up(errno);
  }
  if (auto written = write_all(fd.get(), bytes); !written) {
    fd.reset();
    ::unlink(temporary.c_str());
    return written;
  }
  if (::fsync(fd.get()) != 0) return give_up(errno);
  if (fd.reset() != 0) return give_up(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return give_up(errno);
  // Make the rename itself durable; a folder that cannot be synced still holds the file.
  fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  unique_fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

namespace {

std::string walk_error(const fs::path& path, int error) {
  // The text reaches the page as JSON: a name that is no UTF-8 is shown replaced.
  return "IO error for operation on " + to_valid_utf8(path.string()) + ": " + os_error_text(error);
}

Result<void> walk_below(const fs::path& dir_path, const fs::path& relative,
                        const std::function<Result<void>(const WalkEntry&)>& visit) {
  DirStream stream(::opendir(dir_path.c_str()));
  DIR* dir = stream.get();
  if (!dir) return fail(walk_error(dir_path, errno));
  for (;;) {
    errno = 0;
    dirent* item = ::readdir(dir);
    if (!item) {
      if (errno != 0) return fail(walk_error(dir_path, errno));
      break;
    }
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    WalkEntry entry;
    entry.path = dir_path / name;
    entry.relative = relative.empty() ? fs::path(name) : relative / name;
    unsigned char type = item->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::lstat(entry.path.c_str(), &info) != 0) return fail(walk_error(entry.path, errno));
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
    }
    entry.is_dir = type == DT_DIR;
    entry.is_symlink = type == DT_LNK;
    TRY(visit(entry));
    if (entry.is_dir) TRY(walk_below(entry.path, entry.relative, visit));
  }
  return {};
}

}  // namespace

Result<void> walk_directory(const fs::path& root, const std::function<Result<void>(const WalkEntry&)>& visit) {
  return walk_below(root, {}, visit);
}

}  // namespace quorlex::platform
