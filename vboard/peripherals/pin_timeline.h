// What the pins of one GPIO port did over a whole run: every change of a pin's mode or of the
// level it drives, with the virtual time of the change, in time order. A port appends to it;
// tests, the run tools and the waveform writer read it. The record outlives resets: a reset
// is one more change (back to floating inputs), so the whole run stays visible.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ticks.h"

namespace vboard {

enum class PinMode : uint8_t {
  Analog,
  InputFloating,
  InputPullDown,
  InputPullUp,
  OutputPushPull,
  OutputOpenDrain,
  AltPushPull,
  AltOpenDrain,
  BackupDomain,  // taken over by the backup domain (tamper pin, RTC output, LSE pins)
};

enum class PinLevel : uint8_t {
  Low,
  High,
  Released,  // not driven: an input, analog, an open-drain output at 1, an undriven alternate
};

struct PinChange {
  Ticks at;     // the change took effect at this time
  uint8_t pin;  // 0..15
  PinMode mode;
  PinLevel level;     // what the chip drives onto the pin
  uint8_t speed_mhz;  // output speed (2, 10, 50) of an output or alternate mode, else 0
};

constexpr int kPinsPerPort = 16;

// The state every pin takes at a reset: a floating input.
constexpr PinChange reset_pin_state(int pin, Ticks at = 0) {
  return {at, static_cast<uint8_t>(pin), PinMode::InputFloating, PinLevel::Released, 0};
}

// Same mode, level and speed (the time and the pin are not compared).
constexpr bool same_pin_state(const PinChange &a, const PinChange &b) {
  return a.mode == b.mode && a.level == b.level && a.speed_mhz == b.speed_mhz;
}

// Lower-case name of a mode ("output_pp", "input_pullup", ...), for logs and waveforms.
const char *pin_mode_name(PinMode mode);

class PinTimeline {
 public:
  PinTimeline();

  // Appends `state` (its at and pin say when and which) when it differs from the state in
  // force for that pin; a rewrite that changes nothing appends nothing. Times must not go
  // backwards. Returns whether it appended.
  bool record(const PinChange &state);

  const std::vector<PinChange> &changes() const { return changes_; }
  // The state in force on `pin` at time t: that of its last change at or before t, or the
  // reset state (at 0) when there is none.
  PinChange state_at(int pin, Ticks t) const;
  PinChange current(int pin) const { return current_[pin]; }
  // The pin has been in a state other than the reset state at some time of the run.
  bool left_reset_state(int pin) const { return (left_reset_ >> pin & 1U) != 0; }

 private:
  std::vector<PinChange> changes_;
  std::array<std::vector<uint32_t>, kPinsPerPort> by_pin_;  // indices into changes_
  std::array<PinChange, kPinsPerPort> current_;
  uint32_t left_reset_ = 0;
};

}  // namespace vboard
