// The engine workload on the virtual board: the STM32F103 image run from reset to its final
// loop (a breakpoint at workload_halt), with the checksum it left in RAM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "board_options.h"
#include "elf_image.h"

namespace bench {

struct BoardWorkloadRun {
  double seconds = 0;         // wall time of the run alone (not the board's set-up and load)
  uint64_t instructions = 0;  // from reset to the final loop
  uint32_t checksum = 0;
};

// Nothing, with the reason in *error, when the image lacks the symbols, the board stops
// (a fault) or the run does not reach the final loop.
std::optional<BoardWorkloadRun> run_workload_on_board(const vboard::ElfImage &image,
                                                      const vboard::BoardOptions &options,
                                                      std::string *error);

}  // namespace bench
