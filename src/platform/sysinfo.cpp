#include "platform/sysinfo.hpp"

namespace quorlex::platform {

SystemInfo::SystemInfo() = default;
void SystemInfo::refresh_cpu() {}
void SystemInfo::refresh_memory() {}
std::string os_name() { return {}; }
std::uint64_t uptime_seconds() { return 0; }
std::vector<DiskReading> list_disks() { return {}; }

}  // namespace quorlex::platform
