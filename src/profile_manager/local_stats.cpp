/*
 * Takes one snapshot of the machine and turns it into JSON for the dashboard. get_local_stats
 * first refreshes the CPU and memory figures of the reader it is given, then reads them. It lists
 * the disks afresh on each call and reads the OS name and uptime directly. percent_of gives the
 * single percentage rule used for both memory and each disk, and to_json writes the snapshot's
 * fields as a flat JSON object with nested arrays for CPUs and disks.
 */
#include "profile_manager/local_stats.hpp"

#include <algorithm>

#include "platform/fs.hpp"
#include "platform/utf8.hpp"

namespace quorlex::profile_manager {

float percent_of(std::uint64_t used, std::uint64_t total) {
  // A zero total, such as a disk that reports no size, yields 0 instead of a division by zero.
  if (total == 0) return 0;
  return static_cast<float>(used) / static_cast<float>(total) * 100.0f;
}

LocalStats get_local_stats(platform::SystemInfo& info) {
  // Both refreshes must come before cpus() and the memory figures are read, or the snapshot would
  // show the reader's previous values.
  info.refresh_cpu();
  info.refresh_memory();
  LocalStats stats;
  for (const auto& cpu : info.cpus()) stats.cpus.push_back(CpuInfo{cpu.name, cpu.usage});
  stats.memory_total = info.memory_total();
  // Available memory is clamped to the total so the subtraction cannot wrap; total 8 GiB with 9
  // GiB reported available gives used 0.
  std::uint64_t available = std::min(info.memory_available(), stats.memory_total);
  stats.memory_used = stats.memory_total - available;
  stats.memory_pct = percent_of(stats.memory_used, stats.memory_total);
  for (auto& disk : platform::list_disks()) {
    // The same guard applies to disks: available above total counts as nothing used, not a wrapped
    // huge number.
    std::uint64_t used = disk.total > disk.available ? disk.total - disk.available : 0;
    stats.disks.push_back(DiskInfo{platform::to_valid_utf8(disk.name), platform::to_valid_utf8(disk.mount),
                                   disk.total, disk.available, percent_of(used, disk.total)});
  }
  stats.os = platform::to_valid_utf8(platform::os_name());
  // An OS name that is empty, even after UTF-8 repair, is shown as "Unknown".
  if (stats.os.empty()) stats.os = "Unknown";
  stats.uptime = platform::uptime_seconds();
  return stats;
}

json::Value to_json(const LocalStats& stats) {
  json::Array cpus;
  for (const auto& cpu : stats.cpus)
    cpus.push_back(json::Value::object({{"name", cpu.name}, {"usage", json::Value::from_float(cpu.usage)}}));
  json::Array disks;
  for (const auto& disk : stats.disks)
    disks.push_back(json::Value::object({{"name", disk.name},
                                         {"mount", disk.mount},
                                         {"total", disk.total},
                                         {"available", disk.available},
                                         {"usage_pct", json::Value::from_float(disk.usage_pct)}}));
  return json::Value::object({{"os", stats.os},
                              {"uptime", stats.uptime},
                              {"cpus", std::move(cpus)},
                              {"memory_total", stats.memory_total},
                              {"memory_used", stats.memory_used},
                              {"memory_pct", json::Value::from_float(stats.memory_pct)},
                              {"disks", std::move(disks)}});
}

}  // namespace quorlex::profile_manager
