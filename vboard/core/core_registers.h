// Core registers of a Unicorn Cortex-M3 engine as the hardware (and a debugger) sees them.
// Unicorn reads and writes MSP, PSP, PRIMASK, BASEPRI, FAULTMASK and CONTROL the way MRS and
// MSR do: in unprivileged Thread mode (CONTROL.nPRIV set) the first five read as zero and
// none of them takes a write. These helpers make the core privileged for the access (by a
// detour through Handler mode, the only way to clear nPRIV) and put nPRIV back afterwards,
// unless the access wrote CONTROL itself.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>

namespace vboard {

uint32_t read_core_register(uc_engine *uc, int reg);
void write_core_register(uc_engine *uc, int reg, uint32_t value);

// Clears CONTROL.nPRIV and gives what CONTROL was; restore_privilege() sets it back.
uint32_t make_privileged(uc_engine *uc);
void restore_privilege(uc_engine *uc, uint32_t control);

}  // namespace vboard
