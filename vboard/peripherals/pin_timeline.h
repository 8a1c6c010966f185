// What the pins of one GPIO port did over a run: every change of a pin's mode or of the
// level it drives, with the virtual time of the change, in time order. A port appends to it;
// tests, the run tools and the waveform writer read it. The record outlives resets: a reset
// is one more change (back to floating inputs), so the whole run stays visible.
//
// The state in force on each pin, and whether a pin ever left its reset state, are always
// kept (sixteen states). The changes themselves are kept only while recording is on (off
// at construction: whatever reads the changes, a dump or a test, turns it on), in a
// PinEdgeLog: at most one chunk of them in memory, the rest on a temporary file, so that no
// run, however its pins toggle, grows the board's memory by its record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pin_change.h"
#include "pin_edge_log.h"
#include "ticks.h"

namespace vboard {

class PinTimeline {
 public:
  explicit PinTimeline(size_t chunk_changes = PinEdgeLog::kChunkChanges);

  // Appends `state` (its at and pin say when and which) when it differs from the state in
  // force for that pin; a rewrite that changes nothing appends nothing. Times must not go
  // backwards. Returns whether the state in force changed.
  bool record(const PinChange &state) {
    PinChange &now = current_[state.pin];
    if (same_pin_state(now, state)) return false;
    // Field by field: a whole-struct copy of a state just built on the stack stalls on the
    // partly written slot, which showed on a pin toggled in a tight loop.
    now.at = state.at;
    now.mode = state.mode;
    now.level = state.level;
    now.speed_mhz = state.speed_mhz;
    if (recording_) log_.append(state);
    if (!recent_.empty()) keep_as_recent(state);
    if (!same_pin_state(state, reset_pin_state(state.pin))) left_reset_ |= 1U << state.pin;
    return true;
  }

  // Whether changes are kept. Turning it off forgets those kept so far; turning it on again
  // starts an empty record (the states in force stay).
  void set_recording(bool on);
  bool recording() const { return recording_; }

  // The last `n` changes, kept apart from the record and whether it is on or off (none at
  // construction): for a live view of the latest edges, in memory bounded by `n`. Changing
  // `n` forgets those kept so far.
  void keep_recent(size_t n);
  // The changes keep_recent() kept, oldest first.
  std::vector<PinChange> recent() const;

  // The changes kept, read through a cursor (valid while nothing is recorded).
  const PinEdgeLog &log() const { return log_; }
  // Every change kept, in order (for tests and small records: it copies them all).
  std::vector<PinChange> changes() const;
  // The state in force on `pin` at time t by the record: that of its last change at or
  // before t, or the reset state (at 0) when there is none. It reads the whole record.
  PinChange state_at(int pin, Ticks t) const;
  PinChange current(int pin) const { return current_[pin]; }
  // The pin has been in a state other than the reset state at some time of the run.
  bool left_reset_state(int pin) const { return (left_reset_ >> pin & 1U) != 0; }

 private:
  void keep_as_recent(const PinChange &state);

  PinEdgeLog log_;
  std::vector<PinChange> recent_;  // a ring of keep_recent()'s size
  size_t recent_next_ = 0;         // where the next change goes
  size_t recent_count_ = 0;
  std::array<PinChange, kPinsPerPort> current_;
  uint32_t left_reset_ = 0;
  bool recording_ = false;
};

}  // namespace vboard
