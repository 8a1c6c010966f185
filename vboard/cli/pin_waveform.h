// The waveform of the chip's pins that `vboard run --vcd FILE` writes after the run.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "board.h"
#include "chip.h"

namespace vboard {

// Writes the pins that the firmware configured on the chip's ports, from power-on to the
// board's time now, to `path` as a Value Change Dump in units of `unit_ps` picoseconds,
// dated `date` (see write_vcd). Fails with a one-line reason.
bool write_pin_waveform(const Board &board, const Chip &chip, const std::string &path,
                        uint64_t unit_ps, std::optional<std::time_t> date, std::string *error);

}  // namespace vboard
