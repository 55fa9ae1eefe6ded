// Packing and unpacking archives on the local disk, checked against the Info-ZIP tools.
#include "profile_manager/zip.hpp"

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <set>
#include <sstream>
#include <vector>

#include "platform/zip.hpp"
#include "support/shell_files.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_tools.hpp"

namespace quorlex::profile_manager {
namespace {

namespace fs = std::filesystem;
using testing::archive_tests_clean;
using testing::entry_names;
using testing::quoted;
using testing::read_text;
using testing::shell_output;
using testing::TempDir;
using testing::write_text;

// An end record alone: no entries, no comment.
const std::string empty_archive = std::string("PK\x05\x06") + std::string(18, '\0');

// The order of siblings in the walk is not fixed, so the names are compared as a set, and only one
// order is checked by position: a directory's own entry comes before anything under it.
TEST(LocalZip, DirectoryEntriesAreRelativeInWalkOrder) {
  TempDir tmp;
  write_text(tmp / "src/a.txt", "alpha");
  write_text(tmp / "src/sub/b.txt", std::string(10000, 'b'));
  fs::create_directories(tmp / "src/sub/empty");
  ASSERT_TRUE(local_zip((tmp / "src").string(), (tmp / "out.zip").string()));

  auto names = entry_names(tmp / "out.zip");
  std::set<std::string> got(names.begin(), names.end());
  EXPECT_EQ(got, (std::set<std::string>{"a.txt", "sub/", "sub/b.txt", "sub/empty/"}));
  // Gives a name's position in the archive's order; a missing name gives names.size(), so a
  // missing entry fails the EXPECT_LT comparisons below.
  auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("sub/"), at("sub/b.txt"));
  EXPECT_LT(at("sub/"), at("sub/empty/"));
  EXPECT_TRUE(archive_tests_clean(tmp / "out.zip"));
  // The 10000 repeated bytes are read back through unzip -p, so the entry must decompress to
  // exactly the written data, not just be listed.
  EXPECT_EQ(shell_output("unzip -p " + quoted(tmp / "out.zip") + " sub/b.txt"), std::string(10000, 'b'));
}

// The tree gives three entries, a.txt, d/ and d/b.txt, so the counts below split as two files and
// one directory: both files are deflated, the empty b.txt included, and the directory entry is
// stored.
TEST(LocalZip, RecordLayoutAsZipinfoReadsIt) {
  TempDir tmp;
  write_text(tmp / "src/a.txt", "alpha alpha alpha");
  write_text(tmp / "src/d/b.txt", "");
  ASSERT_TRUE(local_zip((tmp / "src").string(), (tmp / "out.zip").string()));
  std::string info = shell_output("zipinfo -v " + quoted(tmp / "out.zip"));

  // Counts the entries whose "label: value" line has this value.
  auto count = [&](const std::string& label, const std::string& value) {
    std::size_t n = 0;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
      // A line counts only when the text before its first colon contains the label and the text
      // after that colon, with leading spaces skipped, equals the value exactly; for example "
      // compression method:      deflated" adds one to count("compression method", "deflated").
      auto colon = line.find(':');
      if (colon == std::string::npos || line.substr(0, colon).find(label) == std::string::npos) continue;
      auto start = line.find_first_not_of(' ', colon + 1);
      if (start != std::string::npos && line.substr(start) == value) ++n;
    }
    return n;
  };
  EXPECT_EQ(count("file system or operating system of origin", "Unix"), 3u) << info;
  EXPECT_EQ(count("version of encoding software", "4.6"), 3u);
  EXPECT_EQ(count("minimum software version required to extract", "2.0"), 3u);
  EXPECT_EQ(count("compression method", "deflated"), 2u);
  EXPECT_EQ(count("compression method", "none (stored)"), 1u);
  EXPECT_EQ(count("compression sub-type (deflation)", "normal"), 2u);
  // zipinfo puts the octal mode into the label itself, so the mode is matched through the label
  // and the symbolic form through the value.
  EXPECT_EQ(count("Unix file attributes (100644 octal)", "-rw-r--r--"), 2u);
  EXPECT_EQ(count("Unix file attributes (040755 octal)", "drwxr-xr-x"), 1u);
  EXPECT_EQ(count("length of extra field", "0 bytes"), 3u);
  EXPECT_EQ(count("length of file comment", "0 characters"), 3u);
  EXPECT_EQ(count("file security status", "not encrypted"), 3u);
  EXPECT_NE(info.find("There is no zipfile comment."), std::string::npos);

