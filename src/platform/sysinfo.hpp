#pragma once
// The local machine's figures from /proc and statvfs. Processor usage is a rate between
// two readings: construction takes the first, each refresh measures against the last.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorlex::platform {

struct CpuReading {
  std::string name;  // "CPU 1", "CPU 2", ...
  float usage = 0;   // percent since the previous reading
};

struct DiskReading {
  std::string name;   // the mounted source, such as "/dev/sda1" or "overlay"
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
    bool seen = false;
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
  };
  std::vector<Counters> last_;  // by the kernel's processor number
  std::vector<CpuReading> cpus_;
  std::vector<unsigned> cpu_ids_;  // the kernel's number of each entry of cpus_
  std::uint64_t memory_total_ = 0;
  std::uint64_t memory_available_ = 0;
};

// NAME of /etc/os-release (or /usr/lib/os-release), or empty when there is none.
std::string os_name();
// Seconds since boot (CLOCK_BOOTTIME).
std::uint64_t uptime_seconds();
// The real mounts of /proc/self/mountinfo (no pseudo file systems), read afresh, with
// their sizes; a mount whose size cannot be read has 0 and 0.
std::vector<DiskReading> list_disks();

// The readers' parsers, for text captured elsewhere.
// NAME of os-release text with its quoting undone; empty when absent.
std::string parse_os_release_name(std::string_view text);
// The mounts of mountinfo text that hold real file systems (overlay included), each
// mount point once, in mount order; sizes are left 0.
std::vector<DiskReading> parse_mountinfo(std::string_view text);

}  // namespace quorlex::platform
