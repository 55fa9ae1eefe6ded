// The archive reader: libzip for the directory and the stored, deflate and bzip2 entries,
#include "platform/zip.hpp"

// libzstd for zstd entries read raw, and a CRC-32 check at each entry's end.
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
#include "platform/zip_records.hpp"

namespace quorlex::platform {

namespace {

using namespace zip_records;

// Zip fields are little-endian. These helpers read them from a byte pointer; the caller must make
// sure that 2, 4 or 8 bytes are there.
std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t get64(const unsigned char* p) {
  return static_cast<std::uint64_t>(get32(p)) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}

// Callers and the error texts declared on ZipReader::open expect these exact prefixes.
constexpr std::string_view invalid_archive = "invalid Zip archive: ";
constexpr std::string_view unsupported_archive = "unsupported Zip archive: ";

// pread may return fewer bytes than asked, so the loop goes on until the range is full, and EINTR
// is retried. A return of 0 means the file ended inside the range, which is reported as an invalid
// archive rather than as a system error.
Result<void> read_at(int fd, std::uint64_t at, void* into, std::size_t length) {
  auto* p = static_cast<char*>(into);
  while (length > 0) {
    ssize_t n = pread(fd, p, length, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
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
  // The end record is 22 bytes followed by a comment of at most 0xFFFF bytes, so its signature can
  // only lie within the last 22 + 65535 bytes.
  std::uint64_t tail_size = std::min<std::uint64_t>(file_size, 22 + 0xFFFF);
  std::vector<unsigned char> tail(tail_size);
  TRY(read_at(fd, file_size - tail_size, tail.data(), tail.size()));
  std::size_t end_at = std::string::npos;
  // The scan goes backwards from the last place where a whole 22-byte record fits, so the record
  // nearest the end wins. With a 100-byte tail, i starts at 78.
  for (std::size_t i = tail.size() - 22 + 1; i-- > 0;) {
    if (get32(&tail[i]) == end_record_signature) {
      end_at = i;
      break;
    }
  }
  if (end_at == std::string::npos) return fail(no_end);
  const unsigned char* end = &tail[end_at];
  // Offsets 4 and 6 hold the number of this disk and of the disk where the directory starts; both
  // must be 0.
  if (get16(end + 4) != 0 || get16(end + 6) != 0)
    return fail(std::string(unsupported_archive) + "Support for multi-disk files is not implemented");
  std::uint64_t count = get16(end + 10);
  std::uint64_t directory_size = get32(end + 12);
  std::uint64_t directory_offset = get32(end + 16);
  // An all-ones count, size or offset defers to zip64. The 20-byte locator sits just before the
  // end record, and its offset 8 gives the position of the 56-byte zip64 end record. Without a
  // locator, the all-ones values are kept as they are.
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
        count = get64(record + 32);
        directory_size = get64(record + 40);
        directory_offset = get64(record + 48);
      }
    }
  }
  // The size is compared against the room left after the offset, so no sum can overflow.
  if (directory_offset > file_size || directory_size > file_size - directory_offset)
    return fail(std::string(invalid_archive) + "Invalid central directory size or offset");
  std::vector<unsigned char> directory(directory_size);
  TRY(read_at(fd, directory_offset, directory.data(), directory.size()));
  std::vector<RawEntry> entries;
  std::size_t at = 0;
  // A central header is 46 fixed bytes followed by the name, extra field and comment, whose
  // lengths are at offsets 28, 30 and 32; the flags are at offset 8. A name of 5 bytes with no
  // extra field or comment puts the next header 51 bytes further on.
  for (std::uint64_t i = 0; i < count; ++i) {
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

// Turns a libzip code into text. The codes for unhandled forms get the unsupported prefix, a bad
// CRC gets the same text as the reader's own check, and every other code counts as an invalid
// archive.
std::string libzip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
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

// System errors carried inside a libzip error are given the operating system's text, like other
// I/O failures.
std::string libzip_error_text(zip_error_t* error) {
  if (zip_error_system_type(error) == ZIP_ET_SYS) return os_error_text(zip_error_code_system(error));
  return libzip_error_text(zip_error_code_zip(error));
}

}  // namespace

ZipReader::ZipReader(::zip* archive, std::vector<Entry> entries, FileId file_id)
    : archive_(archive), entries_(std::move(entries)), file_id_(file_id) {}
// The moved-from reader is left with a null archive, so its destructor discards nothing.
ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)), entries_(std::move(other.entries_)), file_id_(other.file_id_) {}
ZipReader::~ZipReader() {
  if (archive_) zip_discard(archive_);
}

std::size_t ZipReader::size() const { return entries_.size(); }

