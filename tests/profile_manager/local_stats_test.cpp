/*
 * Checks the local machine statistics in three ways. First, percent_of computes single-precision
 * percentages, and a zero total gives zero. Second, to_json writes keys in field order with the
 * shortest float text. Third, get_local_stats on the running machine agrees with /etc/os-release,
 * /proc/uptime and its own percentages. The live test keeps this thread busy before the first call
 * so that processor usage cannot be zero.
 */
#include "profile_manager/local_stats.hpp"

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/fs.hpp"

namespace quorlex::profile_manager {
namespace {

// Keeps this thread busy, so that at least one processor shows work.
void burn(std::chrono::milliseconds how_long) {
  auto end = std::chrono::steady_clock::now() + how_long;
  // The volatile counter keeps the compiler from dropping the loop, so the thread really spins
  // until the deadline.
  volatile std::uint64_t x = 0;
  while (std::chrono::steady_clock::now() < end) x = x + 1;
}

// The quotient is taken first, then scaled: 1/3 gives 33.333336, not 33.333332.
TEST(LocalStats, PercentagesInSinglePrecision) {
  // A zero total yields 0 whatever the used count, as in 5/0, and an exact share such as 7/7 gives
  // 100.
  struct Case {
    std::uint64_t used, total;
    float pct;
  } cases[] = {{0, 0, 0}, {5, 0, 0}, {0, 10, 0}, {1, 4, 25}, {1, 3, 1.0f / 3.0f * 100.0f}, {7, 7, 100}};
  for (const auto& c : cases) EXPECT_EQ(percent_of(c.used, c.total), c.pct) << c.used << "/" << c.total;
}

TEST(LocalStats, JsonKeysInFieldOrderWithShortestFloats) {
  // memory_pct comes from percent_of(100, 300), and 1/3 scaled serializes as 33.333336. Zero
  // usages for CPU 2 and the disk are written as 0.0, not 0.
  LocalStats stats{"Debian GNU/Linux", 42, {{"CPU 1", 12.5f}, {"CPU 2", 0}}, 300, 100, percent_of(100, 300),
                   {{"/dev/vda", "/", 0, 0, 0}}};
  EXPECT_EQ(json::write(to_json(stats)),
            R"({"os":"Debian GNU/Linux","uptime":42,"cpus":[{"name":"CPU 1","usage":12.5},{"name":"CPU 2","usage":0.0}],)"
            R"("memory_total":300,"memory_used":100,"memory_pct":33.333336,)"
            R"("disks":[{"name":"/dev/vda","mount":"/","total":0,"available":0,"usage_pct":0.0}]})");
}

TEST(LocalStats, FiguresOfThisMachine) {
  platform::SystemInfo info;
  // Burning 300 ms before the first call makes at least one processor's average since start-up
  // exceed zero.
  burn(std::chrono::milliseconds(300));
  LocalStats stats = get_local_stats(info);

  // The first call after start-up reports the average since start-up, not zero.
  ASSERT_FALSE(stats.cpus.empty());
  float busiest = 0;
  for (std::size_t i = 0; i < stats.cpus.size(); ++i) {
    EXPECT_EQ(stats.cpus[i].name.substr(0, 4), "CPU ");
    EXPECT_GE(stats.cpus[i].usage, 0.0f);
    EXPECT_LE(stats.cpus[i].usage, 100.0f);
    busiest = std::max(busiest, stats.cpus[i].usage);
  }
  EXPECT_EQ(stats.cpus[0].name, "CPU 1");
  EXPECT_GT(busiest, 0.0f);

  EXPECT_GT(stats.memory_total, 0u);
  EXPECT_LE(stats.memory_used, stats.memory_total);
  EXPECT_EQ(stats.memory_pct, percent_of(stats.memory_used, stats.memory_total));

  auto release = platform::read_text_file("/etc/os-release");
  std::string os = release ? platform::parse_os_release_name(*release) : "";
  // The name is compared only when os-release yields one, but stats.os must be non-empty either
  // way.
  if (!os.empty()) {
    EXPECT_EQ(stats.os, os);
  }
  EXPECT_FALSE(stats.os.empty());

  double since_boot = 0;
  std::ifstream("/proc/uptime") >> since_boot;
  // Uptime is whole seconds and is read at a slightly different moment, hence the 2-second
  // tolerance.
  EXPECT_NEAR(static_cast<double>(stats.uptime), since_boot, 2.0);

  bool root = false;
  for (const auto& disk : stats.disks) {
    EXPECT_LE(disk.available, disk.total) << disk.mount;
    // Usage is the used share, total minus available, through the same percent_of, so exact float
    // equality holds.
    EXPECT_EQ(disk.usage_pct, percent_of(disk.total - disk.available, disk.total));
    root = root || disk.mount == "/";
  }
  EXPECT_TRUE(root);
}

}  // namespace
}  // namespace quorlex::profile_manager
