#pragma once
// The local machine's figures from /proc and statvfs. Processor usage is a rate between
// two readings: construction takes the first, each refresh measures against the last.
#include <cstdint>
#include <string>
#include <vector>

namespace quorlex::platform {

struct CpuReading {
  std::string name;  // "CPU 1", "CPU 2", ...
  float usage = 0;   // percent since the previous reading
};

struct DiskReading {
  std::string mount;  // the mount point
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};

class SystemInfo {
 public:
  SystemInfo();  // the first full reading
  void refresh_cpu();
  void refresh_memory();
  const std::vector<CpuReading>& cpus() const { return cpus_; }
  std::uint64_t memory_total() const { return memory_total_; }
  std::uint64_t memory_available() const { return memory_available_; }

 private:
  struct Counters {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
  };
  std::vector<Counters> last_;
  std::vector<CpuReading> cpus_;
  std::uint64_t memory_total_ = 0;
  std::uint64_t memory_available_ = 0;
};

// NAME of /etc/os-release, or empty when there is none.
std::string os_name();
// Seconds since boot (CLOCK_BOOTTIME).
std::uint64_t uptime_seconds();
// The real mounts of /proc/self/mountinfo (no pseudo file systems), read afresh.
std::vector<DiskReading> list_disks();

}  // namespace quorlex::platform
