#pragma once
// Remote file operations over the SFTP service of the exec connection. Every operation on
// an `SshClient` opens its own SFTP channel and shuts it down before it returns, after
// closing the file or directory handles it opened.
#include <libssh2.h>
#include <libssh2_sftp.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_entry.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"
#include "ssh_client/connection.hpp"

namespace quorlex::ssh_client {

// One SFTP channel on the exec connection's session, shut down when destroyed (on a dead
// connection left to the session instead, see `SshClient::mark_dead`).
class SftpChannel {
 public:
  // On failure: the SSH error text; on a dead connection at once, with its time-out's text.
  static Result<SftpChannel> open(SshClient& client);

  SftpChannel(SftpChannel&& other) noexcept;
  SftpChannel& operator=(SftpChannel&& other) noexcept;
  SftpChannel(const SftpChannel&) = delete;
  SftpChannel& operator=(const SftpChannel&) = delete;
  ~SftpChannel();

  LIBSSH2_SESSION* session() const { return client_->session(); }
  LIBSSH2_SFTP* sftp() const { return sftp_; }
  SshClient& client() const { return *client_; }

  // "[SFTP(n)] <status message>" when the host answered with a status, else the SSH
  // error text; `code` is what the failed libssh2 call returned (or its session's last
  // error number for calls that return a pointer). A time-out marks the connection dead
  // with the text given.
  std::string error_text(int code) const;
  std::string last_error_text() const;
  // The same failure inside a read or write loop: the message without the code.
  std::string stream_error_text(int code) const;

 private:
  SftpChannel(SshClient& client, LIBSSH2_SFTP* sftp) : client_(&client), sftp_(sftp) {}
  std::string text_of(int code) const;
  std::string noted(int code, std::string text) const;
  void shut_down() noexcept;
  SshClient* client_ = nullptr;
  LIBSSH2_SFTP* sftp_ = nullptr;
};

// An open remote file or directory, closed when destroyed: the result is not looked at,
// but a time-out marks the connection dead. A dead connection's handle is dropped.
class SftpHandle {
 public:
  SftpHandle(const SftpChannel& channel, LIBSSH2_SFTP_HANDLE* handle) : channel_(&channel), handle_(handle) {}
  SftpHandle(SftpHandle&& other) noexcept;
  SftpHandle& operator=(SftpHandle&& other) = delete;
  SftpHandle(const SftpHandle&) = delete;
  SftpHandle& operator=(const SftpHandle&) = delete;
  ~SftpHandle();

  LIBSSH2_SFTP_HANDLE* get() const { return handle_; }
  // Closes now; the host's answer to the close is the result (its SFTP error text). On a
  // dead connection the handle is dropped and the result is the time-out's text.
  Result<void> close();

