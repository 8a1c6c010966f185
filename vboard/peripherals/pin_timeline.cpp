/*
 * Starts each pin in its reset state and serves history from two separate stores: the log, read
 * through cursors, and a ring of the latest changes. Switching recording empties only the log.
 */
#include "pin_timeline.h"

namespace vboard {

PinTimeline::PinTimeline(size_t chunk_changes) : log_(chunk_changes) {
  for (int pin = 0; pin < kPinsPerPort; ++pin) current_[pin] = reset_pin_state(pin);
}

void PinTimeline::set_recording(bool on) {
  if (on == recording_) return;
  recording_ = on;
  log_.clear();
}

void PinTimeline::keep_recent(size_t n) {
  recent_.assign(n, PinChange{});
  recent_next_ = 0;
  recent_count_ = 0;
}

void PinTimeline::keep_as_recent(const PinChange &state) {
  recent_[recent_next_] = state;
  recent_next_ = (recent_next_ + 1) % recent_.size();
  if (recent_count_ < recent_.size()) ++recent_count_;
}

std::vector<PinChange> PinTimeline::recent() const {
  std::vector<PinChange> out;
  if (recent_count_ == 0) return out;
  out.reserve(recent_count_);
  // In a full ring of 4 with recent_next_ at 1, this gives (1 + 4 - 4) % 4 = 1, the oldest entry;
  // adding the size first keeps the unsigned subtraction from wrapping.
  const size_t first = (recent_next_ + recent_.size() - recent_count_) % recent_.size();
  for (size_t i = 0; i < recent_count_; ++i) out.push_back(recent_[(first + i) % recent_.size()]);
  return out;
}

std::vector<PinChange> PinTimeline::changes() const {
  std::vector<PinChange> all;
  all.reserve(static_cast<size_t>(log_.size()));
  PinEdgeLog::Cursor cursor = log_.cursor();
  PinChange c{};
  while (cursor.next(&c)) all.push_back(c);
  return all;
}

PinChange PinTimeline::state_at(int pin, Ticks t) const {
  PinChange in_force = reset_pin_state(pin);
  PinEdgeLog::Cursor cursor = log_.cursor();
  PinChange c{};
  // Changes are logged in time order, so the first one later than t ends the search.
  while (cursor.next(&c) && c.at <= t) {
    if (c.pin == pin) in_force = c;
  }
  return in_force;
}

}  // namespace vboard
