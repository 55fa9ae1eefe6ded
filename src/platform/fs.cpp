#include "platform/fs.hpp"

#include "platform/utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <expected>
#include <iterator>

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

// The open of open_regular_file with the system's error number kept, for callers that
// choose on it; not_regular stands for a file that is not a regular one.
constexpr int not_regular = -1;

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

}  // namespace

Result<unique_fd> open_regular_file(const fs::path& path, int flags, unsigned mode) {
  TRY(check_local_path(path.native()));
  auto fd = open_regular(path, flags, mode);
  if (!fd) return fail(open_error_text(path, fd.error()));
  return std::move(*fd);
}

namespace {

// Reads the descriptor from where it stands to its end; a file that holds more than `limit`
// bytes gives nothing.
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

}  // namespace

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

std::string too_large_to_rewrite_text(std::string_view path) {
  return "Not saved: " + to_valid_utf8(path) + " is over 64 MiB, too large to rewrite in place";
}

std::optional<std::string> missing_room(std::uint64_t block_bytes, std::uint64_t free_blocks, std::uint64_t old_size,
                                        std::uint64_t new_size) {
  if (block_bytes == 0) return std::nullopt;
  auto blocks = [&](std::uint64_t bytes) { return (bytes + block_bytes - 1) / block_bytes; };
  std::uint64_t needed = blocks(new_size) > blocks(old_size) ? (blocks(new_size) - blocks(old_size)) * block_bytes : 0;
  std::uint64_t free = free_blocks * block_bytes;
  if (needed <= free) return std::nullopt;
  return std::to_string(needed) + " more bytes needed, " + std::to_string(free) + " free";
}

