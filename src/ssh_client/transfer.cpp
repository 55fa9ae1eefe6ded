#include "ssh_client/transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "platform/fs.hpp"
#include "platform/utf8.hpp"
#include "ssh_client/error.hpp"
#include "ssh_client/exec.hpp"

namespace quorlex::ssh_client {

namespace {

// Opens a local file to upload: a regular file only, without waiting on a FIFO.
Result<platform::unique_fd> open_local_source(const std::string& path) {
  return platform::open_regular_file(path, O_RDONLY);
}

// Creates or truncates the local destination. The open does not wait: a FIFO without a
// reader is refused at once instead of holding the session's slot for ever.
Result<platform::unique_fd> open_local_destination(const std::string& path) {
  TRY(platform::check_local_path(path));
  platform::unique_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666));
  if (fd.get() < 0) return fail(platform::os_error_text(errno));
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Reads until the buffer is full or the file ends.
Result<std::size_t> fill(int fd, std::vector<char>& buffer, bool& at_end) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(platform::os_error_text(errno));
    }
    if (n == 0) {
      at_end = true;
      break;
    }
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

// One byte beyond the size lets the end show without a second round of requests.
std::size_t download_buffer_bytes(std::uint64_t total) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(total + 1, progress_step_bytes, sftp_loop_buffer_bytes));
}

// The chunk events of one file: one each time another 65,536 bytes have reached the
// destination, and one for a last, shorter piece.
class ChunkEvents {
 public:
  ChunkEvents(platform::AppHandle& app, std::string_view root_name, std::string_view filename, std::string_view status,
              std::string_view verb, std::uint64_t total)
      : app_(app), root_name_(root_name), filename_(filename), status_(status), verb_(verb), total_(total) {}

  void reached(std::uint64_t done) {
    while (next_ <= done) {
      emit(next_);
      next_ += progress_step_bytes;
    }
  }
  void last_piece(std::uint64_t done) {
    if (done > reported_) emit(done);
  }

 private:
  void emit(std::uint64_t done) {
    reported_ = done;
    TransferProgress event;
    event.root_name = std::string(root_name_);
    event.filename = std::string(filename_);
    event.status = std::string(status_);
    event.progress = total_ == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
    event.details = std::string(verb_) + std::string(filename_) + " (" + format_megabytes(done) + "MB/" +
                    format_megabytes(total_) + "MB)";
    emit_progress(app_, event);
  }

  platform::AppHandle& app_;
  std::string_view root_name_, filename_, status_, verb_;
  std::uint64_t total_;
  std::uint64_t reported_ = 0;
  std::uint64_t next_ = progress_step_bytes;
};

void emit_finished(platform::AppHandle& app, std::string_view root_name, std::optional<std::string> filename,
                   std::string details) {
  TransferProgress event;
  event.root_name = std::string(root_name);
  event.filename = std::move(filename);
  event.status = "finished";
  event.progress = 1.0;
  event.details = std::move(details);
  emit_progress(app, event);
}

enum class LocalKind { dir, file, skipped };

// What an entry of the local walk becomes on the host: a folder (a link to one too, not
// descended into), a file, or nothing for FIFOs, sockets and devices. A path that cannot
// be stat-ed counts as a file, whose open then fails with the reason.
LocalKind classify(const platform::WalkEntry& entry) {
  if (entry.is_dir) return LocalKind::dir;
  struct stat info {};
  if (::stat(entry.path.c_str(), &info) != 0) return LocalKind::file;
  if (S_ISDIR(info.st_mode)) return LocalKind::dir;
  if (S_ISREG(info.st_mode)) return LocalKind::file;
  return LocalKind::skipped;
}

// A name the host sent, checked before it becomes part of a local path.
Result<void> check_host_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return fail("Unsafe name from the host: " + platform::to_valid_utf8(name));
  return {};
}

