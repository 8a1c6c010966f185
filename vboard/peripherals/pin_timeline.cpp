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
  while (cursor.next(&c) && c.at <= t) {
    if (c.pin == pin) in_force = c;
  }
  return in_force;
}

}  // namespace vboard
