/*
 * Checks the system-information parsers against captured text: parse_mountinfo on a stored
 * mountinfo fixture, and parse_os_release_name on os-release contents.
 */
#include "platform/sysinfo.hpp"

#include <gtest/gtest.h>

#include "platform/fs.hpp"

namespace quorlex::platform {
namespace {

std::string fixture(std::string_view name) {
  // A missing fixture gives an empty string, so the test fails on its expectations rather than
  // stopping here.
  auto text = read_text_file(std::string(QUORLEX_SOURCE_DIR) + "/tests/platform/fixtures/" + std::string(name));
  return text ? *text : std::string();
}

TEST(SystemInformation, ParsersOfCapturedText) {
  auto disks = parse_mountinfo(fixture("mountinfo.txt"));
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& d : disks) found.emplace_back(d.name, d.mount);
  // Kernel and memory file systems are left out; an overlay (a container's root) stays.
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                       {"/dev/vda", "/"}, {"overlay", "/tmp/ov/m"}, {"/dev/vda", "/tmp/mnt test/a"}}));

  // Only NAME is taken and PRETTY_NAME is ignored. Double or single quotes are removed and
  // backslash escapes undone, and text without NAME gives an empty name.
  struct Case {
    std::string_view text, name;
  } cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "Debian GNU/Linux"},
      {"NAME=Fedora\n", "Fedora"},
      {"NAME='Arch Linux'", "Arch Linux"},
      {"NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
      {"PRETTY_NAME=\"x\"\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_os_release_name(c.text), c.name) << c.text;
}

}  // namespace
}  // namespace quorlex::platform
