// The host's save, above SFTP and exec: the one room that uses both.
#include "ssh_client/save.hpp"

#include <cstdio>
#include <optional>
#include <random>

#include "platform/json.hpp"
#include "platform/save.hpp"
#include "platform/utf8.hpp"
#include "ssh_client/exec.hpp"
#include "ssh_client/sftp.hpp"

namespace quorlex::ssh_client {

namespace {

constexpr long save_temp_mode = 0600;
constexpr std::size_t first_link_buffer_bytes = 4096;

// The file a save replaces: the path itself, or the file its link names.
Result<std::string> real_remote_path(const SftpChannel& channel, std::string_view path) {
  TRY(check_remote_path(path));
  std::string resolved(first_link_buffer_bytes, '\0');
  for (;;) {
    int n = libssh2_sftp_symlink_ex(channel.sftp(), path.data(), length_of(path), resolved.data(),
                                    length_of(resolved), LIBSSH2_SFTP_REALPATH);
    if (n == LIBSSH2_ERROR_BUFFER_TOO_SMALL) {
      resolved.resize(resolved.size() * 2);
      continue;
    }
    if (n < 0) return fail(channel.error_text(n));
    resolved.resize(static_cast<std::size_t>(n));
    return resolved;
  }
}

// A hidden name nobody can guess in the target's folder; the open that makes it is
// exclusive, so nothing planted there is written through.
std::string save_temp_path(std::string_view target) {
  std::random_device random;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".quorlex-save-%08x%08x", random(), random());
  auto slash = target.rfind('/');
  return std::string(slash == std::string_view::npos ? std::string_view{} : target.substr(0, slash + 1)) + suffix;
}

bool same_owner(const LIBSSH2_SFTP_ATTRIBUTES& a, const LIBSSH2_SFTP_ATTRIBUTES& b) {
  if (!(a.flags & LIBSSH2_SFTP_ATTR_UIDGID) || !(b.flags & LIBSSH2_SFTP_ATTR_UIDGID)) return true;
  return a.uid == b.uid && a.gid == b.gid;
}

std::span<const char> as_chars(std::span<const std::uint8_t> content) {
  return {reinterpret_cast<const char*>(content.data()), content.size()};
}

// What a save writes to: the file itself (a link followed) and what was there.
struct SaveTarget {
  std::string path;
  std::optional<LIBSSH2_SFTP_ATTRIBUTES> found;
};

Result<SaveTarget> save_target(const SftpChannel& channel, std::string_view path) {
  auto found = TRY(stat_if_present(channel, path, false));
  SaveTarget target{std::string(path), found};
  if (target.found && attributes_are_link(*target.found)) {
    target.path = TRY(real_remote_path(channel, path));
    target.found = TRY(stat_if_present(channel, target.path, false));
  }
  TRY(refuse_special(path, target.found));
  return target;
}

// A new file may take an existing one's place only where the owner could write that one:
// a read-only file is refused by the open in place, as a save always refused it.
bool may_replace(const std::optional<LIBSSH2_SFTP_ATTRIBUTES>& found) {
  return !found || !(found->flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) || (found->permissions & 0200);
}

// Writes the content whole to a new file beside the target, with the target's mode. Gives
// that file's path, or nothing when this road is closed to an existing target: the folder
// takes no new file, the new file would take the target from its owner or group, or the
// content did not fit (it may still fit in place). Fails where a missing target cannot be
// created either.
Result<std::optional<std::string>> write_beside(const SftpChannel& channel, const SaveTarget& target,
                                                std::span<const std::uint8_t> content) {
  const auto& found = target.found;
  std::string temp = save_temp_path(target.path);
  auto created = open_remote_file(channel, temp, sftp_open_create_new, found ? save_temp_mode : sftp_file_mode);
  if (!created) {
    if (found) return std::nullopt;
    return fail(created.error());
  }
  bool taken = true;
  auto written = [&]() -> Result<void> {
    SftpHandle file = std::move(*created);
    if (found) {
      LIBSSH2_SFTP_ATTRIBUTES own{};
      int rc = libssh2_sftp_fstat(file.get(), &own);
      if (rc != 0) return fail(channel.error_text(rc));
      if (!same_owner(own, *found)) {
        taken = false;
        return {};
      }
    }
    TRY(write_remote(channel, file, as_chars(content)));
    if (found && (found->flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)) {
      // After the data: a write by the owner would clear set-id bits set before it.
      LIBSSH2_SFTP_ATTRIBUTES mode{};
      mode.flags = LIBSSH2_SFTP_ATTR_PERMISSIONS;
      mode.permissions = found->permissions & 07777;
      int rc = libssh2_sftp_fsetstat(file.get(), &mode);
      if (rc != 0) return fail(channel.error_text(rc));
    }
    // The host may report a failed write (a full disk) only when the file is closed.
    return file.close();
  }();
  if (written && taken) return temp;
  (void)unlink_remote(channel, temp);
  if (!written && !found) return fail(written.error());
  return std::nullopt;
}

Result<json::Bytes> read_whole(const SftpChannel& channel, std::string_view path) {
  auto file = TRY(open_remote_file(channel, path, sftp_open_read));
  json::Bytes content;
  TRY(read_remote(channel, file, [&](std::span<const char> piece) -> Result<void> {
    if (content.size() + piece.size() > platform::in_place_limit_bytes)
      return fail(platform::too_large_to_rewrite_text(path));
    content.insert(content.end(), piece.begin(), piece.end());
    return {};
  }));
  return content;
}

// Refuses, before anything is cut, a rewrite that the host's disk shows no room for. A host
// that does not answer the question is taken at its word by the write itself.
Result<void> check_room(const SftpChannel& channel, std::string_view path, std::uint64_t old_size,
                        std::uint64_t new_size) {
  LIBSSH2_SFTP_STATVFS disk{};
  if (libssh2_sftp_statvfs(channel.sftp(), path.data(), path.size(), &disk) != 0) return {};
  std::uint64_t block = disk.f_frsize ? disk.f_frsize : disk.f_bsize;
  if (auto missing = platform::missing_room(block, disk.f_bavail, old_size, new_size))
    return fail("Not enough space on the host to save " + platform::to_valid_utf8(path) + ": " + *missing);
  return {};
}

// Replaces the content of the file itself. Failures say whether the file was touched: an
// open that fails has cut nothing.
struct InPlaceFailure {
  std::string text;
  bool opened = false;
};

std::optional<InPlaceFailure> write_in_place(const SftpChannel& channel, std::string_view path,
                                             std::span<const std::uint8_t> content) {
  auto file = open_remote_file(channel, path, sftp_open_replace);
  if (!file) return InPlaceFailure{file.error(), false};
  auto written = write_remote(channel, *file, as_chars(content));
  // The host may report a failed write only when the file is closed.
  auto closed = file->close();
  if (!written) return InPlaceFailure{written.error(), true};
  if (!closed) return InPlaceFailure{closed.error(), true};
  return std::nullopt;
}

// The road of a file that cannot be replaced: its old bytes are kept first and written back
// when the new ones do not go in whole.
Result<void> rewrite_in_place(const SftpChannel& channel, const SaveTarget& target,
                              std::span<const std::uint8_t> content) {
  if (!target.found) {
    auto failed = write_in_place(channel, target.path, content);
    if (!failed) return {};
    // There was no file before: none is left half written.
    if (failed->opened) (void)unlink_remote(channel, target.path);
    return fail(failed->text);
  }
  if (attributes_size(*target.found) > platform::in_place_limit_bytes)
    return fail(platform::too_large_to_rewrite_text(target.path));
  auto old = TRY(read_whole(channel, target.path));
  TRY(check_room(channel, target.path, old.size(), content.size()));
  auto failed = write_in_place(channel, target.path, content);
  if (!failed) return {};
  if (!failed->opened) return fail(failed->text);
  Result<void> put_back;
  if (auto again = write_in_place(channel, target.path, old)) put_back = fail(again->text);
  return fail(platform::put_back_text(failed->text, put_back));
}

}  // namespace

std::string save_move_line(std::string_view temp, std::string_view target) {
  static constexpr std::string_view script =
      "if [ ! -e \"$2\" ] || [ \"$(stat -c %h -- \"$2\")\" = 1 ]; then mv -f -T -- \"$1\" \"$2\" 2>/dev/null && exit 0; fi\n"
      "rm -f -- \"$1\"\n"
      "exit 1\n";
  return "sh -c " + shell_quote(script) + " sh " + shell_quote(temp) + " " + shell_quote(target);
}

Result<void> write_file(SshClient& client, std::string_view path, std::span<const std::uint8_t> content) {
  SaveTarget target;
  std::optional<std::string> beside;
  {
    auto channel = TRY(SftpChannel::open(client));
    target = TRY(save_target(channel, path));
    if (may_replace(target.found)) beside = TRY(write_beside(channel, target, content));
  }
  // The move runs once the SFTP channel is shut down: a host that allows one channel per
  // connection takes it too.
  if (beside && TRY(exec_succeeded(client, save_move_line(*beside, target.path)))) return {};
  auto channel = TRY(SftpChannel::open(client));
  return rewrite_in_place(channel, target, content);
}

}  // namespace quorlex::ssh_client
