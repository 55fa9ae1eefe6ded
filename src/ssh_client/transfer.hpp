#pragma once
// Uploads and downloads of files and folder trees over one SFTP channel, reported to the
// page as "transfer-progress" events.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_handle.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"
#include "ssh_client/connection.hpp"
#include "ssh_client/sftp.hpp"

namespace quorlex::ssh_client {

inline constexpr std::string_view transfer_event = "transfer-progress";

// The payload of "transfer-progress". A key that does not belong to an event is left out.
struct TransferProgress {
  std::string root_name;
  std::optional<std::string> filename;
  std::string status;  // "uploading", "downloading", "finished", "error"
  std::optional<double> progress;
  bool progress_single_precision = false;  // folder steps count in 32-bit floats
  std::string details;
  std::optional<std::string> error;
};
// The keys in ascending order: details, error, filename, progress, root_name, status.
json::Value to_json(const TransferProgress& event);

// Emits the event; a failed emit never stops a transfer.
void emit_progress(platform::AppHandle& app, const TransferProgress& event);

// The last component of a path split on "/": trailing separators and "." components are
// ignored; no component, or ".." as the last, gives the empty text. Made valid UTF-8.
std::string root_name_of(std::string_view path);

// Bytes in MB (2^20) with one decimal, correctly rounded, ties to even: "3.1".
std::string format_megabytes(std::uint64_t bytes);

// The events of a copy come after every 65,536 bytes that reached the destination.
inline constexpr std::uint64_t progress_step_bytes = 65536;

// Whether the local path is a folder, following links; unreadable counts as no folder.
bool local_path_is_dir(std::string_view path);

// One file each way; they send chunk events and the "finished" event, never "error".
Result<void> upload_file(platform::AppHandle& app, const SftpChannel& channel, std::string_view local_path,
                         std::string_view remote_path, std::string_view filename, std::string_view root_name);
Result<void> download_file(platform::AppHandle& app, const SftpChannel& channel, std::string_view remote_path,
                           std::string_view local_path, std::string_view filename, std::string_view root_name,
                           std::uint64_t total);

// Folder trees; the remote root of an upload must not exist yet, a download merges. Small
// files move several at once on more SFTP channels of the client's session.
Result<void> upload_dir(SshClient& client, platform::AppHandle& app, const SftpChannel& channel,
                        std::string_view local_root, std::string_view remote_root, std::string_view root_name);
Result<void> download_dir(SshClient& client, platform::AppHandle& app, const SftpChannel& channel,
                          std::string_view remote_dir, std::string_view local_dir, std::string_view root_name);

// The entry points of the transfer commands: one channel per transfer, one "error" event
// per failure (none when an upload's channel cannot be opened).
Result<void> upload_path(SshClient& client, platform::AppHandle& app, std::string_view local_path,
                         std::string_view remote_path);
Result<void> download_path(SshClient& client, platform::AppHandle& app, std::string_view remote_path,
                           std::string_view local_path);

// The "error" event of a failed transfer: details are `prefix` and the error.
void emit_failure(platform::AppHandle& app, std::string_view root_name, std::string_view prefix,
                  std::string_view error);

}  // namespace quorlex::ssh_client
