#include "profile_manager/zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <system_error>

#include "platform/fs.hpp"
#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"
#include "platform/zip.hpp"

namespace quorlex::profile_manager {

namespace fs = std::filesystem;

namespace {

Result<void> add_walked(platform::ZipWriter& writer, const std::optional<platform::FileId>& archive,
                        const fs::path& path, const fs::path& relative) {
  std::string name = relative.generic_string();
  if (!platform::is_valid_utf8(name)) return fail("Invalid path encoding");
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    // The archive being written is never packed into itself.
    if (archive && platform::file_id(path) == archive) return {};
    TRY(writer.start_file(name));
    auto bytes = TRY(platform::read_file(path));
    TRY(writer.write(bytes));
  } else if (!name.empty()) {
    if (!name.ends_with('/') && !name.ends_with('\\')) name += '/';
    TRY(writer.add_directory(name));
  }
  return {};
}

// Copies one entry's content into `out` (a new file), without holding it whole in memory.
Result<void> extract_file(platform::ZipEntryReader& entry, platform::unique_fd out) {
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
    outcome = platform::write_all(out.get(), std::string_view(reinterpret_cast<const char*>(chunk.data()), *n));
  }
  if (out.reset() != 0 && outcome) outcome = fail(platform::os_error_text(errno));
  return outcome;
}

// The folders of `relative` below the destination `base`, made where missing and entered
// one by one without following a link: an entry can never reach outside the destination
// through a link that already stands in it. Gives the innermost folder. Something else in
// the way of a folder entry's own folder reads as mkdir has it ("File exists").
Result<platform::unique_fd> enter_folders(const platform::unique_fd& base, const fs::path& relative,
                                          bool folder_entry) {
  platform::unique_fd here(::dup(base.get()));
  if (!here) return fail(platform::os_error_text(errno));
  if (relative.empty()) return here;
  const auto last = std::prev(relative.end());
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    bool existed = false;
    if (::mkdirat(here.get(), part->c_str(), 0777) != 0) {
      if (errno != EEXIST) return fail(platform::os_error_text(errno));
      existed = true;
    }
    platform::unique_fd next(::openat(here.get(), part->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      int error = errno;
      if (existed && error == ENOTDIR && folder_entry && part == last) error = EEXIST;
      return fail(platform::os_error_text(error));
    }
    here = std::move(next);
  }
  return here;
}

// Opening the archive for writing cuts the file it names: that file, open as `archive_fd`,
// must not be one the archive is to hold. A tree is searched only where the walk can meet
// the file under another name than the destination: the file has other hard links, or the
// destination is a symbolic link to it. Under its one name it is the archive itself wherever
// the walk meets it, and the walk leaves it out; so is a file that the open made (`made`),
// which held nothing.
Result<void> refuse_compressing_into_source(const std::string& src, const std::string& dest, int archive_fd,
                                            bool made) {
  struct stat target {}, source {}, named {};
  if (::fstat(archive_fd, &target) != 0 || ::stat(src.c_str(), &source) != 0) return {};
  const platform::FileId archive{target.st_dev, target.st_ino};
  const bool through_link = !made && ::lstat(dest.c_str(), &named) == 0 && S_ISLNK(named.st_mode);
  bool found = false;
  if (!S_ISDIR(source.st_mode)) {
    found = platform::FileId{source.st_dev, source.st_ino} == archive;
  } else if (target.st_nlink > 1 || through_link) {
    // A walk that fails here fails the compression itself the same way.
    (void)platform::walk_directory(src, [&](const platform::WalkEntry& entry) -> Result<void> {
      if (entry.is_dir || platform::file_id(entry.path) != archive) return {};
      found = true;
      return fail("found");  // stops the walk
    });
  }
  if (found) return fail("Not compressed: " + platform::to_valid_utf8(dest) + " is a file being compressed");
  return {};
}

}  // namespace

Result<void> local_zip(const std::string& src, const std::string& dest) {
  TRY(platform::check_local_path(src));
  TRY(platform::check_local_path(dest));
  // Whether the open is to make the archive's file (a new name, or a link that names nothing).
  struct stat before {};
  const bool made = ::stat(dest.c_str(), &before) != 0 && errno == ENOENT;
  auto writer = TRY(platform::create_zip(dest, std::time(nullptr), [&](int archive_fd) {
    return refuse_compressing_into_source(src, dest, archive_fd, made);
  }));
  const auto archive = writer.file_id();
  fs::path root(src);
  std::error_code ec;
  auto status = fs::status(root, ec);  // the root itself is followed when it is a link
  if (!ec && !fs::is_directory(status)) {
    // A single file is named after itself.
    TRY(add_walked(writer, archive, root, root.filename()));
    return writer.finish();
  }
  // A directory gives names relative to itself; a root that cannot be examined fails
  // the walk, which names it.
  TRY(platform::walk_directory(
      root, [&](const platform::WalkEntry& entry) { return add_walked(writer, archive, entry.path, entry.relative); }));
  return writer.finish();
}

