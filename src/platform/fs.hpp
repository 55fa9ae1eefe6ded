#pragma once
// File-system helpers shared by the local and remote code: operating-system error texts,
// whole-file atomic replacement and the directory walk.
#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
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

// The open of open_regular_file with the system's error number kept, for callers that
// choose on it (the local save); not_regular stands for a file that is not a regular one.
inline constexpr int not_regular = -1;
std::expected<unique_fd, int> open_regular(const std::filesystem::path& path, int flags, unsigned mode);
// The text of a failed open_regular: not_regular_file_text, or the system's own text.
std::string open_error_text(const std::filesystem::path& path, int error);

// Reads a whole regular file.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);
// Reads a whole file as UTF-8 text ("stream did not contain valid UTF-8" otherwise).
Result<std::string> read_text_file(const std::filesystem::path& path);
// Reads the descriptor from where it stands to its end; a file that holds more than `limit`
// bytes gives nothing.
Result<std::optional<std::vector<std::uint8_t>>> read_to_end(int fd, std::size_t limit);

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