Result<ZipReader> ZipReader::open(const std::filesystem::path& path) {
  struct stat folder {};
  // A directory is reported as EISDIR before any open is tried. The check is repeated on the open
  // descriptor, because the path may name something else by then.
  if (::stat(path.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) return fail(os_error_text(EISDIR));
  unique_fd fd = TRY(open_regular_file(path, O_RDONLY));
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  // The names are read with pread before libzip takes the descriptor; pread leaves the file offset
  // unchanged.
  auto raw = TRY(read_central_names(fd.get(), static_cast<std::uint64_t>(info.st_size)));
  int code = 0;
  ::zip* archive = zip_fdopen(fd.get(), ZIP_RDONLY, &code);
  if (!archive) return fail(libzip_error_text(code));
  (void)fd.take_fd();  // the archive owns it now
  zip_int64_t count = zip_get_num_entries(archive, 0);
  // open_entry uses the same index for entries_ and for libzip, so the two listings must at least
  // have the same length.
  if (count < 0 || static_cast<std::uint64_t>(count) != raw.size()) {
    zip_discard(archive);
    return fail(std::string(invalid_archive) + "Central directory entry count does not match");
  }
  std::vector<Entry> entries;
  entries.reserve(raw.size());
  for (auto& e : raw) entries.push_back({std::move(e.name), e.flags});
  return ZipReader(archive, std::move(entries), FileId{info.st_dev, info.st_ino});
}

// The read state of one entry. For zstd entries, input holds raw bytes fetched through libzip, in
// tracks how much of them the decoder has used, and frame_open stays true while zstd reports an
// unfinished frame. crc runs over the decompressed bytes and is compared with expected_crc at the
// end.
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

  // Serves every entry that libzip decompresses itself (stored, deflate and bzip2), not only
  // stored ones.
  Result<std::size_t> read_stored(std::span<std::uint8_t> buffer) {
    zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) return fail(libzip_error_text(zip_file_get_error(file)));
    return static_cast<std::size_t>(n);
  }

  // Loops until at least one byte is produced, because a result of 0 means the end to read(). When
  // the buffered input is used up it is refilled; a read of 0 bytes marks the input as ended. If
  // the input has ended while a frame is still open, the data is truncated. ZSTD_decompressStream
  // returns 0 exactly when a frame is complete.
  Result<std::size_t> read_zstd(std::span<std::uint8_t> buffer) {
    ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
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
      frame_open = rc != 0;
    }
    return out.pos;
  }
};

ZipEntryReader::ZipEntryReader(std::string name, std::unique_ptr<State> state)
    : name_(std::move(name)), state_(std::move(state)) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

// Once the end has been seen, every later call returns 0 without checking again. The CRC is
// compared only when the source first returns 0, so a caller that stops early never gets the
// checksum check.
Result<std::size_t> ZipEntryReader::read(std::span<std::uint8_t> buffer) {
  State& s = *state_;
  if (s.ended || buffer.empty()) return std::size_t{0};
  std::size_t n = TRY(s.zstd ? s.read_zstd(buffer) : s.read_stored(buffer));
  if (n == 0) {
    s.ended = true;
    if (s.crc != s.expected_crc) return fail("Invalid checksum");
    return std::size_t{0};
  }
  s.crc = static_cast<std::uint32_t>(crc32_z(s.crc, buffer.data(), n));
  return n;
}

// ZIP_FL_UNCHANGED reads the archive as it is on disk. An unknown method counts as stored. Zstd
// entries are opened with ZIP_FL_COMPRESSED, so libzip hands over raw bytes for libzstd to decode.
// On any failure, State's destructor closes what was already opened.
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
  // The CRC that zip_stat reports for the entry is what read() checks against at the end.
  state->expected_crc = static_cast<std::uint32_t>(info.crc);
  zip_flags_t flags = method == method_zstd ? ZIP_FL_COMPRESSED : 0;
  state->file = zip_fopen_index(archive_, index, flags | ZIP_FL_UNCHANGED);
  if (!state->file) return fail(libzip_error_text(zip_get_error(archive_)));
  if (method == method_zstd) {
    state->zstd = ZSTD_createDStream();
    if (!state->zstd) return fail("Out of memory");
    // ZSTD_DStreamInSize is libzstd's recommended input size for one decoding step.
    state->input.resize(ZSTD_DStreamInSize());
  }
  const Entry& entry = entries_[index];
  // A name without the UTF-8 flag is decoded as CP437. The writer sets that flag on every name
  // that has a byte of 0x80 or above.
  std::string name = (entry.flags & flag_utf8_name) ? entry.raw_name : cp437_to_utf8(entry.raw_name);
  return ZipEntryReader(std::move(name), std::move(state));
}

}  // namespace quorlex::platform
