// The changes a pin timeline records, in the order they came, within a fixed amount of
// memory however long the run: the newest, up to one chunk, are held in memory; each full
// chunk goes on to an unnamed temporary file (deleted when the log goes), so a run that
// toggles a pin in a tight loop for hours costs disk for its record (16 bytes a change, less
// than the dump made of it), never memory. Reading goes through cursors that stream the file
// and then the held chunk.
//
// When the temporary file cannot be made or written (no space), the log keeps what it held
// so far, drops every later change and says why (failure): a run never dies of its
// bookkeeping, and a reader can refuse to present a record with a hole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pin_change.h"

namespace vboard {

class PinEdgeLog {
 public:
  // Changes held in memory before they move to the file.
  static constexpr size_t kChunkChanges = size_t{64} * 1024;

  explicit PinEdgeLog(size_t chunk_changes = kChunkChanges);
  ~PinEdgeLog();
  PinEdgeLog(const PinEdgeLog &) = delete;
  PinEdgeLog &operator=(const PinEdgeLog &) = delete;

  void append(const PinChange &change) {
    if (held_.size() == chunk_changes_ && !spill()) return;
    held_.push_back(change);
  }
  // Forgets every change (the file's space is given back).
  void clear();

  // Changes kept (on file and held).
  uint64_t size() const { return on_file_ + held_.size(); }
  // Changes held in memory now: at most one chunk.
  size_t held() const { return held_.size(); }
  size_t chunk_changes() const { return chunk_changes_; }
  // Empty while every change appended is kept; else why the later ones were dropped.
  const std::string &failure() const { return failure_; }

  // Reads the changes from the first on, in order.
  class Cursor {
   public:
    // The next change into *change; false after the last one, or when the file cannot be
    // read (the log's failure then says why).
    bool next(PinChange *change);

   private:
    friend class PinEdgeLog;
    explicit Cursor(const PinEdgeLog &log) : log_(&log) {}
    bool refill();

    const PinEdgeLog *log_;
    uint64_t file_index_ = 0;  // the next change to read from the file
    size_t held_index_ = 0;    // the next held change, once the file is read
    std::vector<PinChange> buffer_;
    size_t buffer_index_ = 0;
  };
  Cursor cursor() const { return Cursor(*this); }

 private:
  // Moves the held chunk to the file; false (failure set) when it cannot.
  bool spill();

  size_t chunk_changes_;
  std::vector<PinChange> held_;
  int fd_ = -1;
  uint64_t on_file_ = 0;
  mutable std::string failure_;
};

}  // namespace vboard
