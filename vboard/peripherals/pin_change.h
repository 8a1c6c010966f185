// One pin's state as a GPIO port drives it (its mode, the level it drives, its output speed)
// and the time it took effect: the unit of a pin timeline.
#pragma once

#include <cstdint>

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

}  // namespace vboard
