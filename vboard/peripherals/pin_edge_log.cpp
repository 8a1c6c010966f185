/*
 * Appending fills a chunk in memory, and spill() writes a full one at the end of the temporary
 * file, so the file holds the older changes and held_ the newer ones. on_file_ counts changes, not
 * bytes, and gives both the next write position and the point where a cursor turns from file to
 * memory. A failed spill sets failure_, which blocks later spills until clear().
 */
#include "pin_edge_log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace vboard {
namespace {

static_assert(std::is_trivially_copyable_v<PinChange>, "changes go to the file as bytes");

// Changes a cursor reads from the file at a time.
constexpr size_t kReadChanges = 4096;

// An unnamed file in $TMPDIR (else /tmp), or -1 with errno set.
int open_unnamed_file() {
  const char *dir = std::getenv("TMPDIR");
  std::string path = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  path += "/vboard-pins-XXXXXX";
  const int fd = mkstemp(path.data());
  // Unlinking at once leaves the descriptor as the only hold on the file, so its space is freed on
  // close, even if the process dies.
  if (fd != -1) unlink(path.c_str());
  return fd;
}

// Writes or reads all `bytes` at `offset`; false with errno set when it cannot.
bool write_all(int fd, const char *data, size_t bytes, off_t offset) {
  while (bytes != 0) {
    const ssize_t n = pwrite(fd, data, bytes, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so one is supplied for the failure text.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    bytes -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

bool read_all(int fd, char *data, size_t bytes, off_t offset) {
  while (bytes != 0) {
    const ssize_t n = pread(fd, data, bytes, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // shorter than what was written
      return false;
    }
    data += n;
    bytes -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

// With a chunk of 0, append() would see a full chunk only while held_ is empty, and would then
// grow it without limit.
PinEdgeLog::PinEdgeLog(size_t chunk_changes) : chunk_changes_(std::max<size_t>(chunk_changes, 1)) {}

PinEdgeLog::~PinEdgeLog() {
  if (fd_ != -1) close(fd_);
}

void PinEdgeLog::clear() {
  held_.clear();
  held_.shrink_to_fit();
  if (fd_ != -1) close(fd_);
  fd_ = -1;
  on_file_ = 0;
  failure_.clear();
}

bool PinEdgeLog::spill() {
  if (!failure_.empty()) return false;
  if (fd_ == -1) fd_ = open_unnamed_file();
  const size_t bytes = held_.size() * sizeof(PinChange);
  // The offset follows from the changes already filed: with chunks of 65536 changes of 16 bytes,
  // the second spill starts at byte 1048576.
  if (fd_ == -1 || !write_all(fd_, reinterpret_cast<const char *>(held_.data()), bytes,
                              static_cast<off_t>(on_file_ * sizeof(PinChange)))) {
    failure_ = std::string("the pin changes after ") + std::to_string(size()) +
               " could not be kept on a temporary file: " + std::strerror(errno);
    return false;
  }
  on_file_ += held_.size();
  held_.clear();
  return true;
}

// With 10000 changes on file, successive calls load 4096, 4096 and 1808.
bool PinEdgeLog::Cursor::refill() {
  const uint64_t left = log_->on_file_ - file_index_;
  buffer_.resize(static_cast<size_t>(std::min<uint64_t>(left, kReadChanges)));
  buffer_index_ = 0;
  if (!read_all(log_->fd_, reinterpret_cast<char *>(buffer_.data()),
                buffer_.size() * sizeof(PinChange),
                static_cast<off_t>(file_index_ * sizeof(PinChange)))) {
    log_->failure_ = std::string("the pin changes on the temporary file could not be read: ") +
                     std::strerror(errno);
    buffer_.clear();
    file_index_ = log_->on_file_;
    return false;
  }
  file_index_ += buffer_.size();
  return true;
}

bool PinEdgeLog::Cursor::next(PinChange *change) {
  if (buffer_index_ == buffer_.size() && file_index_ < log_->on_file_ && !refill()) return false;
  if (buffer_index_ < buffer_.size()) {
    *change = buffer_[buffer_index_++];
    return true;
  }
  if (held_index_ >= log_->held_.size()) return false;
  *change = log_->held_[held_index_++];
  return true;
}

}  // namespace vboard
