#pragma once
// A process's memory as the kernel counts it, for tests of peaks and of running out.
#include <sys/resource.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorlex::testing {

// A size from /proc/PID/status ("VmSize:", "VmHWM:", ...) in bytes; `pid` "self" is this process.
inline std::size_t status_bytes(std::string_view field, const std::string& pid = "self") {
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
  throw std::runtime_error("no " + std::string(field) + " for process " + pid);
}

// Limits this process's address space to what it holds now and `room_bytes` more (in a
// death test's child: the limit stays with the process); false when the kernel refuses.
inline bool limit_address_space(std::size_t room_bytes) {
  const rlim_t size = status_bytes("VmSize:") + room_bytes;
  const rlimit limit{size, size};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace quorlex::testing