  // One modification time for every entry, in UTC.
  std::set<std::string> times;
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);)
    if (line.find("file last modified on (DOS date/time):") != std::string::npos) times.insert(line);
  ASSERT_EQ(times.size(), 1u);
  // The expected date is today's in UTC, written as zipinfo prints year, month abbreviation and
  // space-padded day, so every entry must carry the current UTC time.
  char expected[32];
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(expected, sizeof expected, "%Y %b %e", &utc);
  EXPECT_NE(times.begin()->find(expected), std::string::npos) << *times.begin();
}

// A single file as the root becomes one entry named by its file name alone, and the 100000 bytes
// already at the destination are replaced, not appended to.
TEST(LocalZip, SingleFileAndEmptyDirectoryAndReplacedDest) {
  TempDir tmp;
  write_text(tmp / "d/a.txt", "x");
  write_text(tmp / "out.zip", std::string(100000, 'z'));
  ASSERT_TRUE(local_zip((tmp / "d/a.txt").string(), (tmp / "out.zip").string()));
  EXPECT_EQ(entry_names(tmp / "out.zip"), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(archive_tests_clean(tmp / "out.zip"));

  fs::create_directories(tmp / "empty");
  ASSERT_TRUE(local_zip((tmp / "empty").string(), (tmp / "out.zip").string()));
  // An empty directory yields exactly the 22-byte end record, 4 signature bytes and 18 zero bytes,
  // with no entry for the root itself.
  EXPECT_EQ(read_text(tmp / "out.zip"), empty_archive);
}

// Inside the tree, a link to a file is packed as a regular entry holding the target's bytes, while
// a link to a directory gives only a directory entry, so inner.txt is not reached through
// dir-link.
TEST(LocalZip, LinksInsideTheTreeAreNotFollowedIntoDirectories) {
  TempDir tmp;
  write_text(tmp / "target/inner.txt", "inner");
  write_text(tmp / "file.txt", "target bytes");
  fs::create_directories(tmp / "src");
  fs::create_symlink(tmp / "file.txt", tmp / "src/file-link");
  fs::create_directory_symlink(tmp / "target", tmp / "src/dir-link");
  ASSERT_TRUE(local_zip((tmp / "src").string(), (tmp / "out.zip").string()));

  auto names = entry_names(tmp / "out.zip");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"file-link", "dir-link/"}));
  EXPECT_EQ(shell_output("unzip -p " + quoted(tmp / "out.zip") + " file-link"), "target bytes");

  // A link as the root is followed.
  fs::create_directory_symlink(tmp / "target", tmp / "root-link");
  ASSERT_TRUE(local_zip((tmp / "root-link").string(), (tmp / "out2.zip").string()));
  // Entry names start below the link, with no "root-link/" prefix, as for a plain directory root.
  EXPECT_EQ(entry_names(tmp / "out2.zip"), std::vector<std::string>{"inner.txt"});
}

// The archive being written lies in the tree it packs: the walk leaves it out, also when
// the tree is reached through a link to the folder that holds the archive, or to one above.
TEST(LocalZip, TheArchiveIsNeverPackedIntoItself) {
  TempDir tmp;
  write_text(tmp / "shown/a.txt", "alpha");
  fs::create_directory_symlink(tmp / "shown", tmp / "shown/here");
  fs::create_directory_symlink(tmp.path(), tmp / "shown/up");
  struct Case {
    fs::path src, dest;
    std::set<std::string> entries;
  } cases[] = {
      {tmp / "shown", tmp / "shown/out.zip", {"a.txt", "here/", "up/"}},
      {tmp / "shown/here", tmp / "shown/here.zip", {"a.txt", "here/", "up/", "out.zip"}},
      {tmp / "shown/up", tmp / "shown/up.zip",
       {"shown/", "shown/a.txt", "shown/here/", "shown/up/", "shown/out.zip", "shown/here.zip"}},
  };
  // The cases run in order on one tree, so each later case also sees the archives the earlier ones
  // wrote: out.zip shows up in the second, out.zip and here.zip in the third, while each case's
  // own archive is left out.
  for (const auto& c : cases) {
    ASSERT_TRUE(local_zip(c.src.string(), c.dest.string())) << c.src;
    auto names = entry_names(c.dest);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.entries) << c.src;
    EXPECT_TRUE(archive_tests_clean(c.dest)) << c.src;
  }
}

