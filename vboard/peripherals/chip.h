// The STM32F103C8's peripheral models fitted on a board and wired as the chip wires them:
// the clock controller as the board's clock tree, its enable and reset bits to each block,
// the backup domain's write protection, trigger outputs to trigger inputs, DMA requests to
// their channels and interrupt lines to the NVIC. This file and chip.cpp are the one place
// where the interconnect is written down.
#pragma once

#include "board.h"

namespace vboard {

// The models on a board (owned by it), for tests and tools that look at them directly.
struct Chip {};

// Fits every model of the chip on `board` and makes the clock controller its clock tree.
Chip fit_chip(Board &board);

}  // namespace vboard
