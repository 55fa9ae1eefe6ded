/*
 * Wraps libssh2's SFTP layer for the rest of the client: a channel's lifetime, open file handles,
 * error texts, stat, the read and write loops, folder listing and recursive delete, with whole
 * operations (list, read, create, rename, delete, exists) at the end. An SftpChannel owns the
 * LIBSSH2_SFTP and points back at its SshClient, and each SftpHandle points at the channel it came
 * from, so a handle must be closed before its channel shuts down. Every failure text goes through
 * the channel, and a time-out marks the whole client dead. Each whole operation opens its own
 * channel and shuts it down when it returns.
 */
#include "ssh_client/sftp.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/fs.hpp"
#include "platform/utf8.hpp"
#include "ssh_client/error.hpp"

namespace quorlex::ssh_client {

namespace {

// Indexed by SFTP status code minus one, so codes 1 through 21 have a message and
// sftp_status_message gives "unknown error" for any other.
constexpr std::array<std::string_view, 21> status_messages = {
    "end of file",       "no such file",         "permission denied", "failure",
    "bad message",       "no connection",        "connection lost",   "operation unsupported",
    "invalid handle",    "no such path",         "file already exists", "file is write protected",
    "no media available", "no space on filesystem", "quota exceeded",  "unknown principal",
    "lock conflict",     "directory not empty",  "not a directory",   "invalid filename",
    "link loop",
};

// Starting size of the readdir name buffer; list_dir doubles it each time libssh2 answers
// LIBSSH2_ERROR_BUFFER_TOO_SMALL, so a long name costs a retry, not a failure.
constexpr std::size_t first_name_buffer_bytes = 4096;
// A host whose folder never ends would fill this process's memory; no real folder that
// anyone browses comes near this.
constexpr std::size_t max_listed_entries = 1'000'000;
// rename_path asks for all three together, so that an existing new_path is replaced rather than
// refused.
constexpr unsigned long rename_overwrite_atomic_native =
    LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE;

// The message part of "[Session(n)] message".
std::string without_code(std::string text) {
  // Cuts at the first "] ": "[Session(-7)] Unable to send" gives "Unable to send"; text with no "]
  // " comes back whole.
  auto at = text.find("] ");
  return at == std::string::npos ? text : text.substr(at + 2);
}

}  // namespace

// The length that goes with the pointer in libssh2's _ex calls, so a string_view needs no
// terminating NUL.
unsigned length_of(std::string_view text) { return static_cast<unsigned>(text.size()); }

std::string_view sftp_status_message(unsigned long status) {
  // Status 2 gives "no such file"; 0 and anything above 21 give "unknown error".
  if (status >= 1 && status <= status_messages.size()) return status_messages[status - 1];
  return "unknown error";
}

// Because paths go out with an explicit length, a path holding a 0 byte is refused here, before
// any request, with a text shaped like the session errors.
Result<void> check_remote_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos)
    return fail("[Session(" + std::to_string(LIBSSH2_ERROR_INVAL) + ")] path provided contains a 0 byte");
  return {};
}

// Trailing slashes of the folder are dropped before one is added: ("/home/u//", "a") gives
// "/home/u/a", and ("/", "a") or ("", "a") gives "/a".
std::string join_remote_path(std::string_view directory, std::string_view name) {
  auto end = directory.find_last_not_of('/');
  std::string path(end == std::string_view::npos ? std::string_view{} : directory.substr(0, end + 1));
  path += '/';
  path += name;
  return path;
}

// A client already marked dead fails here before any request. When init fails but the session
// records no error code, a fixed text stands in; otherwise the code is noted on the client before
// its text is returned.
Result<SftpChannel> SftpChannel::open(SshClient& client) {
  TRY(client.check_alive());
  LIBSSH2_SESSION* session = client.session();
  LIBSSH2_SFTP* sftp = open_channel(session, [&] { return libssh2_sftp_init(session); });
  if (!sftp) {
    int code = libssh2_session_last_errno(session);
    if (code == 0) return fail("[Session(-2147483648)] no other error listed");
    client.note_result(code);
    return fail(ssh_error_text(session, code));
  }
  return SftpChannel(client, sftp);
}

// The moved-from channel keeps a null pointer, so its destructor shuts nothing down.
SftpChannel::SftpChannel(SftpChannel&& other) noexcept
    : client_(other.client_), sftp_(std::exchange(other.sftp_, nullptr)) {}