 private:
  const SftpChannel* channel_;
  LIBSSH2_SFTP_HANDLE* handle_;
};

// The words of an SFTP status (1 "end of file" … 21 "link loop", else "unknown error").
std::string_view sftp_status_message(unsigned long status);

// A path holding a NUL would reach the host cut short, naming another file: it is
// refused before any request with "[Session(-34)] path provided contains a 0 byte".
Result<void> check_remote_path(std::string_view path);

// The length of a path or name as libssh2's calls take it.
unsigned length_of(std::string_view text);

// The directory with its trailing "/" removed, then "/" and the name.
std::string join_remote_path(std::string_view directory, std::string_view name);

inline constexpr unsigned long sftp_open_read = LIBSSH2_FXF_READ;
inline constexpr unsigned long sftp_open_replace = LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC;
inline constexpr unsigned long sftp_open_create_new = LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL;
inline constexpr long sftp_file_mode = 0644;
inline constexpr long sftp_dir_mode = 0755;

// Opens a remote file; failures carry the SFTP error text. `mode` applies to a file the
// open creates.
Result<SftpHandle> open_remote_file(const SftpChannel& channel, std::string_view path, unsigned long flags,
                                    long mode = sftp_file_mode);

// Stat of a path, following links; failures carry the SFTP error text.
Result<LIBSSH2_SFTP_ATTRIBUTES> stat_remote(const SftpChannel& channel, std::string_view path);

// The attributes of a path (following links, or of a link itself with `follow` false), or
// nothing when the host says that there is no such file.
Result<std::optional<LIBSSH2_SFTP_ATTRIBUTES>> stat_if_present(const SftpChannel& channel, std::string_view path,
                                                               bool follow);

// What a stat (or lstat) call's result `rc` and its attributes mean, as `stat_if_present` gives it.
Result<std::optional<LIBSSH2_SFTP_ATTRIBUTES>> stat_answer(const SftpChannel& channel, int rc,
                                                           const LIBSSH2_SFTP_ATTRIBUTES& attributes);

// Refuses, with "Not a regular file: <path>", a path that exists and is something else
// once links are followed: opening a FIFO holds the host's SFTP server, and every tool on
// the session with it, and a device such as /dev/zero never ends. A missing path passes.
Result<void> refuse_special_file(const SftpChannel& channel, std::string_view path);

// The same refusal of what a stat following links found.
Result<void> refuse_special(std::string_view path, const std::optional<LIBSSH2_SFTP_ATTRIBUTES>& found);

// SFTP mkdir with mode 0755; failures carry the SFTP error text.
Result<void> make_remote_dir(const SftpChannel& channel, std::string_view path);

// SFTP unlink of a file; failures carry the SFTP error text.
Result<void> unlink_remote(const SftpChannel& channel, std::string_view path);

// Attribute helpers: the file type when the host sent permissions.
bool attributes_are_dir(const LIBSSH2_SFTP_ATTRIBUTES& attributes);
bool attributes_are_regular(const LIBSSH2_SFTP_ATTRIBUTES& attributes);
bool attributes_are_link(const LIBSSH2_SFTP_ATTRIBUTES& attributes);
std::uint64_t attributes_size(const LIBSSH2_SFTP_ATTRIBUTES& attributes);

// How much the data loops ask of the SFTP layer at once.
inline constexpr std::size_t sftp_loop_buffer_bytes = 2 * 1024 * 1024;

// Writes all bytes to an open remote file in slices of the loop buffer's size, keeping
// many requests in flight; `written` hears the running total each time the host has
// acknowledged more. A failure is the message alone, or "failed to write whole buffer"
// when a write makes no progress.
Result<void> write_remote(const SftpChannel& channel, SftpHandle& file, std::span<const char> bytes,
                          const std::function<void(std::uint64_t)>& written = {});

// What one libssh2_sftp_write call's result means inside `write_remote`'s loop.
Result<void> write_answer(const SftpChannel& channel, ssize_t written);

// Reads an open remote file to its end with reads far ahead of the data handed on, and
// hands each piece to `sink`. A read failure is the message alone; a sink failure is
// returned unchanged. libssh2 asks ahead for as much as the buffer holds, so a file whose
// size is known gets a buffer near that size: a small file costs a few requests.
Result<void> read_remote(const SftpChannel& channel, SftpHandle& file,
                         const std::function<Result<void>(std::span<const char>)>& sink,
                         std::size_t buffer_bytes = sftp_loop_buffer_bytes);

// One entry of a remote directory as the host sent it.
struct RemoteEntry {
  platform::FileEntry entry;  // the name made valid UTF-8, for the page
  std::string name_bytes;     // the name exactly as the host sent it
  std::string path_bytes;     // the listed directory, "/" and name_bytes: names the entry on the host
  LIBSSH2_SFTP_ATTRIBUTES attributes{};
};

// The entries of a directory on an open channel, without "." and "..", sorted like
// every listing; a failure is the SFTP error text. A folder of more than a million
// entries (a host that never ends its listing) fails with "Folder listing stopped: more
// than 1000000 entries in <directory>".
Result<std::vector<RemoteEntry>> list_dir(const SftpChannel& channel, std::string_view directory);

// Called once a folder of a tree delete has been listed, before any of its entries goes;
// tests change the tree at that moment.
using ListedHook = std::function<void(std::string_view directory)>;

// Deletes a directory tree on an open channel, each directory's entries before itself. It
// never enters a link: each subfolder is looked at again (lstat) just before it is listed,
// and one that has become a link meanwhile is removed as a link, one that is no folder any
// more as what it now is.
Result<void> delete_recursive(const SftpChannel& channel, std::string_view directory, const ListedHook& listed = {});

// The operations the remote file commands call.
Result<std::vector<platform::FileEntry>> list_files(SshClient& client, std::string_view directory);
// The whole content of a regular file.
Result<json::Bytes> read_file(SshClient& client, std::string_view path);
// Creates an empty file; an existing path fails with the host's answer and keeps its
// content, and one that is no regular file with "Not a regular file: <path>".
Result<void> create_file(SshClient& client, std::string_view path);
Result<void> create_dir(SshClient& client, std::string_view path);
Result<void> rename_path(SshClient& client, std::string_view old_path, std::string_view new_path);
// Deletes a file, or with `is_dir` a directory tree; a link named as the directory is
// removed itself and the folder it names stays.
Result<void> delete_path(SshClient& client, std::string_view path, bool is_dir);
// True when a stat of the path (following links) succeeds; never an error.
bool path_exists(SshClient& client, std::string_view path);

}  // namespace quorlex::ssh_client
