#pragma once
// The host's save: written beside the target and moved over it by a command, or rewritten in
// place where that road is closed. It sits above SFTP and exec, the one room that uses both.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "ssh_client/connection.hpp"

namespace quorlex::ssh_client {

// A save's move of its new file over the target, which exits non-zero, with the new file
// removed, where the rename would do harm or the host refuses it: a target with more than
// one link (the other names would keep the old content), a bind-mounted file ("Device or
// resource busy"), another file system.
std::string save_move_line(std::string_view temp, std::string_view target);

// Saves the content so that a failure leaves the old content. The new file is written
// beside the target in its folder and moved over it once the host has taken every byte,
// keeping the target's mode; the move runs after the SFTP channel is shut down. A link is
// followed to the file it names; anything but a regular file is refused (see
// `refuse_special_file`). Where that road is closed (the folder takes no new file, the
// target belongs to another owner or group, has other hard links or is bind-mounted, or the
// content did not fit beside it), the target is rewritten in place: its old bytes (at most
// 64 MiB) are read first, a host whose disk shows too little room refuses before anything
// is cut, and a failed write puts the old bytes back and says so. A target its owner may
// not write is refused by the open in place.
Result<void> write_file(SshClient& client, std::string_view path, std::span<const std::uint8_t> content);

}  // namespace quorlex::ssh_client
