/*
 * Keeps one append-only list of pin changes plus per-pin indices into it, so a lookup by time
 * searches just that pin's changes by bisection.
 */
#include "pin_timeline.h"

#include <algorithm>

namespace vboard {

const char *pin_mode_name(PinMode mode) {
  switch (mode) {
    case PinMode::Analog:
      return "analog";
    case PinMode::InputFloating:
      return "input_floating";
    case PinMode::InputPullDown:
      return "input_pulldown";
    case PinMode::InputPullUp:
      return "input_pullup";
    case PinMode::OutputPushPull:
      return "output_pp";
    case PinMode::OutputOpenDrain:
      return "output_od";
    case PinMode::AltPushPull:
      return "af_pp";
    case PinMode::AltOpenDrain:
      return "af_od";
    case PinMode::BackupDomain:
      return "backup";
  }
  return "unknown";
}

PinTimeline::PinTimeline() {
  // current_ has no initializer, so without this the first record would compare against
  // indeterminate values.
  for (int pin = 0; pin < kPinsPerPort; ++pin) current_[pin] = reset_pin_state(pin);
}

bool PinTimeline::record(const PinChange &state) {
  PinChange &now = current_[state.pin];
  if (same_pin_state(now, state)) return false;
  now = state;
  // Taken before the append, the size is the index the new change will get.
  by_pin_[state.pin].push_back(static_cast<uint32_t>(changes_.size()));
  changes_.push_back(state);
  // The bit is never cleared, so it survives a return to floating input.
  if (!same_pin_state(state, reset_pin_state(state.pin))) left_reset_ |= 1U << state.pin;
  return true;
}

PinChange PinTimeline::state_at(int pin, Ticks t) const {
  const std::vector<uint32_t> &mine = by_pin_[pin];
  // The first change after t; the one before it is in force at t.
  const auto after = std::upper_bound(mine.begin(), mine.end(), t, [this](Ticks when, uint32_t i) {
    return when < changes_[i].at;
  });
  // With changes at 5, 9 and 9, t = 4 lands here, while t = 9 yields the later 9.
  if (after == mine.begin()) return reset_pin_state(pin);
  return changes_[*(after - 1)];
}

}  // namespace vboard
