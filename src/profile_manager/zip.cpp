#include "profile_manager/zip.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/fs.hpp"
#include "platform/zip.hpp"

namespace quorlex::profiles {

namespace fs = std::filesystem;

namespace {

Result<void> add_walked(platform::ZipWriter& writer, const fs::path& path, const fs::path& relative) {
  std::string name = relative.generic_string();
  if (!platform::is_valid_utf8(name)) return fail("Invalid path encoding");
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    TRY(writer.start_file(name));
    auto bytes = TRY(platform::read_file(path));
    TRY(writer.write(bytes));
  } else if (!name.empty()) {
    if (!name.ends_with('/') && !name.ends_with('\\')) name += '/';
    TRY(writer.add_directory(name));
  }
  return {};
}

// Copies one entry's content into a new file, without holding it whole in memory.
Result<void> extract_file(platform::ZipEntryReader& entry, const fs::path& out_path) {
  int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(platform::os_error_text(errno));
  static constexpr std::size_t chunk_bytes = 256 * 1024;
  std::vector<std::uint8_t> chunk(chunk_bytes);
  Result<void> outcome;
  while (outcome) {
    auto n = entry.read(chunk);
    if (!n) {
      outcome = fail(n.error());
      break;
    }
    if (*n == 0) break;
    const std::uint8_t* p = chunk.data();
    std::size_t left = *n;
    while (left > 0) {
      ssize_t w = ::write(fd, p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        outcome = fail(platform::os_error_text(errno));
        break;
      }
      p += w;
      left -= static_cast<std::size_t>(w);
    }
  }
  if (::close(fd) != 0 && outcome) outcome = fail(platform::os_error_text(errno));
  return outcome;
}

}  // namespace

Result<void> local_zip(const std::string& src, const std::string& dest) {
  auto writer = TRY(platform::create_zip(dest, std::time(nullptr)));
  fs::path root(src);
  std::error_code ec;
  auto status = fs::status(root, ec);  // the root itself is followed when it is a link
  if (!ec && !fs::is_directory(status)) {
    // A single file is named after itself.
    TRY(add_walked(writer, root, root.filename()));
    return writer.finish();
  }
  // A directory gives names relative to itself; a root that cannot be examined fails
  // the walk, which names it.
  TRY(platform::walk_directory(
      root, [&](const platform::WalkEntry& entry) { return add_walked(writer, entry.path, entry.relative); }));
  return writer.finish();
}

Result<void> local_unzip(const std::string& src, const std::string& dest) {
  auto archive = TRY(platform::ZipReader::open(src));
  fs::path base(dest);
  for (std::size_t i = 0; i < archive.size(); ++i) {
    auto entry = TRY(archive.open_entry(i));
    auto relative = entry.enclosed_name();
    if (!relative) continue;
    fs::path out_path = relative->empty() ? base : base / *relative;
    if (entry.is_dir()) {
      TRY(platform::create_directories(out_path));
      continue;
    }
    fs::path parent = out_path.parent_path();
    std::error_code ec;
    if (!parent.empty() && !fs::exists(parent, ec)) TRY(platform::create_directories(parent));
    TRY(extract_file(entry, out_path));
  }
  return {};
}

}  // namespace quorlex::profiles
