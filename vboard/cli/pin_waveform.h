// The waveform of the chip's pins that `vboard run --vcd FILE` writes after the run: the
// hook between the command and the board's pin recording.
#pragma once

#include <string>

#include "board.h"

namespace vboard {

// Writes the waveform the board recorded during its run to `path` as a Value Change Dump.
// Fails with a one-line reason (the path was checked as writable before the run).
bool write_pin_waveform(Board &board, const std::string &path, std::string *error);

}  // namespace vboard