// The channel this object held is shut down before it takes the other's.
SftpChannel& SftpChannel::operator=(SftpChannel&& other) noexcept {
  if (this != &other) {
    shut_down();
    client_ = other.client_;
    sftp_ = std::exchange(other.sftp_, nullptr);
  }
  return *this;
}

SftpChannel::~SftpChannel() { shut_down(); }

// The pointer is cleared first, so a second call (the destructor after a move) does nothing. No
// shutdown is sent on a client marked dead, and the shutdown's result is noted on the client.
void SftpChannel::shut_down() noexcept {
  LIBSSH2_SFTP* sftp = std::exchange(sftp_, nullptr);
  if (!sftp || client_->dead()) return;
  client_->note_result(libssh2_sftp_shutdown(sftp));
}

// A protocol error carries the host's own status: code LIBSSH2_ERROR_SFTP_PROTOCOL with status 3
// gives "[SFTP(3)] permission denied". Code 0 means a call failed with no error recorded.
std::string SftpChannel::text_of(int code) const {
  if (code == LIBSSH2_ERROR_SFTP_PROTOCOL && sftp_) {
    unsigned long status = libssh2_sftp_last_error(sftp_);
    return "[SFTP(" + std::to_string(status) + ")] " + std::string(sftp_status_message(status));
  }
  if (code == 0) return "[Session(-2147483648)] no other error listed";
  return ssh_error_text(session(), code);
}

// A time-out marks the client dead with this text, so every later check_alive on it fails.
std::string SftpChannel::noted(int code, std::string text) const {
  if (is_time_out(code)) client_->mark_dead(text);
  return text;
}

std::string SftpChannel::error_text(int code) const { return noted(code, text_of(code)); }

// For calls that report failure by a null pointer instead of a code, such as opens.
std::string SftpChannel::last_error_text() const { return error_text(libssh2_session_last_errno(session())); }

// Read and write failures keep only the message, without the "[...] " prefix.
std::string SftpChannel::stream_error_text(int code) const { return noted(code, without_code(text_of(code))); }

SftpHandle::SftpHandle(SftpHandle&& other) noexcept
    : channel_(other.channel_), handle_(std::exchange(other.handle_, nullptr)) {}

// The destructor drops any close failure. Callers that must learn of a write the host refused only
// at close (write_beside, write_in_place) call close() themselves.
SftpHandle::~SftpHandle() { (void)close(); }

// The handle is cleared before anything else, so a failed close is never tried again by the
// destructor. On a dead client the handle is dropped without a request.
Result<void> SftpHandle::close() {
  if (!handle_) return {};
  LIBSSH2_SFTP_HANDLE* handle = std::exchange(handle_, nullptr);
  TRY(channel_->client().check_alive());
  int rc = libssh2_sftp_close_handle(handle);
  if (rc != 0) return fail(channel_->error_text(rc));
  return {};
}

// The mode only matters when the flags create the file.
Result<SftpHandle> open_remote_file(const SftpChannel& channel, std::string_view path, unsigned long flags,
                                    long mode) {
  TRY(check_remote_path(path));
  LIBSSH2_SFTP_HANDLE* handle =
      libssh2_sftp_open_ex(channel.sftp(), path.data(), length_of(path), flags, mode, LIBSSH2_SFTP_OPENFILE);
  if (!handle) return fail(channel.last_error_text());
  return SftpHandle(channel, handle);
}

// Follows links, and a missing path is an error here, unlike stat_if_present.
Result<LIBSSH2_SFTP_ATTRIBUTES> stat_remote(const SftpChannel& channel, std::string_view path) {
  TRY(check_remote_path(path));
  LIBSSH2_SFTP_ATTRIBUTES attributes{};
  int rc = libssh2_sftp_stat_ex(channel.sftp(), path.data(), length_of(path), LIBSSH2_SFTP_STAT, &attributes);
  if (rc != 0) return fail(channel.error_text(rc));
  return attributes;
}

// With follow false it uses lstat, so a link is reported as a link; save_target and delete_path
// rely on that.
Result<std::optional<LIBSSH2_SFTP_ATTRIBUTES>> stat_if_present(const SftpChannel& channel, std::string_view path,
                                                               bool follow) {
  TRY(check_remote_path(path));
  LIBSSH2_SFTP_ATTRIBUTES attributes{};
  int rc = libssh2_sftp_stat_ex(channel.sftp(), path.data(), length_of(path),
                                follow ? LIBSSH2_SFTP_STAT : LIBSSH2_SFTP_LSTAT, &attributes);
  return stat_answer(channel, rc, attributes);
}

