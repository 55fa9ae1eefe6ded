#pragma once
// Zip archives on the local disk.
//
// The writer is our own: it produces one fixed record layout (made by Unix, version 4.6,
// Unix modes, one DOS time, no extra fields, no comment, no zip64) and streams into a
// file that the caller has already created. It never leaves a malformed archive: what
// would need zip64 records fails with an error instead.
//
// The reader opens archives with libzip; zstd entries (which libzip 1.7 cannot
// decompress) are read raw and decompressed with libzstd. Every entry's CRC-32 is checked
// at its end.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.hpp"
#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

struct zip;

namespace quorlex::platform {

class ZipWriter {
 public:
  // Takes over an open file (it is closed when the writer ends); `started` is the time
  // that every entry carries.
  ZipWriter(unique_fd file, std::time_t started);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  // Finishes the archive if that was not done; an error at that point is dropped.
  ~ZipWriter();

  // Starts a file entry (deflate, level 6); its bytes follow with write().
  Result<void> start_file(std::string_view name);
  Result<void> write(std::span<const std::uint8_t> bytes);
  // A stored entry without data; the name ends with "/".
  Result<void> add_directory(std::string_view name);
  // Writes the central directory and its end record and closes the file.
  Result<void> finish();
  // The archive's own file while it is written, so that a walk can leave it out.
  std::optional<FileId> file_id() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Creates (or truncates) the file and starts an archive on it. `before_cut`, when given, is
// shown the open file before anything of it is cut, and may refuse it.
Result<ZipWriter> create_zip(const std::filesystem::path& path, std::time_t started,
                             const std::function<Result<void>(int fd)>& before_cut = {});

// The DOS date and time (2-second steps) of a moment in UTC; moments outside 1980..2107
// give 1980-01-01 00:00:00. First the date, then the time.
std::pair<std::uint16_t, std::uint16_t> dos_date_time(std::time_t moment);

// The path an entry name stands for below the extraction folder, or none when the name
// holds a NUL, starts at a root or a drive, or climbs above the top through "..".
// Both "/" and "\" separate components.
std::optional<std::filesystem::path> enclosed_name(std::string_view name);

class ZipEntryReader;

class ZipReader {
 public:
  // "invalid Zip archive: ..." for a file that is no well-formed archive,
  // "unsupported Zip archive: ..." for forms not handled, the system's text otherwise.
  static Result<ZipReader> open(const std::filesystem::path& path);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) = delete;
  ~ZipReader();

  std::size_t size() const;
  // The file the archive is read from, as it was opened.
  const FileId& file_id() const { return file_id_; }
  // "unsupported Zip archive: Password required to decrypt file" for an encrypted
  // entry, "unsupported Zip archive: Compression method not supported" for a method
  // other than stored, deflate, bzip2 and zstd.
  Result<ZipEntryReader> open_entry(std::size_t index);

 private:
  struct Entry {
    std::string raw_name;
    std::uint16_t flags = 0;
  };
  ZipReader(::zip* archive, std::vector<Entry> entries, FileId file_id);
  ::zip* archive_;
  std::vector<Entry> entries_;
  FileId file_id_;
};

class ZipEntryReader {
 public:
  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) = delete;
  ~ZipEntryReader();

  const std::string& name() const { return name_; }  // UTF-8, or CP437 decoded
  bool is_dir() const { return name_.ends_with('/'); }
  std::optional<std::filesystem::path> enclosed_name() const { return platform::enclosed_name(name_); }

  // Fills `buffer` with the next decompressed bytes; 0 at the end. At the end the CRC-32
  // is checked ("Invalid checksum").
  Result<std::size_t> read(std::span<std::uint8_t> buffer);

 private:
  friend class ZipReader;
  struct State;
  ZipEntryReader(std::string name, std::unique_ptr<State> state);
  std::string name_;
  std::unique_ptr<State> state_;
};

}  // namespace quorlex::platform