// A failure still leaves a complete archive: a missing source yields the 22-byte empty archive at
// the destination, and so does a tree holding a name with the byte 0xff, so no partial entries
// remain.
TEST(LocalZip, FailuresLeaveAWellFormedArchive) {
  TempDir tmp;
  auto src = (tmp / "nothing").string();
  auto result = local_zip(src, (tmp / "out.zip").string());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "IO error for operation on " + src + ": No such file or directory (os error 2)");
  EXPECT_EQ(read_text(tmp / "out.zip"), empty_archive);

  // When the destination's folder does not exist, the error carries the system text alone, without
  // the path.
  auto unwritable = local_zip((tmp / "nothing").string(), (tmp / "no/such/dir/out.zip").string());
  EXPECT_EQ(unwritable.error(), "No such file or directory (os error 2)");

  write_text(tmp / "bad/\xff.txt", "x");
  auto bad_name = local_zip((tmp / "bad").string(), (tmp / "bad.zip").string());
  EXPECT_EQ(bad_name.error(), "Invalid path encoding");
  EXPECT_EQ(read_text(tmp / "bad.zip"), empty_archive);
}

TEST(LocalZip, UnreadableDirectoryEndsTheCommand) {
  TempDir tmp;
  // The temporary folder is opened to every user so that the child, once it runs as nobody, can
  // reach src and out; locked is then closed to all.
  fs::permissions(tmp.path(), fs::perms::all);
  write_text(tmp / "src/a.txt", "a");
  write_text(tmp / "src/locked/hidden.txt", "h");
  fs::permissions(tmp / "src/locked", fs::perms::none);
  fs::create_directories(tmp / "out");
  fs::permissions(tmp / "out", fs::perms::all);
  // Root reads every directory, so the command runs as nobody in a child process.
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_ends[0]);
    // The group is dropped before the user, since after setuid the process may no longer change
    // its group; exit code 2 marks a failed drop, and 3 a failed write to the pipe.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    auto result = local_zip((tmp / "src").string(), (tmp / "out/a.zip").string());
    std::string text = result ? "success" : result.error();
    // The result text goes to the parent through the pipe; _exit ends the child without running
    // the exit handlers of the copied test process.
    if (write(pipe_ends[1], text.data(), text.size()) < 0) _exit(3);
    _exit(0);
  }
  // The parent closes its own write end first; otherwise read would never see end of file, since
  // the pipe would keep a writer after the child exits.
  close(pipe_ends[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(text, "IO error for operation on " + (tmp / "src/locked").string() + ": Permission denied (os error 13)");
  // Restores access so the temporary folder can be removed; the archive must still open although
  // the walk stopped at locked.
  fs::permissions(tmp / "src/locked", fs::perms::owner_all);
  EXPECT_TRUE(platform::ZipReader::open(tmp / "out/a.zip"));
}

// ---------------------------------------------------------------------------------
// Unzip

// One entry of an archive built byte by byte, for forms the tools do not write.
struct RawEntry {
  std::string name;
  std::string stored;  // the entry's data as it is in the archive
  // ZIP compression method number; 0 means stored.
  std::uint16_t method = 0;
  // CRC-32 of the uncompressed content; tests flip a bit here to force a checksum failure.
  std::uint32_t crc = 0;
  // Uncompressed length; the compressed length is taken from stored.size() when the archive is
  // built.
  std::uint32_t size = 0;
  // General-purpose flag bits, written the same into the local and the central header.
  std::uint16_t flags = 0;
};

// Makes a stored entry: the data goes in as is, and checksum and size come from that same content,
// so a reader accepts it unless a test changes them.
RawEntry plain_entry(std::string name, std::string content, std::uint16_t flags = 0) {
  auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
  auto size = static_cast<std::uint32_t>(content.size());
  return RawEntry{std::move(name), std::move(content), 0, crc, size, flags};
}

// Compresses at zstd level 3 and keeps the checksum and size of the uncompressed text from
// plain_entry, replacing only the stored bytes and the method.
RawEntry zstd_entry(std::string name, const std::string& content) {
  std::string packed(ZSTD_compressBound(content.size()), '\0');
  // ZSTD_compressBound gives the worst-case room; resizing to the returned length keeps only the
  // compressed frame.
  packed.resize(ZSTD_compress(packed.data(), packed.size(), content.data(), content.size(), 3));
  RawEntry entry = plain_entry(std::move(name), content);
  entry.stored = packed;
  // Method 93 marks the entry as Zstandard-compressed in the ZIP format.
  entry.method = 93;
  return entry;
}

// Writes a ZIP file with no extra fields, comments, data descriptors or ZIP64 records: each
// entry's local header and data go into body, its central record into directory, and the end
// record follows both. For one entry named "a" holding "x", the local part is 30+1+1 = 32 bytes
// and the central record 46+1 = 47, so the end record gives a 47-byte directory at offset 32.
std::string build_archive(const std::vector<RawEntry>& entries) {
  // Values are written little-endian, as every ZIP field is.
  auto put16 = [](std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
  };
  auto put32 = [](std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
  };
  std::string body, directory;
  for (const auto& e : entries) {
    // Offset of this local header from the start of the file, which the central record needs to
    // find the entry.
    std::uint32_t offset = static_cast<std::uint32_t>(body.size());
    put32(body, 0x04034b50);
    put16(body, 20);
    put16(body, e.flags);
    put16(body, e.method);
    // The modification time is 0 and the date field a fixed 0x21, the same in both headers.
    put16(body, 0);
    put16(body, 0x21);
    put32(body, e.crc);
    // Compressed size first, from the stored bytes, then the uncompressed size from the entry, so
    // a zstd entry has two different values here.
    put32(body, static_cast<std::uint32_t>(e.stored.size()));
    put32(body, e.size);
    put16(body, static_cast<unsigned>(e.name.size()));
    put16(body, 0);
    body += e.name;
    body += e.stored;
    // Central record: version made by and version needed are both 20, then the same fields as in
    // the local header.
    put32(directory, 0x02014b50);
    put16(directory, 20);
    put16(directory, 20);
    put16(directory, e.flags);
    put16(directory, e.method);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, e.crc);
    put32(directory, static_cast<std::uint32_t>(e.stored.size()));
    put32(directory, e.size);
    put16(directory, static_cast<unsigned>(e.name.size()));
    put16(directory, 0);
    // Comment length, disk number, internal attributes and the 32-bit external attributes are all
    // zero, so no Unix mode is recorded.
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    directory += e.name;
  }
  // The directory starts right after the last entry's data, so its offset equals body.size().
  std::string out = body + directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // The counts for this disk and in total are equal, since the archive has one disk; with no
  // entries the result is the 22-byte empty archive.
  put16(out, static_cast<unsigned>(entries.size()));
  put16(out, static_cast<unsigned>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, static_cast<std::uint32_t>(body.size()));
  put16(out, 0);
  return out;
}

