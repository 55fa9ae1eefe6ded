#pragma once
// File-system helpers shared by the local and remote code: operating-system error texts,
// whole-file atomic replacement and the directory walk.
#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

namespace quorlex::platform {

// "No such file or directory (os error 2)": the system's message and the number.
std::string os_error_text(int errno_value);
std::string os_error_text(const std::error_code& ec);

// Lets a write past the process's file-size limit fail with its error (EFBIG) instead of
// ending the process; each executable calls it first thing.
void ignore_file_size_signal();

// Writes every byte to the descriptor, going on after short writes and interruptions;
// `written`, when given, tells how far it got.
Result<void> write_all(int fd, std::string_view bytes, std::size_t* written = nullptr);

// A local path holding a NUL would reach the system call cut short, naming another file:
// such a path is refused, "Invalid argument (os error 22)", before anything is touched.
Result<void> check_local_path(std::string_view path);

// The path without its trailing slashes ("/" stays "/"): the name itself, since a trailing
// slash leads through a link to the folder it names.
std::string_view without_trailing_slashes(std::string_view path);

// A folder delete of a path whose last component is "." or ".." (trailing slashes taken off)
// would empty the folder it leads to, or that folder's parent: such a path is refused before
// anything is listed or removed, `Refusing to delete <path>: it ends in "." or ".."`; so is
// the root folder itself, a path made only of slashes (`Refusing to delete <path>: it is the
// root folder`). Local and host paths alike have "/" as their only separator.
Result<void> check_folder_delete_path(std::string_view path);

// "Not a regular file: <path>", with bytes that are no UTF-8 replaced.
std::string not_regular_file_text(std::string_view path);

// Opens a regular file with `flags` (O_RDONLY, or O_WRONLY with O_CREAT and O_TRUNC, ...).
// FIFOs, sockets and devices are refused ("Not a regular file: "); the open never waits,
// so a FIFO without its other end can not hold the calling thread. /proc files are regular;
// a folder gets the system's own text from the open or the first read.
Result<unique_fd> open_regular_file(const std::filesystem::path& path, int flags, unsigned mode = 0666);

// Reads a whole regular file.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);
// Reads a whole file as UTF-8 text ("stream did not contain valid UTF-8" otherwise).
Result<std::string> read_text_file(const std::filesystem::path& path);

// Saves `bytes` into the file itself, where it stands: the file keeps its inode, so its other
// hard links, a link that names it, its owner, group and mode and a bind mount over it all
// stay. A missing file is made (mode 0666 minus umask); something there that is not a regular
// file is refused. A failed save leaves the old content: a text past the process's file-size
// limit is refused first, the disk then reserves room for the new length ("Not enough space
// on the disk to save <path>: <system text>" when it refuses), and the new bytes go over the
// old ones before the file is trimmed to their length. Where the disk cannot reserve, or
// writes over a file elsewhere (copy-on-write), the old bytes (at most 64 MiB) are kept, the
// disk's free blocks are counted against those the file holds, and the old bytes are written
// back when the new ones do not go in whole. Blocks the file shares with a copy are made its
// own before anything is written. A file this save made (a link, or a chain of them, that
// named nothing gets its file) is removed again when it fails. The files of the kernel's own
// file systems (/proc, /sys) are emptied and written, as they always were.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// Rewriting a file in place where no room could be reserved: the old bytes are held in
// memory meanwhile, so a file past this size is refused before anything is written. Both the
// local save and the host's save keep to it.
inline constexpr std::uint64_t in_place_limit_bytes = 64ull << 20;
// "Not saved: <path> is over 64 MiB, too large to rewrite in place"
std::string too_large_to_rewrite_text(std::string_view path);
// "N more bytes needed, M free" when a file whose blocks hold `old_size` bytes, rewritten with
// `new_size`, needs more whole blocks than the disk has free; nothing when it fits.
std::optional<std::string> missing_room(std::uint64_t block_bytes, std::uint64_t free_blocks, std::uint64_t old_size,
                                        std::uint64_t new_size);
// The answer of a rewrite that failed with `error` once the old bytes were written back:
// "<error>; the old content was put back", or "<error>; the old content could not be put
// back: <why>".
std::string put_back_text(std::string_view error, const Result<void>& put_back);

// What names one file on this machine, whatever path leads to it.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};
// The file behind an open descriptor, or behind a path with its links followed; none when
// it cannot be examined.
std::optional<FileId> file_id(int fd);
std::optional<FileId> file_id(const std::filesystem::path& path);

// Creates the directory and each missing ancestor; a directory that is already there, or
// appears meanwhile, is success. The empty path succeeds without doing anything.
Result<void> create_directories(const std::filesystem::path& path);

// Writes `bytes` to a temporary file in the target's folder, flushes it to disk, then
// renames it over the target: readers see the old file or the new one, never a part.
// A failure leaves the old file as it was. The new file gets mode 0644 (minus umask)
// unless the old one had other permission bits, which it keeps.
Result<void> atomic_replace(const std::filesystem::path& target, std::string_view bytes);

// The one owner of an open directory stream and the descriptor beneath it.
class DirStream {
 public:
  explicit DirStream(DIR* dir) : dir_(dir) {}
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  ~DirStream() {
    if (dir_) ::closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// One entry of a directory walk.
struct WalkEntry {
  std::filesystem::path path;  // the full path
  std::filesystem::path relative;  // relative to the walk's root
  bool is_dir = false;  // a real directory (a link to one is not)
  bool is_symlink = false;
};

// Visits the tree below `root` (the root itself excluded; a link as the root is
// followed): each directory before its content, depth first, in the order the file
// system lists them, links not followed. A directory that cannot be read ends the walk
// with "IO error for operation on <path>: <system text>". `visit` may stop the walk by
// returning an error, which the walk returns.
Result<void> walk_directory(const std::filesystem::path& root,
                            const std::function<Result<void>(const WalkEntry&)>& visit);

}  // namespace quorlex::platform
