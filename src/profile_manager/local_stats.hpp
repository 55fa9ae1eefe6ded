#pragma once
// One snapshot of the local machine for the dashboard.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json.hpp"
#include "platform/sysinfo.hpp"

namespace quorlex::profile_manager {

struct CpuInfo {
  std::string name;
  float usage = 0;  // percent
};

struct DiskInfo {
  std::string name;
  std::string mount;
  std::uint64_t total = 0;      // bytes
  std::uint64_t available = 0;  // bytes
  float usage_pct = 0;
};

struct LocalStats {
  std::string os;
  std::uint64_t uptime = 0;  // seconds
  std::vector<CpuInfo> cpus;
  std::uint64_t memory_total = 0;  // bytes
  std::uint64_t memory_used = 0;   // bytes
  float memory_pct = 0;
  std::vector<DiskInfo> disks;
};

// Refreshes the shared reader (its caller holds the reader's lock for the whole call)
// and gathers the figures; disks are listed afresh.
LocalStats get_local_stats(platform::SystemInfo& info);

// used / total x 100 in single precision; 0 when total is 0.
float percent_of(std::uint64_t used, std::uint64_t total);

// The keys in field order.
json::Value to_json(const LocalStats& stats);

}  // namespace quorlex::profile_manager
