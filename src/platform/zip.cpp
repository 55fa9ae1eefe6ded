/*
 * Writes zip archives in one pass, reads them back, and checks entry names before they become
 * paths. The writer streams each file through raw deflate into a buffer and leaves zero CRC and
 * sizes in its local header. It patches them in when the entry closes, and finish then writes the
 * central directory and end record. Where zip64 records would be needed it fails instead. The
 * reader parses the central directory itself for the stored names and UTF-8 flags, then opens the
 * same descriptor with libzip for the entry data. Entry readers decode zstd themselves and check
 * the CRC at end of data.
 */
#include "platform/zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.hpp"
#include "platform/utf8.hpp"

namespace quorlex::platform {

namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
constexpr std::uint16_t made_by_unix_4_6 = (3 << 8) | 46;
constexpr std::uint16_t version_needed_2_0 = 20;
constexpr std::uint16_t flag_utf8_name = 1 << 11;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflate = 8;
constexpr std::uint16_t method_bzip2 = 12;
constexpr std::uint16_t method_zstd = 93;
// Octal file modes, 0644 for a regular file and 0755 for a directory; finish stores them in the
// upper 16 bits of each central header's external attributes.
constexpr std::uint32_t unix_file_mode = 0100644;
constexpr std::uint32_t unix_directory_mode = 040755;
constexpr int deflate_level = 6;
// 0xFFFFFFFF in a size or offset field means "see the zip64 record", so every plain field
// stays below it; a file's own size may be 0xFFFFFFFF at most.
constexpr std::uint64_t largest_plain_offset = 0xFFFFFFFEull;
constexpr std::uint64_t largest_plain_size = 0xFFFFFFFFull;
constexpr std::size_t largest_plain_entry_count = 0xFFFF;
constexpr std::size_t deflate_chunk_bytes = 256 * 1024;
// What the writer gathers before it writes; small entries cost one system call per megabyte.
constexpr std::size_t write_buffer_bytes = 1 << 20;

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t get64(const unsigned char* p) {
  return static_cast<std::uint64_t>(get32(p)) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string zip64_needed(std::string_view what) {
  return "The archive would need zip64 records (" + std::string(what) + "), which this writer does not write";
}

}  // namespace

std::pair<std::uint16_t, std::uint16_t> dos_date_time(std::time_t moment) {
  std::tm utc{};
  // Times before 1980 or after 2107 do not fit the 7-bit year, so they fall back to (1 << 5) | 1,
  // which is year 0, month 1, day 1, with time 0.
  if (!gmtime_r(&moment, &utc) || utc.tm_year + 1900 < 1980 || utc.tm_year + 1900 > 2107) return {(1 << 5) | 1, 0};
  auto date = static_cast<std::uint16_t>(((utc.tm_year + 1900 - 1980) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
  // Seconds are stored halved, so 45 seconds becomes 22 and odd seconds read back one less; the
  // year counts from 1980, so 1980 itself is 0.
  auto time = static_cast<std::uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
  return {date, time};
}

// ---------------------------------------------------------------------------------
// Writer

struct ZipWriter::State {
  struct Record {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint32_t mode = 0;
  };

  unique_fd file;
  // The bytes from `offset - pending.size()` to `offset`, not written yet.
  std::string pending;
  std::uint16_t dos_date = 0;
  std::uint16_t dos_time = 0;
  std::uint64_t offset = 0;
  std::vector<Record> records;
  bool entry_open = false;  // the last record is a file entry still taking bytes
  bool finished = false;
  // One deflate stream serves every entry and is reset between entries, so its memory is allocated
  // once.
  z_stream stream{};
  bool stream_ready = false;
  std::vector<unsigned char> chunk = std::vector<unsigned char>(deflate_chunk_bytes);

  ~State() {
    if (stream_ready) deflateEnd(&stream);
  }

  std::uint64_t written() const { return offset - pending.size(); }

  Result<void> flush() {
    auto done = write_all(file.get(), pending);
    pending.clear();
    return done;
  }

  Result<void> put(const void* data, std::size_t length) {
    pending.append(static_cast<const char*>(data), length);
    // Bytes gather in pending until they reach 1 MiB. The constructor reserves one deflate chunk
    // beyond that, because put may append a full chunk before it flushes.
    if (pending.size() >= write_buffer_bytes) TRY(flush());
    offset += length;
    return {};
  }

  // Writes `bytes` over what the archive holds at `at`, in the file or still pending.
  Result<void> patch(std::uint64_t at, std::string_view bytes) {
    // The local-header fields being patched were put earlier, so a start at or past written() lies
    // in pending and is changed there without a system call.
    if (at >= written()) {
      pending.replace(static_cast<std::size_t>(at - written()), bytes.size(), bytes);
      return {};
    }
    // Flushed first, so that the range lies in the file whole and no pending byte covers it.
    TRY(flush());
    while (!bytes.empty()) {
      ssize_t n = ::pwrite(file.get(), bytes.data(), bytes.size(), static_cast<off_t>(at));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(os_error_text(errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
      at += static_cast<std::uint64_t>(n);
    }
    return {};
  }

  Result<void> start_record(std::string_view name, std::uint16_t method, std::uint32_t mode) {
    if (finished) return fail("The archive is already finished");
    TRY(close_entry());
    // The end record holds the entry count in 16 bits, so at most 65535 entries fit.
    if (records.size() >= largest_plain_entry_count) return fail(zip64_needed("more than 65535 entries"));
    if (name.size() > 0xFFFF) return fail("Entry name is longer than 65535 bytes: " + std::string(name.substr(0, 64)));
    // 30 is the fixed size of a local header before its name; the check keeps the header's end
    // below the zip64 marker value.
    if (offset + 30 + name.size() > largest_plain_offset) return fail(zip64_needed("an archive over 4 GiB"));
    Record record;
    record.name = std::string(name);
    // The UTF-8 flag is set only for names with a byte above 0x7F, so pure ASCII names read the
    // same under code page 437.
    record.flags = is_ascii(name) ? 0 : flag_utf8_name;
    record.method = method;
    record.offset = offset;
    record.mode = mode;
    // Sizes and CRC are filled in when the entry closes.
    std::string header;
    put32(header, local_header_signature);
    put16(header, version_needed_2_0);
    put16(header, record.flags);
    put16(header, method);
    put16(header, dos_time);
    put16(header, dos_date);
    // CRC, compressed size and size, all zero for now. They start 14 bytes into the header, after
    // the signature, version, flags, method, time and date (4 + 2 * 5). A directory entry keeps
    // the zeros.
    put32(header, 0);
    put32(header, 0);
    put32(header, 0);
    put16(header, static_cast<std::uint16_t>(name.size()));
    put16(header, 0);
    header += name;
    TRY(put(header.data(), header.size()));
    records.push_back(std::move(record));
    return {};
  }

  // Repeats while deflate fills the whole chunk, since more output may be waiting, and under
  // Z_FINISH until all input is consumed; each chunk is added to the entry's compressed size.
  Result<void> deflate_into_file(int flush) {
    do {
      stream.next_out = chunk.data();
      stream.avail_out = static_cast<uInt>(chunk.size());
      int rc = deflate(&stream, flush);
      if (rc == Z_STREAM_ERROR) return fail("Deflate failed");
      std::size_t produced = chunk.size() - stream.avail_out;
      if (offset + produced > largest_plain_offset) return fail(zip64_needed("an archive over 4 GiB"));
      TRY(put(chunk.data(), produced));
      records.back().compressed += produced;
    } while (stream.avail_out == 0 || (flush == Z_FINISH && stream.avail_in != 0));
    return {};
  }

  // Drops the open entry from the file, so that what was written before stays an archive.
  void roll_back_entry() {
    std::uint64_t start = records.back().offset;
    records.pop_back();
    entry_open = false;
    // If the entry starts inside pending, dropping the pending tail is enough; otherwise part of
    // the entry already reached the file, which is cut back to the entry's start.
    if (start >= written()) {
      pending.resize(static_cast<std::size_t>(start - written()));
      offset = start;
      return;
    }
    // Everything pending belongs to the dropped entry.
    offset = written();
    pending.clear();
    // offset returns to the entry's start only when both the truncate and the seek to that start
    // succeed.
    if (::ftruncate(file.get(), static_cast<off_t>(start)) == 0 && ::lseek(file.get(), static_cast<off_t>(start), SEEK_SET) >= 0)
      offset = start;
  }

  Result<void> write(std::span<const std::uint8_t> bytes) {
    if (!entry_open) return fail("No file entry is open for writing");
    auto& record = records.back();
    // A file entry's size field is 32 bits, so data beyond 0xFFFFFFFF bytes in total is refused
    // before any of it is counted.
    if (record.size + bytes.size() > largest_plain_size) return fail("Large file option has not been set");
    // The CRC covers the uncompressed bytes and is carried across calls, starting from 0.
    record.crc = static_cast<std::uint32_t>(crc32_z(record.crc, bytes.data(), bytes.size()));
    record.size += bytes.size();
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(0);
    std::size_t left = bytes.size();
    const std::uint8_t* next = bytes.data();
    while (left > 0) {
      // avail_in is a 32-bit uInt, so a large span is fed in pieces of at most 1 GiB.
      auto piece = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
      stream.next_in = const_cast<Bytef*>(next);
      stream.avail_in = piece;
      auto written = deflate_into_file(Z_NO_FLUSH);
      // On failure the whole entry is dropped, so the archive ends after the previous entry again
      // and the caller may start another one.
      if (!written) {
        roll_back_entry();
        return written;
      }
      next += piece;
      left -= piece;
    }
    return {};
  }

  Result<void> close_entry() {
    if (!entry_open) return {};
    stream.next_in = nullptr;
    stream.avail_in = 0;
    auto ended = deflate_into_file(Z_FINISH);
    if (!ended) {
      roll_back_entry();
      return ended;
    }
    entry_open = false;
    const auto& record = records.back();
    std::string fields;
    put32(fields, record.crc);
    put32(fields, static_cast<std::uint32_t>(record.compressed));
    put32(fields, static_cast<std::uint32_t>(record.size));
    // The CRC and sizes sit at offset + 14. The casts lose no bits, since write and
    // deflate_into_file keep both sizes below 2^32.
    return patch(record.offset + 14, fields);
  }

  Result<void> start_file(std::string_view name) {
    TRY(start_record(name, method_deflate, unix_file_mode));
    if (stream_ready) {
      deflateReset(&stream);
    } else {
      // Negative window bits give raw deflate, without the zlib header and checksum, which is the
      // form zip method 8 stores.
      if (deflateInit2(&stream, deflate_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        records.pop_back();
        return fail("Deflate could not be started");
      }
      stream_ready = true;
    }
    entry_open = true;
    return {};
  }

  Result<void> finish() {
    if (finished) return {};
    // The open entry is closed first, but a failure there does not stop the directory from being
    // written for the entries that remain.
    auto closed = close_entry();
    finished = true;
    std::string directory;
    for (const auto& r : records) {
      put32(directory, central_header_signature);
      put16(directory, made_by_unix_4_6);
      put16(directory, version_needed_2_0);
      put16(directory, r.flags);
      put16(directory, r.method);
      put16(directory, dos_time);
      put16(directory, dos_date);
      put32(directory, r.crc);
      put32(directory, static_cast<std::uint32_t>(r.compressed));
      put32(directory, static_cast<std::uint32_t>(r.size));
      put16(directory, static_cast<std::uint16_t>(r.name.size()));
      put16(directory, 0);  // extra field
      put16(directory, 0);  // comment
      put16(directory, 0);  // disk
      put16(directory, 0);  // internal attributes
      put32(directory, r.mode << 16);
      put32(directory, static_cast<std::uint32_t>(r.offset));
      directory += r.name;
    }
    std::uint64_t directory_offset = offset;
    auto directory_size = static_cast<std::uint32_t>(directory.size());
    put32(directory, end_record_signature);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, static_cast<std::uint16_t>(records.size()));
    put16(directory, static_cast<std::uint16_t>(records.size()));
    put32(directory, directory_size);
    put32(directory, static_cast<std::uint32_t>(directory_offset));
    put16(directory, 0);
    auto written = put(directory.data(), directory.size());
    if (written) written = flush();
    int close_rc = file.reset();
    // errno is saved at once because the checks below could change it; the close error is reported
    // only when nothing failed earlier.
    int close_errno = errno;
    if (!closed) return closed;
    if (!written) return written;
    if (close_rc != 0) return fail(os_error_text(close_errno));
    return {};
  }
};

ZipWriter::ZipWriter(unique_fd file, std::time_t started) : state_(std::make_unique<State>()) {
  state_->file = std::move(file);
  state_->pending.reserve(write_buffer_bytes + deflate_chunk_bytes);
  // The start time is taken once, and every local and central header carries the same DOS date and
  // time.
  std::tie(state_->dos_date, state_->dos_time) = dos_date_time(started);
}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() {
  // Errors of this late finish are dropped; a caller who needs them calls finish first, after
  // which this call does nothing.
  if (state_) (void)state_->finish();
}

Result<void> ZipWriter::start_file(std::string_view name) { return state_->start_file(name); }
Result<void> ZipWriter::write(std::span<const std::uint8_t> bytes) { return state_->write(bytes); }
Result<void> ZipWriter::add_directory(std::string_view name) {
  return state_->start_record(name, method_stored, unix_directory_mode);
}
Result<void> ZipWriter::finish() { return state_->finish(); }

Result<ZipWriter> create_zip(const std::filesystem::path& path, std::time_t started) {
  // Only a regular file takes an archive: a FIFO would hold the worker for ever.
  return ZipWriter(TRY(open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC)), started);
}

// ---------------------------------------------------------------------------------
// Names

std::optional<std::filesystem::path> enclosed_name(std::string_view name) {
  // A name is rejected when it contains NUL, starts at a root, or starts with a drive letter such
  // as "C:".
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The loop runs once more after the last separator, so a trailing part is seen and an empty name
  // gives an empty path.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    // ".." removes the part before it, so "a/./b/../c" gives a/c; a ".." with nothing left to
    // remove, as in "a/../../x", rejects the whole name.
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::filesystem::path path;
  for (auto part : parts) path /= std::filesystem::path(std::string(part));
  return path;
}

// ---------------------------------------------------------------------------------
// Reader

namespace {

constexpr std::string_view invalid_archive = "invalid Zip archive: ";
constexpr std::string_view unsupported_archive = "unsupported Zip archive: ";

Result<void> read_at(int fd, std::uint64_t at, void* into, std::size_t length) {
  auto* p = static_cast<char*>(into);
  while (length > 0) {
    ssize_t n = pread(fd, p, length, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    // Reaching the end of the file before length bytes have been read counts as a damaged archive,
    // not an I/O error.
    if (n == 0) return fail(std::string(invalid_archive) + "Unexpected end of file");
    p += n;
    at += static_cast<std::uint64_t>(n);
    length -= static_cast<std::size_t>(n);
  }
  return {};
}

struct RawEntry {
  std::string name;
  std::uint16_t flags;
};

// The names and flags of the central directory as they are stored: libzip gives names
// only as C strings (a NUL would cut them short) and does not tell the UTF-8 flag.
Result<std::vector<RawEntry>> read_central_names(int fd, std::uint64_t file_size) {
  const std::string no_end = std::string(invalid_archive) + "Could not find central directory end";
  if (file_size < 22) return fail(no_end);
  // The end record is 22 bytes plus a comment of at most 65535 bytes, so it must start within the
  // last 22 + 65535 bytes.
  std::uint64_t tail_size = std::min<std::uint64_t>(file_size, 22 + 0xFFFF);
  std::vector<unsigned char> tail(tail_size);
  TRY(read_at(fd, file_size - tail_size, tail.data(), tail.size()));
  std::size_t end_at = std::string::npos;
  // The search runs from the last place a 22-byte record fits back to the start, so the signature
  // nearest the end of the file is taken.
  for (std::size_t i = tail.size() - 22 + 1; i-- > 0;) {
    if (get32(&tail[i]) == end_record_signature) {
      end_at = i;
      break;
    }
  }
  if (end_at == std::string::npos) return fail(no_end);
  const unsigned char* end = &tail[end_at];
  // The 16-bit fields at +4 and +6 are this disk's number and the directory's disk; both must be
  // 0.
  if (get16(end + 4) != 0 || get16(end + 6) != 0)
    return fail(std::string(unsupported_archive) + "Support for multi-disk files is not implemented");
  std::uint64_t count = get16(end + 10);
  std::uint64_t directory_size = get32(end + 12);
  std::uint64_t directory_offset = get32(end + 16);
  // A field at its all-ones value means the real figure is in the zip64 end record, found through
  // the 20-byte locator just before the end record. Without a locator, the values stay as read.
  if (count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
    std::uint64_t end_position = file_size - tail_size + end_at;
    if (end_position >= 20) {
      unsigned char locator[20];
      TRY(read_at(fd, end_position - 20, locator, sizeof locator));
      if (get32(locator) == zip64_locator_signature) {
        unsigned char record[56];
        TRY(read_at(fd, get64(locator + 8), record, sizeof record));
        if (get32(record) != zip64_end_record_signature)
          return fail(std::string(invalid_archive) + "Invalid zip64 end of central directory record");
        // The zip64 record holds the total entry count at +32, the directory size at +40 and its
        // offset at +48.
        count = get64(record + 32);
        directory_size = get64(record + 40);
        directory_offset = get64(record + 48);
      }
    }
  }
  if (directory_offset > file_size || directory_size > file_size - directory_offset)
    return fail(std::string(invalid_archive) + "Invalid central directory size or offset");
  std::vector<unsigned char> directory(directory_size);
  TRY(read_at(fd, directory_offset, directory.data(), directory.size()));
  std::vector<RawEntry> entries;
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Each central header is 46 fixed bytes followed by the name, extra field and comment, whose
    // lengths are at +28, +30 and +32; the flags are at +8.
    if (at + 46 > directory.size() || get32(&directory[at]) != central_header_signature)
      return fail(std::string(invalid_archive) + "Invalid Central Directory header");
    const unsigned char* h = &directory[at];
    std::size_t name_length = get16(h + 28);
    std::size_t rest = name_length + get16(h + 30) + get16(h + 32);
    if (at + 46 + rest > directory.size()) return fail(std::string(invalid_archive) + "Invalid Central Directory header");
    entries.push_back({std::string(reinterpret_cast<const char*>(h + 46), name_length), get16(h + 8)});
    at += 46 + rest;
  }
  return entries;
}

std::string libzip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  // Most codes keep libzip's text, with a prefix so that callers can tell a damaged archive from
  // an unsupported one; a CRC error gets the same text as the entry reader's own check.
  switch (code) {
    case ZIP_ER_NOZIP: return std::string(invalid_archive) + "Could not find central directory end";
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_OPNOTSUPP: return std::string(unsupported_archive) + text;
    case ZIP_ER_CRC: return "Invalid checksum";
    default: return std::string(invalid_archive) + text;
  }
}

std::string libzip_error_text(zip_error_t* error) {
  // Errors from the system carry an errno and are reported as its OS text; all others go by the
  // libzip code.
  if (zip_error_system_type(error) == ZIP_ET_SYS) return os_error_text(zip_error_code_system(error));
  return libzip_error_text(zip_error_code_zip(error));
}

}  // namespace

ZipReader::ZipReader(::zip* archive, std::vector<Entry> entries) : archive_(archive), entries_(std::move(entries)) {}
ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)), entries_(std::move(other.entries_)) {}
ZipReader::~ZipReader() {
  if (archive_) zip_discard(archive_);
}

std::size_t ZipReader::size() const { return entries_.size(); }

Result<ZipReader> ZipReader::open(const std::filesystem::path& path) {
  struct stat folder {};
  // A directory is refused with EISDIR before any open is tried; fstat checks the opened
  // descriptor again.
  if (::stat(path.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) return fail(os_error_text(EISDIR));
  unique_fd fd = TRY(open_regular_file(path, O_RDONLY));
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  // The central directory is parsed here first, on the same descriptor, for the stored names and
  // flags that libzip does not give.
  auto raw = TRY(read_central_names(fd.get(), static_cast<std::uint64_t>(info.st_size)));
  int code = 0;
  ::zip* archive = zip_fdopen(fd.get(), ZIP_RDONLY, &code);
  // On this failure fd still owns the descriptor and closes it on return.
  if (!archive) return fail(libzip_error_text(code));
  (void)fd.take_fd();  // the archive owns it now
  zip_int64_t count = zip_get_num_entries(archive, 0);
  // Both parsers must agree on the count, because indexes into this list are passed to libzip as
  // they stand.
  if (count < 0 || static_cast<std::uint64_t>(count) != raw.size()) {
    zip_discard(archive);
    return fail(std::string(invalid_archive) + "Central directory entry count does not match");
  }
  std::vector<Entry> entries;
  entries.reserve(raw.size());
  for (auto& e : raw) entries.push_back({std::move(e.name), e.flags});
  return ZipReader(archive, std::move(entries));
}

struct ZipEntryReader::State {
  zip_file_t* file = nullptr;
  ZSTD_DStream* zstd = nullptr;
  std::vector<unsigned char> input;
  ZSTD_inBuffer in{nullptr, 0, 0};
  bool input_ended = false;
  bool frame_open = false;
  std::uint32_t expected_crc = 0;
  std::uint32_t crc = 0;
  bool ended = false;

  ~State() {
    if (zstd) ZSTD_freeDStream(zstd);
    if (file) zip_fclose(file);
  }

  Result<std::size_t> read_stored(std::span<std::uint8_t> buffer) {
    zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) return fail(libzip_error_text(zip_file_get_error(file)));
    return static_cast<std::size_t>(n);
  }

  Result<std::size_t> read_zstd(std::span<std::uint8_t> buffer) {
    ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
    // Loops until some output is produced, refilling input from libzip whenever it runs out, so a
    // return of 0 means the data has ended.
    while (out.pos == 0) {
      if (in.pos == in.size && !input_ended) {
        zip_int64_t n = zip_fread(file, input.data(), input.size());
        if (n < 0) return fail(libzip_error_text(zip_file_get_error(file)));
        if (n == 0) input_ended = true;
        in = ZSTD_inBuffer{input.data(), static_cast<std::size_t>(n), 0};
      }
      if (in.pos == in.size && input_ended) {
        if (frame_open) return fail(std::string(invalid_archive) + "Truncated zstd data");
        break;
      }
      std::size_t rc = ZSTD_decompressStream(zstd, &out, &in);
      if (ZSTD_isError(rc)) return fail(std::string(invalid_archive) + ZSTD_getErrorName(rc));
      // A non-zero result means the current frame is not finished, so running out of input at that
      // point means the data is truncated.
      frame_open = rc != 0;
    }
    return out.pos;
  }
};

ZipEntryReader::ZipEntryReader(std::string name, std::unique_ptr<State> state)
    : name_(std::move(name)), state_(std::move(state)) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

Result<std::size_t> ZipEntryReader::read(std::span<std::uint8_t> buffer) {
  State& s = *state_;
  // An empty buffer returns 0 without marking the end, so callers must pass room for at least one
  // byte to tell when the data has ended.
  if (s.ended || buffer.empty()) return std::size_t{0};
  std::size_t n = TRY(s.zstd ? s.read_zstd(buffer) : s.read_stored(buffer));
  if (n == 0) {
    s.ended = true;
    // The CRC is checked once, when the data ends; after that every read returns 0.
    if (s.crc != s.expected_crc) return fail("Invalid checksum");
    return std::size_t{0};
  }
  s.crc = static_cast<std::uint32_t>(crc32_z(s.crc, buffer.data(), n));
  return n;
}

Result<ZipEntryReader> ZipReader::open_entry(std::size_t index) {
  if (index >= entries_.size()) return fail("No entry " + std::to_string(index) + " in the archive");
  zip_stat_t info;
  zip_stat_init(&info);
  if (zip_stat_index(archive_, index, ZIP_FL_UNCHANGED, &info) != 0)
    return fail(libzip_error_text(zip_get_error(archive_)));
  if ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) && info.encryption_method != ZIP_EM_NONE)
    return fail(std::string(unsupported_archive) + "Password required to decrypt file");
  auto method = (info.valid & ZIP_STAT_COMP_METHOD) ? info.comp_method : ZIP_CM_STORE;
  if (method != method_stored && method != method_deflate && method != method_bzip2 && method != method_zstd)
    return fail(std::string(unsupported_archive) + "Compression method not supported");
  auto state = std::make_unique<ZipEntryReader::State>();
  state->expected_crc = static_cast<std::uint32_t>(info.crc);
  // For zstd, libzip hands over the compressed bytes and the decoding is done here; the other
  // methods come from libzip already decompressed.
  zip_flags_t flags = method == method_zstd ? ZIP_FL_COMPRESSED : 0;
  state->file = zip_fopen_index(archive_, index, flags | ZIP_FL_UNCHANGED);
  if (!state->file) return fail(libzip_error_text(zip_get_error(archive_)));
  if (method == method_zstd) {
    state->zstd = ZSTD_createDStream();
    if (!state->zstd) return fail("Out of memory");
    state->input.resize(ZSTD_DStreamInSize());
  }
  const Entry& entry = entries_[index];
  // Without the UTF-8 flag, the stored name is taken as code page 437.
  std::string name = (entry.flags & flag_utf8_name) ? entry.raw_name : cp437_to_utf8(entry.raw_name);
  return ZipEntryReader(std::move(name), std::move(state));
}

}  // namespace quorlex::platform
