// What the board has fitted: crystals and, later, the voltages on the analog inputs.
#pragma once

#include <cstdint>
#include <map>

namespace vboard {

struct BoardOptions {
  bool hse_present = true;                // 8 MHz crystal
  bool lse_present = true;                // 32.768 kHz watch crystal
  std::map<int, uint16_t> analog_inputs;  // ADC channel -> counts 0..4095
};

}  // namespace vboard