std::string put_back_text(std::string_view error, const Result<void>& put_back) {
  if (put_back) return std::string(error) + "; the old content was put back";
  return std::string(error) + "; the old content could not be put back: " + put_back.error();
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

// The file a save writes over, open for it.
struct SaveTarget {
  unique_fd fd;
  fs::path made;  // the file this save made, if it made one: removed again when the save fails
  bool readable = false;
  std::uint64_t old_size = 0;
  std::uint64_t held_bytes = 0;  // what its blocks hold: less than its length where it has holes
  bool kernel = false;     // a file of the kernel's own (/proc, /sys): a setting, not stored bytes
  bool elsewhere = false;  // on a disk that writes every change to new blocks
};

// The name a save through `path`, a link, would make its file at: the end of the chain of
// links it starts, followed as the kernel follows it (at most 40 links). None when the chain
// ends in something that is there after all (a file that appeared meanwhile).
Result<std::optional<fs::path>> end_of_link_chain(const fs::path& path) {
  constexpr int most_links = 40;
  fs::path at = path;
  for (int links = 0;; ++links) {
    std::error_code ec;
    fs::path to = fs::read_symlink(at, ec);
    if (ec == std::errc::invalid_argument) return std::nullopt;
    // Nothing there (or a folder on the way that is missing): the open tells which.
    if (ec) return at;
    if (links == most_links) return fail(os_error_text(ELOOP));
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
}

// The kernel's own file systems, whose files are its settings and switches.
bool is_kernel_interface(const struct statfs& disk) {
  static constexpr unsigned long types[] = {
      0x9FA0,      // proc
      0x62656572,  // sysfs
      0x27E0EB,    // cgroup
      0x63677270,  // cgroup2
      0x64626720,  // debugfs
      0x74726163,  // tracefs
      0x73636673,  // securityfs
      0xF97CFF8C,  // selinuxfs
      0x62656570,  // configfs
      0x42494E4D,  // binfmt_misc
      0x65735543,  // fusectl
      0xCAFE4A11,  // bpf
      0x6165676C,  // pstore
      0xDE5E81E4,  // efivarfs
  };
  return std::ranges::find(types, static_cast<unsigned long>(disk.f_type)) != std::end(types);
}

// File systems that write every change to new blocks: room reserved for a file does not
// cover writing over it, and a rewrite needs room for all of the new bytes.
bool writes_elsewhere(const struct statfs& disk) {
  constexpr unsigned long btrfs = 0x9123683E, zfs = 0x2FC12FC1, bcachefs = 0xCA451A4E, nilfs = 0x3434;
  auto type = static_cast<unsigned long>(disk.f_type);
  return type == btrfs || type == zfs || type == bcachefs || type == nilfs;
}

Result<SaveTarget> open_save_target(const fs::path& path) {
  SaveTarget target;
  target.readable = true;
  auto fd = open_regular(path, O_RDWR, 0);
  if (!fd && fd.error() == EACCES) {
    // A file its owner may write but not read can still be saved where room is reserved.
    target.readable = false;
    fd = open_regular(path, O_WRONLY, 0);
  } else if (!fd && fd.error() == ENOENT) {
    target.made = path;
    fd = open_regular(path, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (!fd && fd.error() == EEXIST) {
      // A link that names nothing: its file is made at the end of its chain, as a plain open
      // makes it. A file that appeared meanwhile is written over.
      auto end = TRY(end_of_link_chain(path));
      target.made = end ? *end : fs::path();
      fd = end ? open_regular(*end, O_RDWR | O_CREAT | O_EXCL, 0666) : std::unexpected(EEXIST);
      if (!fd && fd.error() == EEXIST) {
        target.made.clear();
        fd = open_regular(path, O_RDWR | O_CREAT, 0666);
      }
    }
  }
  if (!fd) return fail(open_error_text(path, fd.error()));
  target.fd = std::move(*fd);
  struct stat info {};
  if (::fstat(target.fd.get(), &info) != 0) return fail(os_error_text(errno));
  target.old_size = static_cast<std::uint64_t>(info.st_size);
  target.held_bytes = static_cast<std::uint64_t>(info.st_blocks) * 512;
  struct statfs disk {};
  if (::fstatfs(target.fd.get(), &disk) == 0) {
    target.kernel = is_kernel_interface(disk);
    target.elsewhere = writes_elsewhere(disk);
  }
  return target;
}

std::string no_room_text(const fs::path& path, std::string_view why) {
  return "Not enough space on the disk to save " + to_valid_utf8(path.native()) + ": " + std::string(why);
}

// A write past the process's file-size limit stops part-way, and a reservation within the
// file's old length is never held against the limit: a text over it is refused first.
Result<void> check_size_limit(const fs::path& path, std::uint64_t new_size) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && new_size > limit.rlim_cur)
    return fail(no_room_text(path, os_error_text(EFBIG)));
  return {};
}

enum class Reserved { yes, not_possible };

std::unexpected<std::string> refused_reservation(const SaveTarget& target, const fs::path& path, int error) {
  // A refused reservation may have grown the file part of the way; it goes back to its length.
  (void)::ftruncate(target.fd.get(), static_cast<off_t>(target.old_size));
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return fail(no_room_text(path, os_error_text(error)));
  return fail(os_error_text(error));
}

// fallocate(2) over the file's first `length` bytes, asked again after an interruption: 0,
// or the system's error number.
int allocate_from_start(int fd, int mode, std::uint64_t length) {
  int rc;
  do rc = ::fallocate(fd, mode, 0, static_cast<off_t>(length));
  while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// Asks the disk for room for `new_size` bytes before anything of the old content is written
// over; a quota and a file-size limit answer here too.
Result<Reserved> reserve_room(const SaveTarget& target, const fs::path& path, std::uint64_t new_size) {
  if (new_size == 0) return Reserved::yes;
  // A test switch: this disk is taken for one that cannot reserve.
  if (std::getenv("QUORLEX_TEST_NO_RESERVE") || target.elsewhere) return Reserved::not_possible;
  if (int error = allocate_from_start(target.fd.get(), 0, new_size)) {
    if (error == EOPNOTSUPP || error == ENOSYS) return Reserved::not_possible;
    return refused_reservation(target, path, error);
  }
  // Blocks the file shares with a copy of it (a reflink) count as its own but take new ones
  // when written over: they are made its own first. Disks without such blocks answer that
  // there is nothing to do.
  if (std::uint64_t shared = std::min(target.old_size, new_size)) {
    int error = allocate_from_start(target.fd.get(), FALLOC_FL_UNSHARE_RANGE, shared);
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) return refused_reservation(target, path, error);
  }
  return Reserved::yes;
}

// Writes `bytes` over the file from its start; `written` tells how far a failed write got.
// What lies beyond them is left as it was.
Result<void> write_from_start(int fd, std::string_view bytes, std::size_t* written = nullptr) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return fail(os_error_text(errno));
  return write_all(fd, bytes, written);
}

// Cuts the file to `length` where it is longer.
Result<void> trim_to(int fd, std::uint64_t length) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
  if (static_cast<std::uint64_t>(info.st_size) > length && ::ftruncate(fd, static_cast<off_t>(length)) != 0)
    return fail(os_error_text(errno));
  return {};
}

