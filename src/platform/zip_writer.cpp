// The archive writer: one fixed record layout, deflated entries, streamed into the file.
#include "platform/zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.hpp"
#include "platform/zip_records.hpp"

namespace quorlex::platform {

namespace {

using namespace zip_records;

// The high byte 3 marks Unix and the low byte 46 marks version 4.6.
constexpr std::uint16_t made_by_unix_4_6 = (3 << 8) | 46;
constexpr std::uint16_t version_needed_2_0 = 20;
// These octal Unix modes go into the upper 16 bits of the external attributes in the central
// header.
constexpr std::uint32_t unix_file_mode = 0100644;
constexpr std::uint32_t unix_directory_mode = 040755;
constexpr int deflate_level = 6;
// 0xFFFFFFFF in a size or offset field means "see the zip64 record", so every plain field
// stays below it; a file's own size may be 0xFFFFFFFF at most.
constexpr std::uint64_t largest_plain_offset = 0xFFFFFFFEull;
// An entry's uncompressed size may reach 0xFFFFFFFF, one more than any offset may.
constexpr std::uint64_t largest_plain_size = 0xFFFFFFFFull;
// The entry count is a 16-bit field and 0xFFFF defers to zip64, so at most 65534 entries are
// written.
constexpr std::size_t largest_plain_entry_count = 0xFFFF;
constexpr std::size_t deflate_chunk_bytes = 256 * 1024;
// What the writer gathers before it writes; small entries cost one system call per megabyte.
constexpr std::size_t write_buffer_bytes = 1 << 20;

// Zip fields are little-endian, so the low byte is appended first.
void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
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

// The date packs the years since 1980 into bits 9 and up, the month into bits 5 to 8 and the day
// into bits 0 to 4. The time packs hours, minutes and half-seconds the same way. For example,
// 13:45:31 gives (13<<11)|(45<<5)|15 = 28079, so odd seconds round down. The fallback (1<<5)|1 is
// month 1, day 1 of 1980.
std::pair<std::uint16_t, std::uint16_t> dos_date_time(std::time_t moment) {
  std::tm utc{};
  if (!gmtime_r(&moment, &utc) || utc.tm_year + 1900 < 1980 || utc.tm_year + 1900 > 2107) return {(1 << 5) | 1, 0};
  auto date = static_cast<std::uint16_t>(((utc.tm_year + 1900 - 1980) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
  auto time = static_cast<std::uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
  return {date, time};
}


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
  // The logical end of the archive, counting pending bytes; every new record is placed at this
  // position.
  std::uint64_t offset = 0;
  std::vector<Record> records;
  bool entry_open = false;  // the last record is a file entry still taking bytes
  bool finished = false;
  z_stream stream{};
  bool stream_ready = false;
  std::vector<unsigned char> chunk = std::vector<unsigned char>(deflate_chunk_bytes);

  ~State() {
    if (stream_ready) deflateEnd(&stream);
  }

  // The number of bytes already in the file.
  std::uint64_t written() const { return offset - pending.size(); }

  // pending is cleared even when the write fails, so those bytes are dropped.
  Result<void> flush() {
    auto done = write_all(file.get(), pending);
    pending.clear();
    return done;
  }

  // The buffer is written out once it reaches 1 MiB. The constructor reserves 1 MiB plus one
  // deflate chunk, so an append of up to one chunk fits without the string growing.
  Result<void> put(const void* data, std::size_t length) {
    pending.append(static_cast<const char*>(data), length);
    if (pending.size() >= write_buffer_bytes) TRY(flush());
    offset += length;
    return {};
  }

  // Writes `bytes` over what the archive holds at `at`, in the file or still pending.
  Result<void> patch(std::uint64_t at, std::string_view bytes) {
    // Precondition: at + bytes.size() does not pass offset. A range that lies wholly in pending is
    // replaced in place; with written() 1000 and at 1014, pending bytes 14 onwards are
    // overwritten.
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

  // Any open file entry is closed first, so its sizes are patched before the next header follows.
  // The local header is 30 fixed bytes plus the name. The CRC and both sizes are written as zero
  // at offset 14 and filled in later, and the extra-field length is 0.
  Result<void> start_record(std::string_view name, std::uint16_t method, std::uint32_t mode) {
    if (finished) return fail("The archive is already finished");
    TRY(close_entry());
    if (records.size() >= largest_plain_entry_count) return fail(zip64_needed("more than 65535 entries"));
    if (name.size() > 0xFFFF) return fail("Entry name is longer than 65535 bytes: " + std::string(name.substr(0, 64)));
    if (offset + 30 + name.size() > largest_plain_offset) return fail(zip64_needed("an archive over 4 GiB"));
    Record record;
    record.name = std::string(name);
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

  // The loop goes on while deflate fills the whole chunk, since more output may be waiting, and
  // while Z_FINISH still has input left. Only Z_STREAM_ERROR counts as failure; Z_BUF_ERROR merely
  // means no progress was possible. Each chunk's size is added to the last record's compressed
  // count.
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
    if (start >= written()) {
      pending.resize(static_cast<std::size_t>(start - written()));
      offset = start;
      return;
    }
    // Everything pending belongs to the dropped entry.
    offset = written();
    pending.clear();
    if (::ftruncate(file.get(), static_cast<off_t>(start)) == 0 && ::lseek(file.get(), static_cast<off_t>(start), SEEK_SET) >= 0)
      offset = start;
  }

  // The CRC and size are taken over the uncompressed bytes before deflating. Input goes to zlib in
  // pieces of at most 1 GiB because avail_in is a uInt, so 3 GiB is fed as three pieces. A failure
  // rolls the entry back, which closes it, so later writes fail until a new entry starts.
  Result<void> write(std::span<const std::uint8_t> bytes) {
    if (!entry_open) return fail("No file entry is open for writing");
    auto& record = records.back();
    if (record.size + bytes.size() > largest_plain_size) return fail("Large file option has not been set");
    record.crc = static_cast<std::uint32_t>(crc32_z(record.crc, bytes.data(), bytes.size()));
    record.size += bytes.size();
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(0);
    std::size_t left = bytes.size();
    const std::uint8_t* next = bytes.data();
    while (left > 0) {
      auto piece = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
      stream.next_in = const_cast<Bytef*>(next);
      stream.avail_in = piece;
      auto written = deflate_into_file(Z_NO_FLUSH);
      if (!written) {
        roll_back_entry();
        return written;
      }
      next += piece;
      left -= piece;
    }
    return {};
  }

  // Z_FINISH drains what deflate still holds. The local header then gets the CRC and both sizes at
  // offset 14: signature 4 + version 2 + flags 2 + method 2 + time 2 + date 2.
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
    return patch(record.offset + 14, fields);
  }

  // A single z_stream serves every file entry and is reset between them. Negative window bits give
  // raw deflate without the zlib wrapper, which is what zip entries hold. Directories never open
  // an entry, so they keep a CRC of 0 and sizes of 0.
  Result<void> start_file(std::string_view name) {
    TRY(start_record(name, method_deflate, unix_file_mode));
    if (stream_ready) {
      deflateReset(&stream);
    } else {
      if (deflateInit2(&stream, deflate_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        records.pop_back();
        return fail("Deflate could not be started");
      }
      stream_ready = true;
    }
    entry_open = true;
    return {};
  }

  // finished is set before anything is written, so the destructor's later call and any repeated
  // call return at once. The directory is written even when closing the last entry failed,
  // covering the records that remain. The file is always closed, and errno is saved right after
  // that. Errors are reported in the order close_entry, write, close.
  Result<void> finish() {
    if (finished) return {};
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
      // The external attributes carry the Unix mode in their upper 16 bits.
      put32(directory, r.mode << 16);
      put32(directory, static_cast<std::uint32_t>(r.offset));
      directory += r.name;
    }
    // The directory begins at the logical end of the last entry.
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
    int close_errno = errno;
    if (!closed) return closed;
    if (!written) return written;
    if (close_rc != 0) return fail(os_error_text(close_errno));
    return {};
  }
};

// The archive starts at offset 0, which matches the file position of the freshly opened file that
// create_zip has just truncated.
ZipWriter::ZipWriter(unique_fd file, std::time_t started) : state_(std::make_unique<State>()) {
  state_->file = std::move(file);
  state_->pending.reserve(write_buffer_bytes + deflate_chunk_bytes);
  std::tie(state_->dos_date, state_->dos_time) = dos_date_time(started);
}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
// A moved-from writer has a null state_ and finishes nothing.
ZipWriter::~ZipWriter() {
  if (state_) (void)state_->finish();
}

Result<void> ZipWriter::start_file(std::string_view name) { return state_->start_file(name); }
Result<void> ZipWriter::write(std::span<const std::uint8_t> bytes) { return state_->write(bytes); }
Result<void> ZipWriter::add_directory(std::string_view name) {
  return state_->start_record(name, method_stored, unix_directory_mode);
}
Result<void> ZipWriter::finish() { return state_->finish(); }
// After finish() the file has been reset, so there is no id any more.
std::optional<FileId> ZipWriter::file_id() const {
  if (!state_ || !state_->file) return std::nullopt;
  return platform::file_id(state_->file.get());
}

Result<ZipWriter> create_zip(const std::filesystem::path& path, std::time_t started,
                             const std::function<Result<void>(int fd)>& before_cut) {
  // Only a regular file takes an archive: a FIFO would hold the worker for ever. The file is
  // cut only once it has been looked at, so that what the path names by then is what was
  // looked at.
  auto file = TRY(open_regular_file(path, O_WRONLY | O_CREAT));
  if (before_cut) TRY(before_cut(file.get()));
  // The file was opened without O_TRUNC; this ftruncate is the cut, made only after before_cut has
  // accepted the file.
  if (::ftruncate(file.get(), 0) != 0) return fail(os_error_text(errno));
  return ZipWriter(std::move(file), started);
}

}  // namespace quorlex::platform
