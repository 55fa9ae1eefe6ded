/*
 * Reads processor, memory, OS-name, uptime and mount figures from Linux /proc and /etc files and
 * from stat/statvfs, using small helpers that split text into lines and blank-separated fields.
 * SystemInfo keeps per-processor counters between calls, so refresh_cpu turns two successive
 * /proc/stat readings into a busy percentage; the constructor takes the first reading. The
 * mountinfo and os-release parsers work on plain text, and list_disks and os_name feed them the
 * live files. A file that cannot be read is treated as empty, so the readers then give empty
 * lists, empty names or zero figures rather than errors.
 */
#include "platform/sysinfo.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_set>

#include "platform/fs.hpp"

namespace quorlex::platform {

namespace {

std::string read_text(const char* path) {
  auto bytes = read_file(path);
  if (!bytes) return {};
  return std::string(bytes->begin(), bytes->end());
}

// Splits on blanks, dropping empty pieces.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

template <class F>
void for_each_line(std::string_view text, F&& f) {
  // A final line without '\n' is still passed on, while a trailing '\n' adds no empty line after
  // it; empty text never calls f.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    f(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::uint64_t to_number(std::string_view text) {
  std::uint64_t value = 0;
  // Parsing stops at the first non-digit, so "12kB" gives 12; text that does not start with a
  // digit leaves the value at 0.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

struct CpuSample {
  unsigned id;
  std::uint64_t busy;
  std::uint64_t total;
};

// The per-processor lines of /proc/stat ("cpu0 user nice system idle iowait irq softirq
// steal guest guest_nice"); guest time is already inside user and nice.
std::vector<CpuSample> read_cpu_samples() {
  std::vector<CpuSample> samples;
  for_each_line(read_text("/proc/stat"), [&](std::string_view line) {
    // The digit after "cpu" skips the summed "cpu " line, which has a blank there, and keeps
    // "cpu0", "cpu1" and so on.
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') return;
    auto fields = fields_of(line);
    CpuSample sample{static_cast<unsigned>(to_number(fields[0].substr(3))), 0, 0};
    std::uint64_t idle = 0;
    // Only the first eight counters are summed, user through steal, so guest and guest_nice are
    // not counted twice.
    for (std::size_t i = 1; i < fields.size() && i <= 8; ++i) {
      std::uint64_t value = to_number(fields[i]);
      sample.total += value;
      if (i == 4 || i == 5) idle += value;  // idle and iowait
    }
    // Busy time is everything except idle and iowait; for the counters 100 5 50 800 20 3 2 0 the
    // total is 980 and busy is 160.
    sample.busy = sample.total - idle;
    samples.push_back(sample);
  });
  return samples;
}

// "\040" and the like stand for blanks and other bytes in mountinfo fields.
std::string unescape_octal(std::string_view field) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
        octal(field[i + 2]) && octal(field[i + 3])) {
      out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

// Kernel and memory file systems: nothing a user keeps files on.
bool is_pseudo_file_system(std::string_view type) {
  static const std::unordered_set<std::string_view> pseudo = {
      "autofs",   "binfmt_misc", "bpf",      "cgroup",     "cgroup2", "configfs", "debugfs",    "devpts",
      "devtmpfs", "efivarfs",    "fusectl",  "hugetlbfs",  "mqueue",  "nsfs",     "proc",       "pstore",
      "ramfs",    "rpc_pipefs",  "securityfs", "selinuxfs", "squashfs", "sysfs",   "tmpfs",      "tracefs",
      "fuse.lxcfs", "fuse.gvfsd-fuse", "fuse.portal"};
  return pseudo.contains(type);
}

}  // namespace

SystemInfo::SystemInfo() {
  refresh_cpu();
  // No earlier reading exists to measure against, so every processor starts at 0 percent.
  for (auto& cpu : cpus_) cpu.usage = 0;
  refresh_memory();
}

void SystemInfo::refresh_cpu() {
  auto samples = read_cpu_samples();
  std::vector<CpuReading> cpus;
  std::vector<unsigned> ids;
  cpus.reserve(samples.size());
  for (const auto& sample : samples) {
    if (sample.id >= last_.size()) last_.resize(sample.id + 1);
    Counters& last = last_[sample.id];
    // A processor seen before keeps its last figure until its counters move.
    float usage = 0;
    auto known = std::find(cpu_ids_.begin(), cpu_ids_.end(), sample.id);
    // Processors are matched by id, not by position, so one going offline or coming back does not
    // shift another's figure.
    if (known != cpu_ids_.end()) usage = cpus_[static_cast<std::size_t>(known - cpu_ids_.begin())].usage;
    // A delta is taken only once this processor has an earlier sample and its total has grown;
    // with busy going from 1000 to 1300 and total from 5000 to 5600, usage is 300 / 600 * 100 =
    // 50.
    if (last.seen && sample.total > last.total) {
      std::uint64_t busy = sample.busy >= last.busy ? sample.busy - last.busy : 0;
      float share = static_cast<float>(busy) / static_cast<float>(sample.total - last.total) * 100.0f;
      usage = std::clamp(share, 0.0f, 100.0f);
    }
    last = Counters{true, sample.busy, sample.total};
    cpus.push_back(CpuReading{"CPU " + std::to_string(sample.id + 1), usage});
    ids.push_back(sample.id);
  }
  cpus_ = std::move(cpus);
  cpu_ids_ = std::move(ids);
}

void SystemInfo::refresh_memory() {
  std::uint64_t total = 0, available = 0;
  for_each_line(read_text("/proc/meminfo"), [&](std::string_view line) {
    auto fields = fields_of(line);
    if (fields.size() < 2) return;
    // The figures are in KiB ("MemTotal:  24682128 kB").
    if (fields[0] == "MemTotal:") total = to_number(fields[1]) * 1024;
    // A file without a MemAvailable line leaves the available figure at 0.
    if (fields[0] == "MemAvailable:") available = to_number(fields[1]) * 1024;
  });
  memory_total_ = total;
  memory_available_ = available;
}

std::string parse_os_release_name(std::string_view text) {
  std::string name;
  for_each_line(text, [&](std::string_view line) {
    // Every NAME line replaces the previous result, so the last one in the text wins.
    if (!line.starts_with("NAME=")) return;
    std::string_view value = line.substr(5);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
    name.clear();
    // Only a value wrapped in a matching pair of quotes is unquoted; a lone or mismatched quote
    // stays part of the name.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      bool shell_escapes = value.front() == '"';
      value = value.substr(1, value.size() - 2);
      for (std::size_t i = 0; i < value.size(); ++i) {
        // Inside double quotes a backslash makes the next character literal, so "A \"B\"" gives A
        // "B"; inside single quotes backslashes are kept as they are.
        if (shell_escapes && value[i] == '\\' && i + 1 < value.size()) ++i;
        name += value[i];
      }
    } else {
      name = value;
    }
  });
  return name;
}

std::string os_name() {
  std::string name = parse_os_release_name(read_text("/etc/os-release"));
  if (name.empty()) name = parse_os_release_name(read_text("/usr/lib/os-release"));
  return name;
}

std::uint64_t uptime_seconds() {
  timespec now{};
  // CLOCK_BOOTTIME also counts time spent suspended; a failed call gives 0.
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
  return static_cast<std::uint64_t>(now.tv_sec);
}

std::vector<DiskReading> parse_mountinfo(std::string_view text) {
  std::vector<DiskReading> disks;
  for_each_line(text, [&](std::string_view line) {
    // "id parent major:minor root mount-point options [optional...] - type source super-options"
    auto fields = fields_of(line);
    auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    // A type and a source must follow the separator, or the line is skipped. The separator is
    // searched for because the optional fields before it vary in number.
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 3) return;
    std::string_view type = dash[1];
    if (is_pseudo_file_system(type)) return;
    DiskReading disk;
    disk.name = unescape_octal(dash[2]);
    disk.mount = unescape_octal(fields[4]);
    // A later mount on the same point hides the earlier one; the point is listed once.
    auto same = std::find_if(disks.begin(), disks.end(), [&](const DiskReading& d) { return d.mount == disk.mount; });
    // The later mount takes the earlier one's place in the list, so each mount point keeps the
    // position where it first appeared.
    if (same != disks.end()) *same = std::move(disk);
    else disks.push_back(std::move(disk));
  });
  return disks;
}

std::vector<DiskReading> list_disks() {
  std::vector<DiskReading> disks;
  for (auto& disk : parse_mountinfo(read_text("/proc/self/mountinfo"))) {
    // Single files bound into place (a container's /etc/hosts) are no place to browse.
    struct stat info {};
    if (::stat(disk.mount.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) continue;
    struct statvfs space {};
    if (::statvfs(disk.mount.c_str(), &space) == 0) {
      // Sizes are block counts times the fragment size. f_bavail counts only the blocks open to
      // unprivileged users, so available can be less than the free space.
      disk.total = static_cast<std::uint64_t>(space.f_blocks) * space.f_frsize;
      disk.available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    }
    disks.push_back(std::move(disk));
  }
  return disks;
}

}  // namespace quorlex::platform
