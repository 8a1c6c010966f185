/*
 * Turns a pin mode into a string literal, which the caller need not free; the switch has no
 * default label, so a value outside the enumerators reaches the final return and yields "unknown".
 */
#include "pin_change.h"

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

}  // namespace vboard
