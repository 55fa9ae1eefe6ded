// The local save rule: its roads by file system, its room checks and its put-back.
#include "platform/save.hpp"

#include "platform/fs.hpp"
#include "platform/utf8.hpp"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <iterator>

namespace quorlex::platform {

namespace fs = std::filesystem;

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

}  // namespace quorlex::platform
