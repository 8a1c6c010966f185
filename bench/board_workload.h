// The engine workload on the virtual board: the STM32F103 image run from reset to its final
// loop (a breakpoint at workload_halt), with the checksum it left in RAM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "board_options.h"
#include "elf_image.h"

namespace bench {

struct WorkloadRun {
  double seconds = 0;         // wall time of the run alone (not the engine's set-up and load)
  uint64_t instructions = 0;  // from reset to the final loop (0: the engine does not count)
  uint32_t checksum = 0;
};

// Nothing, with the reason in *error, when the image lacks the symbols, the board stops
// (a fault) or the run does not reach the final loop.
std::optional<WorkloadRun> run_workload_on_board(const vboard::ElfImage &image,
                                                 const vboard::BoardOptions &options,
                                                 std::string *error);

}  // namespace bench
