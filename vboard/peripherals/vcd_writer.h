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
// Time: the dump counts in one unit, its $timescale: 1, 10 or 100 of s, ms, us, ns or ps
// (1 ps by default here; `vboard run` picks one from the run's length). A viewer that turns
// the dump into samples (sigrok-cli, PulseView) makes one per unit, so the unit sets how
// many samples a run becomes: 1 ps made 5 * 10^12 of a 5 s run. A board tick is
// 1/4,608,000,000 s = 15625/72 ps; each change time is rounded to the nearest unit. Edges
// closer than one unit keep their order: a change that would fall on or before the stamp
// of the change before it stands one unit after that one instead (a pulse shorter than a
// unit still shows, one unit wide; a burst of such edges runs late by up to one unit per
// edge until the changes thin out). The $comment says how many moved. The dump starts at 0
// with the state at 0, lists the changes up to and including `end` and closes with a time
// stamp at `end` (or just after the last change), so the last state shows for its whole
// length. When several changes of one pin fall on the same tick, the last one is shown.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "gpio_port.h"
#include "ticks.h"

namespace vboard {

// False with *error set (if error is not null) for a null port, two ports with the same
// letter, a port that keeps no record of its changes (GpioPort::record_pin_changes) or lost
// part of it, or a stream that failed. The dump streams out of the ports' records (read three
// times over: the wires, the stamps moved for the header, the body), so writing it takes
// memory for the wires only, however long the run.
// `unit_ps`: the timescale in picoseconds, one of kVcdUnits. `date`: the $date line's time
// (UTC, seconds since 1970; now by default); nothing leaves $date out, so that two dumps of
// one run compare byte for byte.
bool write_vcd(std::ostream &out, const std::vector<const GpioPort *> &ports, Ticks end,
               std::string *error, uint64_t unit_ps = 1,
               std::optional<std::time_t> date = std::time(nullptr));

// The timescales a dump may have, in picoseconds: 1 ps .. 100 s in steps of ten.
constexpr uint64_t kVcdUnits[] = {1,
                                  10,
                                  100,
                                  1'000,
                                  10'000,
                                  100'000,
                                  1'000'000,
                                  10'000'000,
                                  100'000'000,
                                  1'000'000'000,
                                  10'000'000'000,
                                  100'000'000'000,
                                  1'000'000'000'000,
                                  10'000'000'000'000,
                                  100'000'000'000'000};

// The $timescale text of a unit: "1 ps", "10 us", "100 s".
std::string vcd_timescale_text(uint64_t unit_ps);

// A tick count in units of `unit_ps` picoseconds, rounded to the nearest; saturated at
// 2^64 - 1 (in picoseconds after 213 days).
uint64_t vcd_units(Ticks t, uint64_t unit_ps);

// A tick count in picoseconds, rounded to the nearest (saturated).
inline uint64_t vcd_picoseconds(Ticks t) {
  return vcd_units(t, 1);
}

}  // namespace vboard
