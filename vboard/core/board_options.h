// What the board has fitted: crystals and, later, the voltages on the analog inputs; and how
// the board runs the core.
#pragma once

#include <cstdint>
#include <map>

namespace vboard {

struct BoardOptions {
  bool hse_present = true;                // 8 MHz crystal
  bool lse_present = true;                // 32.768 kHz watch crystal
  std::map<int, uint16_t> analog_inputs;  // ADC channel -> counts 0..4095
  // Run every instruction on Unicorn's counted engine, without the fast engine: slower,
  // the same results; for comparing the two.
  bool counted_engine_only = false;
};

}  // namespace vboard