namespace {

// The entry whose file is the archive being read: written to a hidden file beside the
// archive, which takes the archive's place once the archive is closed.
class Replacement {
 public:
  static Result<std::pair<Replacement, platform::unique_fd>> make(platform::unique_fd folder, std::string name) {
    std::random_device random;
    for (;;) {
      char temp[40];
      std::snprintf(temp, sizeof temp, ".quorlex-unzip-%08x%08x", random(), random());
      platform::unique_fd out(::openat(folder.get(), temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (out) return std::pair{Replacement(std::move(folder), temp, std::move(name)), std::move(out)};
      if (errno != EEXIST) return fail(platform::os_error_text(errno));
    }
  }
  Replacement(Replacement&&) = default;
  Replacement& operator=(Replacement&&) = delete;
  ~Replacement() { discard(); }

  Result<void> put_in_place() {
    if (::renameat(folder_.get(), temp_.c_str(), folder_.get(), name_.c_str()) != 0) {
      int error = errno;
      discard();
      return fail(platform::os_error_text(error));
    }
    folder_.reset();
    return {};
  }

 private:
  Replacement(platform::unique_fd folder, std::string temp, std::string name)
      : folder_(std::move(folder)), temp_(std::move(temp)), name_(std::move(name)) {}
  void discard() {
    if (folder_) ::unlinkat(folder_.get(), temp_.c_str(), 0);
    folder_.reset();
  }
  platform::unique_fd folder_;
  std::string temp_, name_;
};

// The files written beside the archive, by the relative path of the entry whose file is the
// archive: an archive can have several names.
using Replacements = std::map<std::string, Replacement>;

Result<void> extract_entries(platform::ZipReader& archive, const std::string& dest, Replacements& replacements) {
  // The destination itself is the user's choice and may be a link; below it nothing is
  // followed. It is made with the first entry, so an empty archive creates nothing.
  platform::unique_fd base;
  for (std::size_t i = 0; i < archive.size(); ++i) {
    auto entry = TRY(archive.open_entry(i));
    auto relative = entry.enclosed_name();
    if (!relative) continue;
    if (!base) {
      TRY(platform::create_directories(dest));
      base = platform::unique_fd(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!base) return fail(platform::os_error_text(errno));
    }
    if (entry.is_dir() || relative->empty()) {
      TRY(enter_folders(base, *relative, true));
      continue;
    }
    auto folder = TRY(enter_folders(base, relative->parent_path(), false));
    const std::string name = relative->filename();
    // Opened without cutting: the file may be the archive itself.
    platform::unique_fd out(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) return fail(platform::os_error_text(errno));
    if (platform::file_id(out.get()) == archive.file_id()) {
      // A later entry of the same name replaces that name's file, as over any file. The new
      // file keeps the archive's mode, as every file written over does.
      struct stat info {};
      if (::fstat(out.get(), &info) != 0) return fail(platform::os_error_text(errno));
      const std::string key = relative->generic_string();
      replacements.erase(key);
      out.reset();
      auto made = TRY(Replacement::make(std::move(folder), name));
      replacements.emplace(key, std::move(made.first));
      out = std::move(made.second);
      if (::fchmod(out.get(), info.st_mode & 07777) != 0) return fail(platform::os_error_text(errno));
    } else if (::ftruncate(out.get(), 0) != 0) {
      return fail(platform::os_error_text(errno));
    }
    TRY(extract_file(entry, std::move(out)));
  }
  return {};
}

}  // namespace

Result<void> local_unzip(const std::string& src, const std::string& dest) {
  TRY(platform::check_local_path(src));
  TRY(platform::check_local_path(dest));
  std::optional<platform::ZipReader> archive(TRY(platform::ZipReader::open(src)));
  Replacements replacements;
  auto extracted = extract_entries(*archive, dest, replacements);
  // The archive is closed before its names are replaced; after a failure it stays whole.
  archive.reset();
  if (!extracted) return extracted;
  for (auto& [name, replacement] : replacements) TRY(replacement.put_in_place());
  return {};
}

}  // namespace quorlex::profile_manager