// Writes back the old bytes that a failed write reached and sets the old length; every old
// byte beyond `reached` is still where it was.
Result<void> put_back(int fd, std::string_view old, std::uint64_t reached) {
  TRY(write_from_start(fd, old.substr(0, std::min<std::uint64_t>(reached, old.size()))));
  if (::ftruncate(fd, static_cast<off_t>(old.size())) != 0) return fail(os_error_text(errno));
  return {};
}

Result<std::vector<std::uint8_t>> read_old_content(const SaveTarget& target, const fs::path& path) {
  if (target.old_size > in_place_limit_bytes) return fail(too_large_to_rewrite_text(path.native()));
  if (!target.readable) {
    if (target.old_size == 0) return std::vector<std::uint8_t>{};
    return fail(os_error_text(EACCES));
  }
  auto old = TRY(read_to_end(target.fd.get(), in_place_limit_bytes));
  if (!old) return fail(too_large_to_rewrite_text(path.native()));
  return std::move(*old);
}

// Refuses, before anything is written, a rewrite that the disk shows no room for: the blocks
// the new text needs beyond those the file holds (a file with holes holds fewer than its
// length), or all of them on a disk that writes elsewhere. A disk that counts no blocks
// (ramfs) has nothing to count.
Result<void> check_local_room(const SaveTarget& target, const fs::path& path, std::uint64_t new_size) {
  struct statvfs disk {};
  if (::fstatvfs(target.fd.get(), &disk) != 0 || disk.f_blocks == 0) return {};
  std::uint64_t block = disk.f_frsize ? disk.f_frsize : disk.f_bsize;
  if (auto missing = missing_room(block, disk.f_bavail, target.elsewhere ? 0 : target.held_bytes, new_size))
    return fail(no_room_text(path, *missing));
  return {};
}

// The road where no room could be reserved: the old bytes are kept first and written back
// when the new ones do not go in whole.
Result<void> rewrite_keeping_old(SaveTarget& target, const fs::path& path, std::string_view bytes) {
  const auto old_bytes = TRY(read_old_content(target, path));
  const std::string_view old(reinterpret_cast<const char*>(old_bytes.data()), old_bytes.size());
  TRY(check_local_room(target, path, bytes.size()));
  std::size_t reached = 0;
  auto written = write_from_start(target.fd.get(), bytes, &reached);
  if (written) written = trim_to(target.fd.get(), bytes.size());
  if (!written) {
    // A file this save made has no old content: it goes again.
    if (!target.made.empty()) return written;
    return fail(put_back_text(written.error(), put_back(target.fd.get(), old, reached)));
  }
  // A disk that writes late (NFS) may report a failed write only when the file is closed; the
  // file has been trimmed by then, so all of the old content goes back.
  if (target.fd.reset() != 0) {
    std::string error = os_error_text(errno);
    if (!target.made.empty()) return fail(error);
    auto again = open_regular(path, O_WRONLY, 0);
    if (!again) return fail(put_back_text(error, fail(open_error_text(path, again.error()))));
    auto restored = put_back(again->get(), old, old.size());
    if (restored && again->reset() != 0) restored = fail(os_error_text(errno));
    return fail(put_back_text(error, restored));
  }
  return {};
}

Result<void> save_into(SaveTarget& target, const fs::path& path, std::string_view bytes) {
  if (target.kernel) {
    // The files of /proc and /sys are the kernel's settings and switches, not stored bytes:
    // they are emptied and take the text as they always did, with nothing reserved, read
    // from them first or written back.
    if (::ftruncate(target.fd.get(), 0) != 0) return fail(os_error_text(errno));
    TRY(write_all(target.fd.get(), bytes));
  } else {
    TRY(check_size_limit(path, bytes.size()));
    if (TRY(reserve_room(target, path, bytes.size())) == Reserved::not_possible)
      return rewrite_keeping_old(target, path, bytes);
    TRY(write_from_start(target.fd.get(), bytes));
    TRY(trim_to(target.fd.get(), bytes.size()));
  }
  if (target.fd.reset() != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace

Result<void> write_file(const fs::path& path, std::string_view bytes) {
  TRY(check_local_path(path.native()));
  SaveTarget target = TRY(open_save_target(path));
  auto made = target.made.empty() ? std::nullopt : file_id(target.fd.get());
  auto saved = save_into(target, path, bytes);
  // A file this save made goes again, unless something else has taken its name meanwhile.
  if (!saved && made && file_id(target.made) == made) ::unlink(target.made.c_str());
  return saved;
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
