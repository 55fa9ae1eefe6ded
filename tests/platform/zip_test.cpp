/*
 * Tests the zip writer. create_zip opens an archive, start_file begins an entry, write appends its
 * bytes, add_directory adds folder entries and finish closes it, and a writer dropped unfinished
 * also finishes its archive. The tests check that whatever would need zip64 is refused while the
 * archive stays readable, that DOS timestamps are packed correctly, and that entries larger than
 * the writer's buffer keep their records. One test runs in a child under a file-size limit and
 * checks that an entry the disk refuses is left out. Helper tools read the archives back to verify
 * names, integrity and content.
 */
#include "platform/zip.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <span>
#include <vector>

#include "support/child_checks.hpp"
#include "support/shell_files.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_tools.hpp"

namespace quorlex::platform {
namespace {

using testing::archive_tests_clean;
using testing::ChildChecks;
using testing::entry_names;
using testing::quoted;
using testing::shell_output;
using testing::TempDir;

// Bytes that deflate cannot shrink, so that the archive grows as fast as the entry.
std::vector<std::uint8_t> noise(std::size_t size) {
  // The fixed seed 7 makes the noise the same on every run.
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(ZipWriter, RefusesWhatWouldNeedZip64AndStaysWellFormed) {
  TempDir tmp;
  {
    auto writer = create_zip(tmp / "big.zip", std::time(nullptr));
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->start_file("small.txt"));
    std::uint8_t byte = 'x';
    ASSERT_TRUE(writer->write(std::span(&byte, 1)));
    ASSERT_TRUE(writer->start_file("huge.bin"));
    // Refused on its length alone: the bytes are never read.
    auto huge = writer->write(std::span<const std::uint8_t>(&byte, std::size_t{1} << 32));
    // 2^32 bytes is one past the largest size a 32-bit ZIP size field can hold, 0xFFFFFFFF, so
    // only zip64 could record it.
    EXPECT_EQ(huge.error(), "Large file option has not been set");
  }  // dropped unfinished: finishes the archive
  // The refused entry keeps its record with no content, and the archive still tests clean.
  EXPECT_EQ(entry_names(tmp / "big.zip"), (std::vector<std::string>{"small.txt", "huge.bin"}));
  EXPECT_TRUE(archive_tests_clean(tmp / "big.zip"));

  auto writer = create_zip(tmp / "many.zip", std::time(nullptr));
  ASSERT_TRUE(writer);
  // Without zip64 the entry count field is 16 bits, so 65535 entries are the most. The 65536th is
  // refused, yet finish still succeeds.
  for (int i = 0; i < 65535; ++i) ASSERT_TRUE(writer->add_directory("d" + std::to_string(i) + "/"));
  auto one_more = writer->add_directory("last/");
  ASSERT_FALSE(one_more);
  EXPECT_NE(one_more.error().find("zip64"), std::string::npos) << one_more.error();
  ASSERT_TRUE(writer->finish());
  EXPECT_EQ(entry_names(tmp / "many.zip").size(), 65535u);
}

TEST(ZipWriter, DosTimeOfTheMoment) {
  std::tm moment{};
  moment.tm_year = 2024 - 1900;
  moment.tm_mon = 1;
  moment.tm_mday = 29;
  moment.tm_hour = 23;
  moment.tm_min = 59;
  moment.tm_sec = 59;
  // This is 2024-02-29 23:59:59; timegm reads the tm as UTC.
  auto [date, time] = dos_date_time(timegm(&moment));
  // DOS dates keep years since 1980 in bits 9–15, the month (tm_mon + 1 = 2) in bits 5–8 and the
  // day in bits 0–4. Seconds are stored halved, so 59 becomes 29.
  EXPECT_EQ(date, ((2024 - 1980) << 9) | (2 << 5) | 29);
  EXPECT_EQ(time, (23 << 11) | (59 << 5) | 29);
  // The epoch lies before 1980, and it comes out as the earliest DOS date, year 0, month 1, day 1:
  // (1 << 5) | 1 = 0x21, with time 0.
  EXPECT_EQ(dos_date_time(0), std::make_pair(std::uint16_t{0x21}, std::uint16_t{0}));
}

TEST(ZipWriter, EntriesLargerThanItsBufferKeepTheirRecords) {
  TempDir tmp;
  // 3 MiB of incompressible bytes exceed the writer's buffer, so the entry is written in several
  // flushes before the next entry's record.
  auto big = noise(3 << 20);
  {
    auto writer = create_zip(tmp / "big.zip", std::time(nullptr));
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->start_file("big.bin"));
    ASSERT_TRUE(writer->write(big));
    ASSERT_TRUE(writer->start_file("after.txt"));
    ASSERT_TRUE(writer->write(std::span(reinterpret_cast<const std::uint8_t*>("tail"), 4)));
    ASSERT_TRUE(writer->finish());
  }
  EXPECT_EQ(entry_names(tmp / "big.zip"), (std::vector<std::string>{"big.bin", "after.txt"}));
  EXPECT_TRUE(archive_tests_clean(tmp / "big.zip"));
  // unzip -p prints the entry's bytes, which must equal the input byte for byte.
  EXPECT_EQ(shell_output("unzip -p " + quoted(tmp / "big.zip") + " big.bin"), std::string(big.begin(), big.end()));
}

// In a child process: an archive under a file-size limit, which stands in for a full disk.
// The refused write's text goes to standard error, then each check that fails.
[[noreturn]] void write_past_a_size_limit() {
  TempDir tmp;
  const auto archive = tmp / "full.zip";
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of ending the
  // process.
  signal(SIGXFSZ, SIG_IGN);
  // A 2 MiB limit against a 3 MiB incompressible entry makes the second entry cross the limit for
  // certain.
  rlimit limit{2 << 20, 2 << 20};
  setrlimit(RLIMIT_FSIZE, &limit);
  ChildChecks checks;
  {
    auto writer = create_zip(archive, std::time(nullptr));
    if (!CHILD_CHECK(checks, writer)) checks.exit();
    CHILD_CHECK(checks, writer->start_file("first.txt"));
    CHILD_CHECK(checks, writer->write(std::span(reinterpret_cast<const std::uint8_t*>("first"), 5)));
    CHILD_CHECK(checks, writer->start_file("big.bin"));
    auto refused = writer->write(noise(3 << 20));
    // The refusal text is printed first, so EXPECT_EXIT can match it at the start of standard
    // error.
    std::cerr << (refused ? std::string("written") : refused.error()) << "\n";
    CHILD_CHECK(checks, writer->finish());
  }
  // Only first.txt remains, because the refused big.bin is dropped from the finished archive.
  CHILD_CHECK(checks, entry_names(archive) == std::vector<std::string>{"first.txt"});
  CHILD_CHECK(checks, archive_tests_clean(archive));
  checks.exit();
}

TEST(ZipWriter, AnEntryTheDiskRefusesIsDroppedAndTheArchiveStaysWellFormed) {
  // The threadsafe style runs the child from a fresh start of the test binary rather than a plain
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected text is the file-size error (os error 27) that the refused write returns.
  EXPECT_EXIT(write_past_a_size_limit(), ::testing::ExitedWithCode(0), "^File too large \\(os error 27\\)");
}

}  // namespace
}  // namespace quorlex::platform
