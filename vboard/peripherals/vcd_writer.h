// A Value Change Dump (IEEE 1364 VCD) of the pins of GPIO ports over virtual time, for
// waveform viewers (GTKWave, PulseView) and for reading back with sigrok-cli.
//
// One scope per port (module GPIOA, ...) that has a pin the firmware configured (that left
// its reset state by `end`; pins the package does not bond out are left out), and per such
// pin, all 1-bit wires, since sigrok's VCD input (libsigrok 0.5) takes nothing else:
//   PA8              the level the chip drives: 0, 1, or z while released
//   PA8_driven       1 while the chip drives the pin (readers that take z as 0 still see
//                    an open-drain output at 1 apart from one at 0)
//   PA8_<mode>       one wire per mode the pin was in, 1 while it is in it (input_floating,
//                    output_pp_2MHz, af_od_50MHz, backup, ...: the output speed is part of
//                    an output's mode)
// The port's 16-bit ODR is not dumped as a vector: libsigrok 0.5.2 stops reading a dump at
// the first vector value.
//
// Time: $timescale 1 ps. A board tick is 1/4,608,000,000 s = 15625/72 ps (217.01... ps), so
// each change time is rounded to the nearest picosecond (off by at most 0.5 ps; distinct
// ticks stay distinct). 2^64 ps last 213 days of virtual time. The dump starts at 0 with the
// state at 0, lists the changes up to and including `end` and closes with a time stamp at
// `end`, so the last state shows for its whole length. When several changes of one pin fall
// on the same tick, the last one is shown.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gpio_port.h"
#include "ticks.h"

namespace vboard {

// False with *error set (if error is not null) for a null port, two ports with the same
// letter, or a stream that failed.
bool write_vcd(std::ostream &out, const std::vector<const GpioPort *> &ports, Ticks end,
               std::string *error);

// A tick count in the dump's unit: picoseconds, rounded to the nearest.
uint64_t vcd_picoseconds(Ticks t);

}  // namespace vboard