// Only "no such file" and "no such path" turn into an empty answer; any other failure, such as
// permission denied, stays an error.
Result<std::optional<LIBSSH2_SFTP_ATTRIBUTES>> stat_answer(const SftpChannel& channel, int rc,
                                                           const LIBSSH2_SFTP_ATTRIBUTES& attributes) {
  if (rc == 0) return attributes;
  if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL) {
    unsigned long status = libssh2_sftp_last_error(channel.sftp());
    if (status == LIBSSH2_FX_NO_SUCH_FILE || status == LIBSSH2_FX_NO_SUCH_PATH) return std::nullopt;
  }
  return fail(channel.error_text(rc));
}

namespace {

// Only a type that is known and not regular counts, so a folder, a link or a device is special,
// and attributes without permissions pass.
bool attributes_are_special(const LIBSSH2_SFTP_ATTRIBUTES& attributes) {
  // Without permissions the type is unknown: such a host is taken at its word.
  return (attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && !attributes_are_regular(attributes);
}

}  // namespace

// Follows links, so a link to a regular file passes, and a missing path passes too (create_file
// needs that).
Result<void> refuse_special_file(const SftpChannel& channel, std::string_view path) {
  return refuse_special(path, TRY(stat_if_present(channel, path, true)));
}

Result<void> refuse_special(std::string_view path, const std::optional<LIBSSH2_SFTP_ATTRIBUTES>& found) {
  if (found && attributes_are_special(*found)) return fail(platform::not_regular_file_text(path));
  return {};
}

// Makes one level with sftp_dir_mode.
Result<void> make_remote_dir(const SftpChannel& channel, std::string_view path) {
  TRY(check_remote_path(path));
  int rc = libssh2_sftp_mkdir_ex(channel.sftp(), path.data(), length_of(path), sftp_dir_mode);
  if (rc != 0) return fail(channel.error_text(rc));
  return {};
}

Result<void> unlink_remote(const SftpChannel& channel, std::string_view path) {
  TRY(check_remote_path(path));
  int rc = libssh2_sftp_unlink_ex(channel.sftp(), path.data(), length_of(path));
  if (rc != 0) return fail(channel.error_text(rc));
  return {};
}

namespace {

Result<void> remove_remote_dir(const SftpChannel& channel, std::string_view path) {
  TRY(check_remote_path(path));
  int rc = libssh2_sftp_rmdir_ex(channel.sftp(), path.data(), length_of(path));
  if (rc != 0) return fail(channel.error_text(rc));
  return {};
}

// Gives 0 when no permissions were sent, so the three predicates below are all false for such
// attributes; delete_recursive then descends anyway, while refuse_special lets them through.
unsigned long file_type(const LIBSSH2_SFTP_ATTRIBUTES& attributes) {
  if (!(attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)) return 0;
  return attributes.permissions & LIBSSH2_SFTP_S_IFMT;
}

}  // namespace

bool attributes_are_dir(const LIBSSH2_SFTP_ATTRIBUTES& attributes) {
  return file_type(attributes) == LIBSSH2_SFTP_S_IFDIR;
}
bool attributes_are_regular(const LIBSSH2_SFTP_ATTRIBUTES& attributes) {
  return file_type(attributes) == LIBSSH2_SFTP_S_IFREG;
}
bool attributes_are_link(const LIBSSH2_SFTP_ATTRIBUTES& attributes) {
  return file_type(attributes) == LIBSSH2_SFTP_S_IFLNK;
}
// Gives 0 when the host reports no size.
std::uint64_t attributes_size(const LIBSSH2_SFTP_ATTRIBUTES& attributes) {
  return (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE) ? attributes.filesize : 0;
}

// Each call writes at most sftp_loop_buffer_bytes, and the span moves on by what the host
// acknowledged, so a short answer is simply continued. The callback gets the running total after
// every piece. An empty span sends nothing and succeeds.
Result<void> write_remote(const SftpChannel& channel, SftpHandle& file, std::span<const char> bytes,
                          const std::function<void(std::uint64_t)>& written) {
  std::uint64_t done = 0;
  while (!bytes.empty()) {
    // libssh2 splits the buffer it is given into write requests, copies them all and
    // sends them before it waits for the first answer; it returns what the host has
    // acknowledged so far. A slice at a time keeps that copy to one slice, not the file.
    ssize_t n = libssh2_sftp_write(file.get(), bytes.data(), std::min(bytes.size(), sftp_loop_buffer_bytes));
    TRY(write_answer(channel, n));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    done += static_cast<std::uint64_t>(n);
    if (written) written(done);
  }
  return {};
}

// An answer of 0 bytes counts as failure, because the write loop would otherwise spin with no
// progress.
Result<void> write_answer(const SftpChannel& channel, ssize_t written) {
  if (written < 0) return fail(channel.stream_error_text(static_cast<int>(written)));
  if (written == 0) return fail("failed to write whole buffer");
  return {};
}

// Reads until libssh2 answers 0 (end of file). The sink may end the read early by failing, as
// read_whole in save.cpp does at its size limit. Each piece points into one reused buffer, so a
// sink must copy what it keeps.
Result<void> read_remote(const SftpChannel& channel, SftpHandle& file,
                         const std::function<Result<void>(std::span<const char>)>& sink,
                         std::size_t buffer_bytes) {
  std::vector<char> buffer(buffer_bytes);
  for (;;) {
    ssize_t n = libssh2_sftp_read(file.get(), buffer.data(), buffer.size());
    if (n < 0) return fail(channel.stream_error_text(static_cast<int>(n)));
    if (n == 0) return {};
    TRY(sink(std::span<const char>(buffer.data(), static_cast<std::size_t>(n))));
  }
}

// All raw entries are read while the folder handle is open, and the handle closes at the end of
// the inner block before any sorting. Each entry keeps both its name as UTF-8 for display and its
// raw bytes for later requests; the result is sorted by platform::file_entry_order.
Result<std::vector<RemoteEntry>> list_dir(const SftpChannel& channel, std::string_view directory) {
  TRY(check_remote_path(directory));
  struct Raw {
    std::string name;
    LIBSSH2_SFTP_ATTRIBUTES attributes;
  };
  std::vector<Raw> raw;
  {
    LIBSSH2_SFTP_HANDLE* opened = libssh2_sftp_open_ex(channel.sftp(), directory.data(), length_of(directory),
                                                       LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENDIR);
    if (!opened) return fail(channel.last_error_text());
    SftpHandle handle(channel, opened);
    std::string name(first_name_buffer_bytes, '\0');
    for (;;) {
      LIBSSH2_SFTP_ATTRIBUTES attributes{};
      int n = libssh2_sftp_readdir_ex(handle.get(), name.data(), name.size(), nullptr, 0, &attributes);
      if (n == LIBSSH2_ERROR_BUFFER_TOO_SMALL) {
        name.resize(name.size() * 2);
        continue;
      }
      if (n < 0) return fail(channel.error_text(n));
      if (n == 0) break;
      // "." and ".." are dropped only later, so they count toward this cap.
      if (raw.size() == max_listed_entries)
        return fail("Folder listing stopped: more than " + std::to_string(max_listed_entries) + " entries in " +
                    platform::to_valid_utf8(directory));
      // n is the name's length; the buffer is reused, so the name is copied out.
      raw.push_back({name.substr(0, static_cast<std::size_t>(n)), attributes});
    }
  }

  std::vector<RemoteEntry> entries;
  entries.reserve(raw.size());
  for (auto& item : raw) {
    if (item.name == "." || item.name == "..") continue;
    RemoteEntry entry;
    entry.entry.name = platform::to_valid_utf8(item.name);
    entry.entry.path = join_remote_path(directory, entry.entry.name);
    entry.entry.is_dir = attributes_are_dir(item.attributes);
    entry.entry.size = attributes_size(item.attributes);
    entry.path_bytes = join_remote_path(directory, item.name);
    entry.name_bytes = std::move(item.name);
    entry.attributes = item.attributes;
    entries.push_back(std::move(entry));
  }
  std::vector<platform::FileEntry> shown;
  shown.reserve(entries.size());
  for (const auto& e : entries) shown.push_back(e.entry);
  std::vector<RemoteEntry> sorted;
  sorted.reserve(entries.size());
  // The order is given as indexes into shown, which lines up one to one with entries.
  for (std::size_t i : platform::file_entry_order(shown)) sorted.push_back(std::move(entries[i]));
  return sorted;
}

// Depth first: each folder's entries go before the folder, and the listed hook runs once per
// folder right after it is listed. The first failure stops everything, and what was already
// removed stays removed.
Result<void> delete_recursive(const SftpChannel& channel, std::string_view directory, const ListedHook& listed) {
  auto entries = TRY(list_dir(channel, directory));
  if (listed) listed(directory);
  for (const auto& e : entries) {
    // The name bytes, not the shown name: a name that is no UTF-8 still names its file.
    if (e.entry.is_dir) {
      // Another user who may write in this folder may have swapped the subfolder for a
      // link since the listing: what stands there now decides.
      auto now = TRY(stat_if_present(channel, e.path_bytes, false));
      // Gone since the listing: nothing is left to remove.
      if (!now) continue;
      if (!(now->flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) || attributes_are_dir(*now)) {
        TRY(delete_recursive(channel, e.path_bytes, listed));
        continue;
      }
    }
    if (auto removed = unlink_remote(channel, e.path_bytes); !removed)
      return fail("Failed to delete " + platform::to_valid_utf8(e.path_bytes) + ": " + removed.error());
  }
  // Fails if a new entry appeared in the folder while it was being emptied.
  if (auto removed = remove_remote_dir(channel, directory); !removed) return fail("rmdir failed: " + removed.error());
  return {};
}

Result<std::vector<platform::FileEntry>> list_files(SshClient& client, std::string_view directory) {
  auto channel = TRY(SftpChannel::open(client));
  auto entries = TRY(list_dir(channel, directory));
  std::vector<platform::FileEntry> shown;
  shown.reserve(entries.size());
  for (auto& e : entries) shown.push_back(std::move(e.entry));
  return shown;
}

// The whole file is read into memory with no size cap, unlike read_whole in save.cpp; a special
// file is refused before it is opened.
Result<json::Bytes> read_file(SshClient& client, std::string_view path) {
  auto channel = TRY(SftpChannel::open(client));
  TRY(refuse_special_file(channel, path));
  auto file = TRY(open_remote_file(channel, path, sftp_open_read));
  json::Bytes content;
  TRY(read_remote(channel, file, [&](std::span<const char> piece) -> Result<void> {
    content.insert(content.end(), piece.begin(), piece.end());
    return {};
  }));
  return content;
}

// An existing folder or device is refused before the open, and the close result is returned so a
// failure the host reports only at close reaches the caller.
Result<void> create_file(SshClient& client, std::string_view path) {
  auto channel = TRY(SftpChannel::open(client));
  TRY(refuse_special_file(channel, path));
  auto file = TRY(open_remote_file(channel, path, sftp_open_create_new));
  return file.close();
}

Result<void> create_dir(SshClient& client, std::string_view path) {
  auto channel = TRY(SftpChannel::open(client));
  return make_remote_dir(channel, path);
}

Result<void> rename_path(SshClient& client, std::string_view old_path, std::string_view new_path) {
  auto channel = TRY(SftpChannel::open(client));
  TRY(check_remote_path(old_path));
  TRY(check_remote_path(new_path));
  int rc = libssh2_sftp_rename_ex(channel.sftp(), old_path.data(), length_of(old_path), new_path.data(),
                                  length_of(new_path), rename_overwrite_atomic_native);
  if (rc != 0) return fail(channel.error_text(rc));
  return {};
}

// A folder path must first pass platform::check_folder_delete_path. A failed channel open gets the
// "SFTP error: " prefix.
Result<void> delete_path(SshClient& client, std::string_view path, bool is_dir) {
  if (is_dir) TRY(platform::check_folder_delete_path(path));
  auto channel = SftpChannel::open(client);
  if (!channel) return fail("SFTP error: " + channel.error());
  std::string_view named = path;
  if (is_dir) {
    // A link named as the folder goes itself, as a local delete has it; what it names stays.
    // The name is looked at without its trailing slashes, which would lead through a link.
    named = platform::without_trailing_slashes(path);
    auto found = stat_if_present(*channel, named, false);
    // A failed lstat, a missing path or anything but a link goes to delete_recursive with the path
    // as given, where a missing path then fails at the listing; only a link reaches the unlink
    // below, which removes the link itself.
    if (!found || !*found || !attributes_are_link(**found)) return delete_recursive(*channel, path);
  }
  if (auto removed = unlink_remote(*channel, named); !removed) return fail("Unlink failed: " + removed.error());
  return {};
}

// Follows links, so a dangling link reads as absent, and any failure, a lost connection included,
// gives false.
bool path_exists(SshClient& client, std::string_view path) {
  auto channel = SftpChannel::open(client);
  return channel && stat_remote(*channel, path).has_value();
}

}  // namespace quorlex::ssh_client
