// The engine workload on Unicorn alone, the emulator inside the board, with no hook: the
// STM32F103 image's flash and SRAM mapped as plain memory, run from its reset vector until
// the PC reaches workload_halt. The reference for what the board adds to its own emulator.
#pragma once

#include <optional>
#include <string>

#include "board_workload.h"
#include "elf_image.h"

namespace bench {

// Nothing, with the reason in *error, when the image lacks the symbols or Unicorn stops
// before workload_halt. The run does not count instructions (WorkloadRun::instructions 0).
std::optional<WorkloadRun> run_workload_on_unicorn(const vboard::ElfImage &image,
                                                   std::string *error);

}  // namespace bench