TEST(LocalUnzip, EveryMethodRoundTrips) {
  TempDir tmp;
  std::string text;
  // The text is 28890 bytes: 10 lines of 7 bytes, 90 of 8, 900 of 9 and 2000 of 10.
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
  write_text(tmp / "in/text.txt", text);
  write_text(tmp / "in/d/e.txt", "nested");
  auto in = quoted(tmp / "in");
  struct Case {
    std::string archive;
    std::string zip_options;
  };
  // zip writes each archive with its own options: -0 stores, -6 deflates and -Z bzip2 uses bzip2,
  // so local_unzip must read all three methods.
  for (const Case& c : {Case{"stored.zip", "-0"}, Case{"deflate.zip", "-6"}, Case{"bzip2.zip", "-Z bzip2"}}) {
    SCOPED_TRACE(c.archive);
    int status = -1;
    shell_output("cd " + in + " && zip -q -r " + c.zip_options + " " + quoted(tmp / c.archive) + " .", &status);
    ASSERT_EQ(status, 0);
    auto out = tmp / ("out-" + c.archive);
    ASSERT_TRUE(local_unzip((tmp / c.archive).string(), out.string()));
    EXPECT_EQ(read_text(out / "text.txt"), text);
    EXPECT_EQ(read_text(out / "d/e.txt"), "nested");
  }

  // Zstandard archives are built by hand; the empty entry checks that a zero-length zstd frame
  // still yields a regular file.
  write_text(tmp / "zstd.zip", build_archive({zstd_entry("z/text.txt", text), zstd_entry("empty.txt", "")}));
  ASSERT_TRUE(local_unzip((tmp / "zstd.zip").string(), (tmp / "out-zstd").string()));
  EXPECT_EQ(read_text(tmp / "out-zstd/z/text.txt"), text);
  EXPECT_TRUE(fs::is_regular_file(tmp / "out-zstd/empty.txt"));

  // And our own archives read back.
  ASSERT_TRUE(local_zip((tmp / "in").string(), (tmp / "ours.zip").string()));
  ASSERT_TRUE(local_unzip((tmp / "ours.zip").string(), (tmp / "out-ours").string()));
  EXPECT_EQ(read_text(tmp / "out-ours/text.txt"), text);
}

