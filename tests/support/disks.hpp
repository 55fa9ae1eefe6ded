#pragma once
// Real file systems made for a test, on this machine, which the test hosts share: a small
// tmpfs that fills up, a small ext2 disk on a loop device (a file system that cannot reserve
// room for a file), and bind mounts (a container's /etc/hosts, a folder where nobody makes a
// new file). Tests run as root in the test network; each is undone at the end.
#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/shell_files.hpp"

namespace quorlex::testing {

// A file system mounted at a new folder for a test, which `owner` may write; unmounted at
// the end. Tests run as root in the test network, and the test hosts see this machine's
// mounts. Where the mount did not take, `mounted()` is false.
class TestDisk {
 public:
  TestDisk(const TestDisk&) = delete;
  TestDisk& operator=(const TestDisk&) = delete;
  ~TestDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_ && owned_; }
  const std::filesystem::path& path() const { return at_; }
  // Fills the disk to its last block, in the new folder "fill" (removing it frees the room):
  // one large file, then files of one block until none fits, since a large write can stop
  // while a few blocks are still free.
  void fill_up() const {
    (void)shell_output("cd " + quoted(at_) + " && mkdir fill && { cat /dev/zero > fill/all; i=0; "
                       "while head -c 512 /dev/zero > fill/$i; do i=$((i+1)); done; } 2>/dev/null");
  }

 protected:
  explicit TestDisk(std::filesystem::path at) : at_(std::move(at)) { std::filesystem::create_directories(at_); }
  void took(bool mounted, const std::string& owner) {
    mounted_ = mounted;
    const passwd* user = owner.empty() ? nullptr : ::getpwnam(owner.c_str());
    owned_ = mounted_ && (!user || ::chown(at_.c_str(), user->pw_uid, user->pw_gid) == 0);
  }

  std::filesystem::path at_;

 private:
  bool mounted_ = false;
  bool owned_ = false;
};

// A tmpfs of a few KiB; of 0 bytes, one without a limit, which counts no blocks.
class SmallDisk : public TestDisk {
 public:
  SmallDisk(std::filesystem::path at, std::size_t bytes, const std::string& owner) : TestDisk(std::move(at)) {
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    took(::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0, owner);
  }
};

// A ramfs: it counts no blocks and has no limit, and reserves no room for a file.
class RamDisk : public TestDisk {
 public:
  RamDisk(std::filesystem::path at, const std::string& owner) : TestDisk(std::move(at)) {
    took(::mount("ramfs", at_.c_str(), "ramfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0, owner);
  }
};

// Bind mounts on this machine's file system, which the test hosts share, undone in reverse
// order at the end.
class BindMounts {
 public:
  BindMounts() = default;
  BindMounts(const BindMounts&) = delete;
  BindMounts& operator=(const BindMounts&) = delete;
  ~BindMounts() {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }
  // Mounts `source` (a file or a folder) over `target`, which must exist already.
  bool bind(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    mounted_.push_back(target);
    return true;
  }
  // A folder over itself, read-only: no file can be made, renamed or removed in it.
  bool freeze_folder(const std::filesystem::path& folder) {
    return bind(folder, folder) &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::vector<std::filesystem::path> mounted_;
};

// An ext2 file system (or `type`: ext4) of `bytes` in an image file, on a loop device (which
// goes with the unmount), with no blocks kept for root, so that the owner sees them all. ext2
// cannot reserve room for a file: fallocate answers EOPNOTSUPP; ext4 can.
class LoopDisk : public TestDisk {
 public:
  LoopDisk(std::filesystem::path at, std::size_t bytes, const std::string& owner, const std::string& type = "ext2")
      : TestDisk(std::move(at)) {
    const std::filesystem::path image = at_.string() + ".img";
    const std::string in_quotes = testing::quoted(image);
    std::string command = "truncate -s " + std::to_string(bytes) + " " + in_quotes + " && mkfs." + type + " -q -F -m 0 " +
                          in_quotes + " && mount -o loop " + in_quotes + " " + testing::quoted(at_) + " 2>&1";
    int status = -1;
    (void)shell_output(command, &status);
    took(status == 0, owner);
    ::unlink(image.c_str());  // the loop device holds it while mounted
  }
};

}  // namespace quorlex::testing