std::string join_local(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool has_special_type(const LIBSSH2_SFTP_ATTRIBUTES& attributes) {
  return (attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && !attributes_are_regular(attributes) &&
         !attributes_are_dir(attributes) && !attributes_are_link(attributes);
}

// Small files of a tree move several at once, each on an SFTP channel of its own, so that
// the host's answers to their stats, opens, data and closes are awaited together instead
// of one after the other. Their events still come file by file, in the tree's order, each
// once every file before it has ended; a failure ends the tree at its own file.
constexpr std::size_t lane_count = 6;
constexpr std::uint64_t lane_file_bytes = 256 * 1024;

enum class Step { waiting, progressed, ended };

// The remote part of one file's copy, one non-blocking libssh2 call at a time.
class LaneJob {
 public:
  virtual ~LaneJob() = default;
  // One attempt at the next call on `channel`.
  virtual Step advance() = 0;
  // The session's time limit passed while the job waited for the host.
  virtual void time_out() = 0;
  // The events and local part of the file, in order; its failure ends the tree.
  virtual Result<void> finish() = 0;
  // Undoes what the job did on the host after a failure of a file before it.
  virtual void abandon() {}
  const SftpChannel* channel = nullptr;
};

class Lanes {
 public:
  // With `wanted` false every file runs alone.
  Lanes(SshClient& client, const SftpChannel& main, bool wanted) : client_(client), wanted_(wanted) {
    free_.push_back(&main);
  }

  bool enabled() const { return wanted_; }

  // Starts the job on a free lane, first ending jobs in order until one is free. The first
  // job opens up to `lane_count - 1` more channels; one that cannot be opened leaves the
  // lanes there are.
  Result<void> start(std::unique_ptr<LaneJob> job) {
    for (; !opened_ && own_.size() + 1 < lane_count;) {
      auto opened = SftpChannel::open(client_);
      if (!opened) break;
      own_.push_back(std::move(*opened));
      free_.push_back(&own_.back());
    }
    opened_ = true;
    while (free_.empty()) TRY(round());
    job->channel = free_.back();
    free_.pop_back();
    jobs_.push_back({std::move(job), false});
    return {};
  }

  // Ends every started job in order.
  Result<void> drain() {
    while (!jobs_.empty()) TRY(round());
    return {};
  }

 private:
  struct Running {
    std::unique_ptr<LaneJob> job;
    bool ended;
  };

  // Advances every job once (and waits for the host when none could), then finishes the
  // jobs at the front that have ended.
  Result<void> round() {
    advance_all();
    while (!jobs_.empty() && jobs_.front().ended) {
      Running front = std::move(jobs_.front());
      jobs_.pop_front();
      free_.push_back(front.job->channel);
      if (auto finished = front.job->finish(); !finished) {
        while (!jobs_.empty() && !std::all_of(jobs_.begin(), jobs_.end(), [](auto& r) { return r.ended; }))
          advance_all();
        for (auto& r : jobs_) r.job->abandon();
        jobs_.clear();
        return finished;
      }
    }
    return {};
  }

  void advance_all() {
    LIBSSH2_SESSION* session = client_.session();
    NonBlockingSession non_blocking(session);
    bool progressed = false;
    for (auto& r : jobs_) {
      if (r.ended) continue;
      for (;;) {
        Step step = r.job->advance();
        if (step == Step::ended) r.ended = true;
        if (step != Step::waiting) {
          progressed = true;
          break;
        }
        // A packet that went out only in part must be finished by the same call before
        // any other call may send.
        if (!(libssh2_session_block_directions(session) & LIBSSH2_SESSION_BLOCK_OUTBOUND)) break;
        if (!wait_for_socket(session, client_.socket_fd())) return time_out_all();
      }
    }
    if (progressed) return;
    // An answer that another lane's call already read waits in the session, not the socket.
    for (auto& r : jobs_)
      if (!r.ended && libssh2_poll_channel_read(libssh2_sftp_get_channel(r.job->channel->sftp()), 0)) return;
    if (wait_for_socket(session, client_.socket_fd())) return;
    time_out_all();
  }

  // The host stayed silent for the session's whole time limit: the connection is dead, and
  // no lane waits for it again.
  void time_out_all() {
    for (auto& r : jobs_) {
      if (r.ended) continue;
      r.job->time_out();
      r.ended = true;
    }
    client_.note_result(LIBSSH2_ERROR_TIMEOUT);
  }

  SshClient& client_;
  bool wanted_;
  bool opened_ = false;
  std::deque<SftpChannel> own_;
  std::vector<const SftpChannel*> free_;
  std::deque<Running> jobs_;
};

// One small file of an upload: the local bytes are read at its start; on the host the
// checks, the open, the writes and the close run as `upload_file` runs them.
class UploadJob final : public LaneJob {
 public:
  UploadJob(platform::AppHandle& app, std::string root_name, std::string remote, std::string name,
            TransferProgress step)
      : app_(app), root_name_(std::move(root_name)), remote_(std::move(remote)), name_(std::move(name)),
        step_(std::move(step)) {}

  // Reads the local file; false when it is too large for a lane.
  bool load(const std::string& local_path) {
    auto source = open_local_source(local_path);
    if (!source) {
      error_ = source.error();
      state_ = State::done;
      return true;
    }
    struct stat info {};
    total_ = ::fstat(source->get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (total_ > lane_file_bytes) return false;
    std::vector<char> buffer(lane_file_bytes + 1);
    bool at_end = false;
    auto filled = fill(source->get(), buffer, at_end);
    if (!filled) {
      // The sequential copy meets a read failure after the remote open.
      local_error_ = filled.error();
      return true;
    }
    if (!at_end) return false;
    content_.assign(buffer.data(), *filled);
    return true;
  }

  Step advance() override {
    switch (state_) {
      case State::check: {
        if (auto checked = check_remote_path(remote_); !checked) return end(checked.error());
        LIBSSH2_SFTP_ATTRIBUTES attributes{};
        int rc = libssh2_sftp_stat_ex(channel->sftp(), remote_.data(), static_cast<unsigned>(remote_.size()),
                                      LIBSSH2_SFTP_STAT, &attributes);
        if (rc == LIBSSH2_ERROR_EAGAIN) return Step::waiting;
        auto found = stat_answer(*channel, rc, attributes);
        if (!found) return end(found.error());
        if (auto refused = refuse_special(remote_, *found); !refused) return end(refused.error());
        state_ = State::open;
        return Step::progressed;
      }
      case State::open: {
        handle_ = libssh2_sftp_open_ex(channel->sftp(), remote_.data(), static_cast<unsigned>(remote_.size()),
                                       sftp_open_replace, sftp_file_mode, LIBSSH2_SFTP_OPENFILE);
        if (!handle_) {
          if (libssh2_session_last_errno(channel->session()) == LIBSSH2_ERROR_EAGAIN) return Step::waiting;
          return end(channel->last_error_text());
        }
        created_ = true;
        if (local_error_) return discard(*local_error_);
        state_ = content_.empty() ? State::close : State::write;
        return Step::progressed;
      }
      case State::write: {
        std::size_t left = content_.size() - static_cast<std::size_t>(acked_);
        ssize_t n = libssh2_sftp_write(handle_, content_.data() + acked_, std::min(left, sftp_loop_buffer_bytes));
        if (n == LIBSSH2_ERROR_EAGAIN) return Step::waiting;
        if (auto answer = write_answer(*channel, n); !answer) return discard(answer.error());
        acked_ += static_cast<std::uint64_t>(n);
        if (acked_ == content_.size()) state_ = State::close;
        return Step::progressed;
      }
      case State::close:
      case State::discard: {
        int rc = libssh2_sftp_close_handle(handle_);
        if (rc == LIBSSH2_ERROR_EAGAIN) return Step::waiting;
        handle_ = nullptr;
        // The host may report a failed write (a full disk) only at the close.
        if (state_ == State::close && rc != 0) return end(channel->error_text(rc));
        return end(std::nullopt);
      }
      case State::done:
        return Step::ended;
    }
    return Step::ended;
  }

  void time_out() override {
    if (!error_) error_ = channel->error_text(LIBSSH2_ERROR_TIMEOUT);
    state_ = State::done;
  }

  Result<void> finish() override {
    emit_progress(app_, step_);
    ChunkEvents events(app_, root_name_, name_, "uploading", "Uploading ", total_);
    events.reached(acked_);
    if (error_) return fail(*error_);
    events.last_piece(acked_);
    emit_finished(app_, root_name_, name_, "Uploaded " + name_);
    return {};
  }

  // The file is new in the tree that the upload created: without it the host holds what
  // the sequential copy would have left.
  void abandon() override {
    if (created_) (void)unlink_remote(*channel, remote_);
  }

 private:
  enum class State { check, open, write, close, discard, done };

  Step end(std::optional<std::string> error) {
    if (error && !error_) error_ = std::move(error);
    state_ = State::done;
    return Step::ended;
  }
  Step discard(std::string error) {
    error_ = std::move(error);
    state_ = State::discard;
    return Step::progressed;
  }

  platform::AppHandle& app_;
  std::string root_name_, remote_, name_;
  TransferProgress step_;
  State state_ = State::check;
  std::string content_;
  std::uint64_t total_ = 0;
  std::uint64_t acked_ = 0;
  std::optional<std::string> error_, local_error_;
  LIBSSH2_SFTP_HANDLE* handle_ = nullptr;
  bool created_ = false;
};

}  // namespace

json::Value to_json(const TransferProgress& event) {
  json::Value value = json::Value(json::Object{});
  value.set("details", event.details);
  if (event.error) value.set("error", *event.error);
  if (event.filename) value.set("filename", *event.filename);
  if (event.progress) {
    value.set("progress", event.progress_single_precision ? json::Value::from_float(static_cast<float>(*event.progress))
                                                          : json::Value(*event.progress));
  }
  value.set("root_name", event.root_name);
  value.set("status", event.status);
  return value;
}

void emit_progress(platform::AppHandle& app, const TransferProgress& event) {
  (void)app.emit(transfer_event, to_json(event));
}

void emit_failure(platform::AppHandle& app, std::string_view root_name, std::string_view prefix,
                  std::string_view error) {
  TransferProgress event;
  event.root_name = std::string(root_name);
  event.filename = std::string(root_name);
  event.status = "error";
  event.details = std::string(prefix) + std::string(error);
  event.error = std::string(error);
  emit_progress(app, event);
}

std::string root_name_of(std::string_view path) {
  std::string_view last;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view component = path.substr(at, slash - at);
    if (!component.empty() && component != ".") last = component;
    at = slash + 1;
  }
  if (last == "..") return {};
  return platform::to_valid_utf8(last);
}

std::string format_megabytes(std::uint64_t bytes) {
  char text[64];
  // printf rounds the double's exact value correctly, an exact tie to the even digit.
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

bool local_path_is_dir(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return false;
  struct stat info {};
  return ::stat(std::string(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<void> upload_file(platform::AppHandle& app, const SftpChannel& channel, std::string_view local_path,
                         std::string_view remote_path, std::string_view filename, std::string_view root_name) {
  auto source = TRY(open_local_source(std::string(local_path)));
  struct stat info {};
  std::uint64_t total = ::fstat(source.get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  TRY(refuse_special_file(channel, remote_path));
  auto file = TRY(open_remote_file(channel, remote_path, sftp_open_replace));

  ChunkEvents events(app, root_name, filename, "uploading", "Uploading ", total);
  std::vector<char> buffer(sftp_loop_buffer_bytes);
  std::uint64_t done = 0;
  for (bool at_end = false; !at_end;) {
    std::size_t filled = TRY(fill(source.get(), buffer, at_end));
    if (filled == 0) break;
    std::uint64_t base = done;
    TRY(write_remote(channel, file, std::span<const char>(buffer.data(), filled),
                     [&](std::uint64_t written) { events.reached(base + written); }));
    done += filled;
  }
  events.last_piece(done);
  // The host may report a failed write (a full disk) only at the close.
  TRY(file.close());
  emit_finished(app, root_name, std::string(filename), "Uploaded " + std::string(filename));
  return {};
}

namespace {

// The local part of a download: the bytes already read from the host (`read_failure`
// when the read stopped on an error), then the rest of `file` when it is still open,
// written to the local destination with their chunk events.
Result<void> store_download(platform::AppHandle& app, const SftpChannel& channel, SftpHandle* file,
                            std::string_view received, const std::optional<std::string>& read_failure,
                            std::string_view local_path, std::string_view filename, std::string_view root_name,
                            std::uint64_t total) {
  auto destination = TRY(open_local_destination(std::string(local_path)));
  ChunkEvents events(app, root_name, filename, "downloading", "Downloading ", total);
  std::uint64_t done = 0;
  auto sink = [&](std::span<const char> piece) -> Result<void> {
    TRY(platform::write_all(destination.get(), std::string_view(piece.data(), piece.size())));
    done += piece.size();
    events.reached(done);
    return {};
  };
  for (std::size_t at = 0; at < received.size(); at += progress_step_bytes)
    TRY(sink(std::span<const char>(received.data() + at, std::min<std::size_t>(progress_step_bytes, received.size() - at))));
  if (read_failure) return fail(*read_failure);
  if (file) TRY(read_remote(channel, *file, sink, download_buffer_bytes(total)));
  events.last_piece(done);
  if (destination.reset() != 0) return fail(platform::os_error_text(errno));
  emit_finished(app, root_name, std::string(filename), "Downloaded " + std::string(filename));
  return {};
}

// One small file of a download: the host's part (open, reads, close) runs on a lane, the
// local file is written when the files before it have ended, as `download_file` does.
class DownloadJob final : public LaneJob {
 public:
  DownloadJob(platform::AppHandle& app, std::string remote, std::string local, std::string name,
              std::string root_name, std::uint64_t total)
      : app_(app), remote_(std::move(remote)), local_(std::move(local)), name_(std::move(name)),
        root_name_(std::move(root_name)), total_(total), buffer_(download_buffer_bytes(total)) {}

  Step advance() override {
    switch (state_) {
      case State::open: {
        if (auto checked = check_remote_path(remote_); !checked) return end(checked.error());
        handle_ = libssh2_sftp_open_ex(channel->sftp(), remote_.data(), static_cast<unsigned>(remote_.size()),
                                       sftp_open_read, 0, LIBSSH2_SFTP_OPENFILE);
        if (!handle_) {
          if (libssh2_session_last_errno(channel->session()) == LIBSSH2_ERROR_EAGAIN) return Step::waiting;
          return end(channel->last_error_text());
        }
        state_ = State::read;
        return Step::progressed;
      }
      case State::read: {
        ssize_t n = libssh2_sftp_read(handle_, buffer_.data(), buffer_.size());
        if (n == LIBSSH2_ERROR_EAGAIN) return Step::waiting;
        if (n < 0) read_failure_ = channel->stream_error_text(static_cast<int>(n));
        if (n <= 0) {
          state_ = State::close;
          return Step::progressed;
        }
        received_.append(buffer_.data(), static_cast<std::size_t>(n));
        // A file that grew past a lane's share goes on from the open handle in its turn.
        if (received_.size() > lane_file_bytes) return end(std::nullopt);
        return Step::progressed;
      }
      case State::close: {
        if (libssh2_sftp_close_handle(handle_) == LIBSSH2_ERROR_EAGAIN) return Step::waiting;
        handle_ = nullptr;
        return end(std::nullopt);
      }
      case State::done:
        return Step::ended;
    }
    return Step::ended;
  }

  void time_out() override {
    if (!handle_) open_failure_ = channel->error_text(LIBSSH2_ERROR_TIMEOUT);
    else if (!read_failure_) read_failure_ = channel->stream_error_text(LIBSSH2_ERROR_TIMEOUT);
    // The handle is dropped: a session that fell silent is not asked to close it, and frees
    // it with itself.
    handle_ = nullptr;
    state_ = State::done;
  }

  Result<void> finish() override {
    if (open_failure_) return fail(*open_failure_);
    std::optional<SftpHandle> rest;
    if (handle_) rest.emplace(*channel, std::exchange(handle_, nullptr));
    return store_download(app_, *channel, rest ? &*rest : nullptr, received_, read_failure_, local_, name_,
                          root_name_, total_);
  }

 private:
  enum class State { open, read, close, done };

  Step end(std::optional<std::string> open_failure) {
    open_failure_ = std::move(open_failure);
    state_ = State::done;
    return Step::ended;
  }

  platform::AppHandle& app_;
  std::string remote_, local_, name_, root_name_;
  std::uint64_t total_;
  std::vector<char> buffer_;
  State state_ = State::open;
  std::string received_;
  std::optional<std::string> open_failure_, read_failure_;
  LIBSSH2_SFTP_HANDLE* handle_ = nullptr;
};

}  // namespace

Result<void> download_file(platform::AppHandle& app, const SftpChannel& channel, std::string_view remote_path,
                           std::string_view local_path, std::string_view filename, std::string_view root_name,
                           std::uint64_t total) {
  auto file = TRY(open_remote_file(channel, remote_path, sftp_open_read));
  return store_download(app, channel, &file, {}, std::nullopt, local_path, filename, root_name, total);
}

Result<void> upload_dir(SshClient& client, platform::AppHandle& app, const SftpChannel& channel,
                        std::string_view local_root, std::string_view remote_root, std::string_view root_name) {
  TRY(platform::check_local_path(local_root));
  struct Item {
    std::string local;
    std::string relative;
    std::string name;
    bool is_dir;
  };
  // The whole walk comes first: an unreadable folder fails the upload before anything
  // moves, instead of leaving parts out of a tree that the page may delete after a move.
  std::vector<Item> items;
  std::size_t file_count = 0;
  TRY(platform::walk_directory(std::string(local_root), [&](const platform::WalkEntry& entry) -> Result<void> {
    LocalKind kind = classify(entry);
    if (kind == LocalKind::skipped) return {};
    if (kind == LocalKind::file) ++file_count;
    items.push_back({entry.path.string(), entry.relative.string(),
                     platform::to_valid_utf8(entry.path.filename().string()), kind == LocalKind::dir});
    return {};
  }));

  if (auto made = make_remote_dir(channel, remote_root); !made)
    return fail("Cannot create remote directory " + std::string(remote_root) + ": " + made.error());

  std::string base(remote_root);
  if (base.empty() || base.back() != '/') base += '/';
  Lanes lanes(client, channel, file_count > 1);
  std::size_t position = 0;
  for (const auto& item : items) {
    std::string remote = base + item.relative;
    if (item.is_dir) {
      // The files before it end first: a failure among them leaves no folder behind it.
      TRY(lanes.drain());
      // A folder that cannot be made shows up as the failure of its first file.
      (void)make_remote_dir(channel, remote);
      continue;
    }
    ++position;
    TransferProgress step;
    step.root_name = std::string(root_name);
    step.filename = item.name;
    step.status = "uploading";
    step.progress = static_cast<float>(position - 1) / static_cast<float>(file_count);
    step.progress_single_precision = true;
    step.details = "Uploading " + item.name + " (" + std::to_string(position) + "/" + std::to_string(file_count) + ")";
    if (lanes.enabled()) {
      auto job = std::make_unique<UploadJob>(app, std::string(root_name), remote, item.name, step);
      if (job->load(item.local)) {
        TRY(lanes.start(std::move(job)));
        continue;
      }
    }
    TRY(lanes.drain());
    emit_progress(app, step);
    TRY(upload_file(app, channel, item.local, remote, item.name, root_name));
  }
  TRY(lanes.drain());
  emit_finished(app, root_name, std::nullopt, "Upload completed");
  return {};
}

namespace {

Result<void> download_tree(Lanes& lanes, platform::AppHandle& app, const SftpChannel& channel,
                           std::string_view remote_dir, std::string_view local_dir, std::string_view root_name) {
  TRY(platform::check_local_path(local_dir));
  TRY(platform::create_directories(std::string(local_dir)));
  auto entries = TRY(list_dir(channel, remote_dir));
  for (const auto& e : entries) {
    // The host names the entries: none may lead out of the local folder.
    if (auto safe = check_host_name(e.name_bytes); !safe) {
      TRY(lanes.drain());
      return safe;
    }
    std::string local = join_local(local_dir, e.name_bytes);
    LIBSSH2_SFTP_ATTRIBUTES attributes = e.attributes;
    if (!e.entry.is_dir && !attributes_are_link(attributes) && !has_special_type(attributes) && lanes.enabled() &&
        attributes_size(attributes) <= lane_file_bytes) {
      TRY(lanes.start(std::make_unique<DownloadJob>(app, e.path_bytes, local, e.entry.name, std::string(root_name),
                                                    attributes_size(attributes))));
      continue;
    }
    // Everything else runs alone, once the files before it have ended.
    TRY(lanes.drain());
    if (e.entry.is_dir) {
      TRY(download_tree(lanes, app, channel, e.path_bytes, local, root_name));
      continue;
    }
    if (attributes_are_link(attributes)) {
      auto target = stat_remote(channel, e.path_bytes);
      if (target && attributes_are_dir(*target)) {
        // Like the upload, a link to a folder is not followed: no loops, no tree twice.
        TRY(platform::create_directories(local));
        continue;
      }
      attributes = target ? *target : LIBSSH2_SFTP_ATTRIBUTES{};
    }
    if (has_special_type(attributes)) continue;
    TRY(download_file(app, channel, e.path_bytes, local, e.entry.name, root_name, attributes_size(attributes)));
  }
  TRY(lanes.drain());
  emit_finished(app, root_name, std::nullopt, "Download completed");
  return {};
}

}  // namespace

Result<void> download_dir(SshClient& client, platform::AppHandle& app, const SftpChannel& channel,
                          std::string_view remote_dir, std::string_view local_dir, std::string_view root_name) {
  Lanes lanes(client, channel, true);
  return download_tree(lanes, app, channel, remote_dir, local_dir, root_name);
}

Result<void> upload_path(SshClient& client, platform::AppHandle& app, std::string_view local_path,
                         std::string_view remote_path) {
  std::string root_name = root_name_of(local_path);
  auto channel = TRY(SftpChannel::open(client));
  auto uploaded = local_path_is_dir(local_path)
                      ? upload_dir(client, app, channel, local_path, remote_path, root_name)
                      : upload_file(app, channel, local_path, remote_path, root_name, root_name);
  if (!uploaded) emit_failure(app, root_name, "Upload failed: ", uploaded.error());
  return uploaded;
}

Result<void> download_path(SshClient& client, platform::AppHandle& app, std::string_view remote_path,
                           std::string_view local_path) {
  std::string root_name = root_name_of(remote_path);
  auto downloaded = [&]() -> Result<void> {
    auto channel = TRY(SftpChannel::open(client));
    auto attributes = TRY(stat_remote(channel, remote_path));
    if (attributes_are_dir(attributes)) return download_dir(client, app, channel, remote_path, local_path, root_name);
    if (has_special_type(attributes)) return fail(platform::not_regular_file_text(remote_path));
    return download_file(app, channel, remote_path, local_path, root_name, root_name, attributes_size(attributes));
  }();
  if (!downloaded) emit_failure(app, root_name, "Download failed: ", downloaded.error());
  return downloaded;
}

}  // namespace quorlex::ssh_client