// All cases extract into the same out folder in order, so the good.txt written from crc.zip before
// its second entry fails is still there at the end.
TEST(LocalUnzip, FailuresAndTheirTexts) {
  TempDir tmp;
  write_text(tmp / "secret.txt", "secret");
  int status = -1;
  shell_output("cd " + quoted(tmp.path()) + " && zip -q -P pw enc.zip secret.txt", &status);
  ASSERT_EQ(status, 0);
  write_text(tmp / "not.zip", "just some text\n");
  RawEntry bad_crc = plain_entry("bad.txt", "content");
  // Flipping the lowest bit of the recorded CRC makes it disagree with the content, while the
  // sizes and data stay valid.
  bad_crc.crc ^= 1;
  RawEntry bad_zstd_crc = zstd_entry("bad-zstd.txt", "content");
  bad_zstd_crc.crc ^= 1;
  RawEntry lzma = plain_entry("lzma.bin", "xx");
  // Method 14 is not one local_unzip reads; the entry's data are otherwise valid stored bytes.
  lzma.method = 14;
  write_text(tmp / "crc.zip", build_archive({plain_entry("good.txt", "fine"), bad_crc}));
  write_text(tmp / "zstd-crc.zip", build_archive({bad_zstd_crc}));
  write_text(tmp / "method.zip", build_archive({lzma}));
  // A zero-byte file has no end record, so it fails with the same text as a file that is not an
  // archive.
  write_text(tmp / "empty-file.zip", "");

  struct Case {
    std::string archive;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"enc.zip", "unsupported Zip archive: Password required to decrypt file"},
           {"not.zip", "invalid Zip archive: Could not find central directory end"},
           {"empty-file.zip", "invalid Zip archive: Could not find central directory end"},
           {"crc.zip", "Invalid checksum"},
           {"zstd-crc.zip", "Invalid checksum"},
           {"method.zip", "unsupported Zip archive: Compression method not supported"},
           {"missing.zip", "No such file or directory (os error 2)"},
       }) {
    SCOPED_TRACE(c.archive);
    // missing.zip is never written, so its case gives the system text for a missing file.
    auto result = local_unzip((tmp / c.archive).string(), (tmp / "out").string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  // What was extracted before the failure stays.
  EXPECT_EQ(read_text(tmp / "out/good.txt"), "fine");
}

// A regular file named taken sits where the archive needs a folder; every case must stop with the
// system error and leave that file's content as it was.
TEST(LocalUnzip, FilesInTheWayOfTheTreeStopItWithTheSystemText) {
  TempDir tmp;
  write_text(tmp / "out/taken", "a file");
  struct Case {
    std::string entry, error;
  } cases[] = {
      {"taken/", "File exists (os error 17)"},
      {"taken/inner.txt", "Not a directory (os error 20)"},
      {"taken/deeper/inner.txt", "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    // Names ending in a slash are directory entries and get no content.
    write_text(tmp / "in.zip", build_archive({plain_entry(c.entry, c.entry.ends_with('/') ? "" : "x")}));
    auto result = local_unzip((tmp / "in.zip").string(), (tmp / "out").string());
    ASSERT_FALSE(result) << c.entry;
    EXPECT_EQ(result.error(), c.error) << c.entry;
  }
  EXPECT_EQ(read_text(tmp / "out/taken"), "a file");
}

// The first seven names lead outside out or hold a NUL, and none of them is written; the rest are
// kept, with a/../ folded away and the backslash in c\d.txt taken as a separator.
TEST(LocalUnzip, UnsafeNamesAreSkippedAndNamesAreDecoded) {
  TempDir tmp;
  write_text(tmp / "names.zip", build_archive({
                                    plain_entry("../evil.txt", "x"),
                                    plain_entry("a/../../evil2.txt", "x"),
                                    plain_entry("/etc/quorlex-x", "x"),
                                    plain_entry("\\abs.txt", "x"),
                                    plain_entry("C:\\x.txt", "x"),
                                    plain_entry("c:x.txt", "x"),
                                    plain_entry(std::string("nul\0.txt", 8), "x"),
                                    plain_entry("a/../b.txt", "b"),
                                    plain_entry("./c\\d.txt", "cd"),
                                    plain_entry("deep/er/e.txt", "e"),
                                    plain_entry("dir/", ""),
                                    plain_entry("k\x81.txt", "cp437"),
                                    plain_entry("\xc3\xa9.txt", "utf8", 1 << 11),
                                }));
  // Skipping unsafe names is no failure: the extraction as a whole succeeds.
  ASSERT_TRUE(local_unzip((tmp / "names.zip").string(), (tmp / "out").string()));

  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(tmp / "out"))
    found.insert(fs::relative(entry.path(), tmp / "out").string());
  // k\x81.txt has no UTF-8 flag and comes out as k\xc3\xbc.txt, read as code page 437 and written
  // in UTF-8; the name with bit 11, the UTF-8 flag, is kept byte for byte. Folders made on the way
  // appear in the set as entries of their own.
  EXPECT_EQ(found, (std::set<std::string>{"b.txt", "c", "c/d.txt", "deep", "deep/er", "deep/er/e.txt", "dir",
                                          "k\xc3\xbc.txt", "\xc3\xa9.txt"}));
  EXPECT_EQ(read_text(tmp / "out/b.txt"), "b");
  EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
  EXPECT_FALSE(fs::exists("/etc/quorlex-x"));
}

// zip -y stores the link as an entry holding its target path, and extraction writes it as a
// regular file whose text is that path. The existing longer target.txt ends up holding "target"
// alone, so the old bytes do not remain past the new end.
TEST(LocalUnzip, LinksBecomeFilesAndExistingFilesAreReplaced) {
  TempDir tmp;
  write_text(tmp / "in/target.txt", "target");
  fs::create_symlink("target.txt", tmp / "in/link");
  int status = -1;
  shell_output("cd " + quoted(tmp / "in") + " && zip -q -y " + quoted(tmp / "links.zip") + " target.txt link", &status);
  ASSERT_EQ(status, 0);
  write_text(tmp / "out/target.txt", "old content that is longer");
  ASSERT_TRUE(local_unzip((tmp / "links.zip").string(), (tmp / "out").string()));
  EXPECT_EQ(read_text(tmp / "out/target.txt"), "target");
  EXPECT_FALSE(fs::is_symlink(tmp / "out/link"));
  EXPECT_EQ(read_text(tmp / "out/link"), "target.txt");
}

TEST(LocalUnzip, LinksAlreadyInTheDestinationAreNeverFollowed) {
  TempDir tmp;
  write_text(tmp / "outside/kept.txt", "outside");
  write_text(tmp / "out/real/x.txt", "old");
  fs::create_directory_symlink(tmp / "outside", tmp / "out/to-outside");
  fs::create_symlink(tmp / "outside/kept.txt", tmp / "out/to-file");
  fs::create_directory_symlink(tmp / "out/real", tmp / "out/to-inside");
  struct Case {
    std::string entry, error;
  } cases[] = {
      {"to-outside/x.txt", "Not a directory (os error 20)"},
      {"to-outside/new/x.txt", "Not a directory (os error 20)"},
      {"to-outside/", "File exists (os error 17)"},
      {"to-file", "Too many levels of symbolic links (os error 40)"},
      // Even a link that stays inside is not taken: only the real folder is.
      {"to-inside/x.txt", "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    // Directory names get no content and file names get "new", which would show up in outside or
    // real had a link been followed.
    write_text(tmp / "in.zip", build_archive({plain_entry(c.entry, c.entry.ends_with('/') ? "" : "new")}));
    auto result = local_unzip((tmp / "in.zip").string(), (tmp / "out").string());
    ASSERT_FALSE(result) << c.entry;
    EXPECT_EQ(result.error(), c.error) << c.entry;
  }
  std::set<std::string> outside;
  for (const auto& entry : fs::recursive_directory_iterator(tmp / "outside"))
    outside.insert(fs::relative(entry.path(), tmp / "outside").string());
  EXPECT_EQ(outside, std::set<std::string>{"kept.txt"});
  EXPECT_EQ(read_text(tmp / "outside/kept.txt"), "outside");
  EXPECT_EQ(read_text(tmp / "out/real/x.txt"), "old");
  // The destination itself may be a link: it is the user's choice.
  fs::create_directory_symlink(tmp / "out/real", tmp / "dest-link");
  write_text(tmp / "in.zip", build_archive({plain_entry("y.txt", "via link")}));
  ASSERT_TRUE(local_unzip((tmp / "in.zip").string(), (tmp / "dest-link").string()));
  EXPECT_EQ(read_text(tmp / "out/real/y.txt"), "via link");
}

// A zip wrapped in a zip of the same name, as some downloads are, extracted into its own
// folder: the entry takes the archive's place once the archive is closed, as `unzip -o` has
// it, and an extraction that fails before that leaves the archive whole.
TEST(LocalUnzip, AnEntryOfTheArchivesOwnNameReplacesItOnlyAtTheEnd) {
  TempDir tmp;
  // Bytes that do not compress: the inner archive is far larger than any buffer of the reader.
  std::string noise(300000, '\0');
  std::uint32_t state = 1;
  // A linear congruential step with a fixed seed; taking the top byte of each state gives bytes
  // that deflate cannot shrink, the same on every run.
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
  write_text(tmp / "inner/notes.txt", noise);
  write_text(tmp / "outer/readme.txt", "read me");
  int status = -1;
  // The inner photos.zip is made in outer, then packed with readme.txt into tmp/photos.zip, which
  // is copied into here under the same name as its own entry.
  shell_output("cd " + quoted(tmp / "inner") + " && zip -q " + quoted(tmp / "outer/photos.zip") + " notes.txt && cd " +
                   quoted(tmp / "outer") + " && zip -q " + quoted(tmp / "photos.zip") + " readme.txt photos.zip",
               &status);
  ASSERT_EQ(status, 0);
  const std::string inner = read_text(tmp / "outer/photos.zip");
  write_text(tmp / "here/photos.zip", read_text(tmp / "photos.zip"));
  const std::string archive = (tmp / "here/photos.zip").string();
  // A mode other than the default lets the check below see that the replaced file keeps its
  // existing mode.
  fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(local_unzip(archive, (tmp / "here").string()));
  EXPECT_EQ(read_text(tmp / "here/readme.txt"), "read me");
  // After extraction the archive's path holds the inner archive's bytes, which shows the entry
  // took that path only once the outer archive had been read to the end.
  EXPECT_EQ(read_text(archive), inner);
  EXPECT_EQ(fs::status(archive).permissions(), fs::perms::owner_read | fs::perms::owner_write)
      << "the file keeps its mode, as every file written over does";
  EXPECT_EQ(entry_names(archive), std::vector<std::string>{"notes.txt"});

  RawEntry bad_crc = plain_entry("later.txt", "content");
  bad_crc.crc ^= 1;
  // Two photos.zip entries and then one with a bad checksum: the failure comes after both copies
  // were read, and the archive must still be whole.
  const std::string outer =
      build_archive({plain_entry("photos.zip", "first"), plain_entry("photos.zip", inner), bad_crc});
  write_text(tmp / "failing/photos.zip", outer);
  auto failed = local_unzip((tmp / "failing/photos.zip").string(), (tmp / "failing").string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Invalid checksum");
  EXPECT_EQ(read_text(tmp / "failing/photos.zip"), outer);
  // Only later.txt, whose checksum failed, lies beside the untouched archive, and no staging file
  // remains in either folder.
  EXPECT_EQ(TempDir::names_in(tmp / "failing"), (std::vector<std::string>{"later.txt", "photos.zip"}));
  EXPECT_EQ(TempDir::names_in(tmp / "here"), (std::vector<std::string>{"photos.zip", "readme.txt"}));
}

// An archive with two names (a hard link), each of which one of its entries names: each name
// takes its own entry once the archive is closed, and a later entry of one name replaces that
// name's file alone.
TEST(LocalUnzip, EachNameOfTheArchiveTakesItsOwnEntry) {
  // a.zip's entry appears twice and the last, "entry a", wins for a.zip, while writing b.zip's
  // entry leaves a.zip alone although both names begin as one file.
  TempDir tmp;
  const std::string outer = build_archive({plain_entry("readme.txt", "read me"), plain_entry("a.zip", "first a"),
                                           plain_entry("b.zip", "entry b"), plain_entry("a.zip", "entry a")});
  write_text(tmp / "here/a.zip", outer);
  // ::link gives the archive a second name, so a.zip and b.zip are one file until extraction.
  ASSERT_EQ(::link((tmp / "here/a.zip").c_str(), (tmp / "here/b.zip").c_str()), 0);
  ASSERT_TRUE(local_unzip((tmp / "here/a.zip").string(), (tmp / "here").string()));
  EXPECT_EQ(read_text(tmp / "here/readme.txt"), "read me");
  EXPECT_EQ(read_text(tmp / "here/a.zip"), "entry a");
  EXPECT_EQ(read_text(tmp / "here/b.zip"), "entry b");
  EXPECT_EQ(TempDir::names_in(tmp / "here"), (std::vector<std::string>{"a.zip", "b.zip", "readme.txt"}));
}

// Another caller than the page may name the archive after a file it is to hold, by a second
// name or by a symbolic link: opening the archive would cut that file before it is read. Such
// a compression is refused and nothing is touched; an archive that only lies in the tree is
// left out of it, as before.
TEST(LocalZip, CompressingOntoAFileBeingCompressedIsRefused) {
  // Every case names as destination something that resolves to a file the source would pack: the
  // source file itself, a hard link to a file in the tree, or a symbolic link to one, relative,
  // absolute or chained. Each must be refused with the path in the text.
  TempDir tmp;
  write_text(tmp / "one.txt", "one");
  write_text(tmp / "tree/data.txt", "data");
  write_text(tmp / "tree/sub/more.txt", "more");
  write_text(tmp / "tree/sub/deep/c.txt", "deep");
  ASSERT_EQ(::link((tmp / "tree/data.txt").c_str(), (tmp / "data.zip").c_str()), 0);
  ASSERT_EQ(::link((tmp / "tree/sub/more.txt").c_str(), (tmp / "more.zip").c_str()), 0);
  fs::create_symlink(tmp / "one.txt", tmp / "one-link.zip");
  fs::create_symlink("tree/data.txt", tmp / "top-link.zip");
  fs::create_symlink(tmp / "tree/sub/deep/c.txt", tmp / "deep-link.zip");
  fs::create_symlink("deep-link.zip", tmp / "chain.zip");
  struct Case {
    fs::path src, dest;
  } cases[] = {
      {tmp / "one.txt", tmp / "one.txt"},
      {tmp / "one.txt", tmp / "one-link.zip"},
      {tmp / "tree", tmp / "data.zip"},
      {tmp / "tree", tmp / "more.zip"},
      {tmp / "tree/data.txt", tmp / "data.zip"},
      {tmp / "tree", tmp / "top-link.zip"},
      {tmp / "tree", tmp / "deep-link.zip"},
      {tmp / "tree", tmp / "chain.zip"},
  };
  for (const auto& c : cases) {
    auto refused = local_zip(c.src.string(), c.dest.string());
    ASSERT_FALSE(refused) << c.dest;
    EXPECT_EQ(refused.error(), "Not compressed: " + c.dest.string() + " is a file being compressed");
  }
  EXPECT_EQ(read_text(tmp / "one.txt"), "one");
  EXPECT_EQ(read_text(tmp / "tree/data.txt"), "data");
  EXPECT_EQ(read_text(tmp / "tree/sub/more.txt"), "more");
  EXPECT_EQ(read_text(tmp / "tree/sub/deep/c.txt"), "deep");
  // The links stay links: the refusal did not replace them with archives.
  for (const char* link : {"one-link.zip", "top-link.zip", "deep-link.zip", "chain.zip"})
    EXPECT_TRUE(fs::is_symlink(tmp / link)) << link;

  // A file of one name elsewhere is replaced, as any existing archive is, also through a link.
  const std::set<std::string> tree_names{"data.txt", "sub/", "sub/deep/", "sub/deep/c.txt", "sub/more.txt"};
  write_text(tmp / "other.zip", "old");
  fs::create_symlink("other.zip", tmp / "other-link.zip");
  // Through other-link.zip the archive is written to other.zip, the link's target, and the link
  // itself stays a link.
  for (const char* dest : {"other.zip", "other-link.zip"}) {
    ASSERT_TRUE(local_zip((tmp / "tree").string(), (tmp / dest).string())) << dest;
    auto names = entry_names(tmp / "other.zip");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), tree_names) << dest;
  }
  EXPECT_TRUE(fs::is_symlink(tmp / "other-link.zip"));
  // A link into the tree that names nothing yet makes the archive there, which holds the rest.
  fs::create_symlink("tree/sub/new.zip", tmp / "new-link.zip");
  // The link names tree/sub/new.zip, which does not exist yet; the archive is made there and,
  // lying in the tree, is left out of its own entries, so the names equal tree_names.
  ASSERT_TRUE(local_zip((tmp / "tree").string(), (tmp / "new-link.zip").string()));
  auto names = entry_names(tmp / "tree/sub/new.zip");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), tree_names);
}

// With no entries the destination folder is never made.
TEST(LocalUnzip, EmptyArchiveCreatesNothing) {
  TempDir tmp;
  write_text(tmp / "empty.zip", build_archive({}));
  ASSERT_TRUE(local_unzip((tmp / "empty.zip").string(), (tmp / "out").string()));
  EXPECT_FALSE(fs::exists(tmp / "out"));
}

}  // namespace
}  // namespace quorlex::profile_manager
