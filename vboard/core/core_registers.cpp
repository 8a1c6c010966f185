/*
 * Routes a register access either straight to Unicorn or, for the registers that guarded() lists,
 * between make_privileged() and restore_privilege(). The CONTROL value the first returns tells the
 * second whether there is anything to undo, so the two belong in pairs. Nothing is remembered here
 * between calls.
 */
#include "core_registers.h"

namespace vboard {
namespace {

constexpr uint32_t kControlNpriv = 1;
constexpr uint32_t kIpsrMask = 0x1FF;
constexpr uint32_t kHandlerMode = 3;  // any exception number will do

uint32_t raw_read(uc_engine *uc, int reg) {
  uint32_t v = 0;
  uc_reg_read(uc, reg, &v);
  return v;
}

void raw_write(uc_engine *uc, int reg, uint32_t v) {
  uc_reg_write(uc, reg, &v);
}

bool guarded(int reg) {
  switch (reg) {
    case UC_ARM_REG_MSP:
    case UC_ARM_REG_PSP:
    case UC_ARM_REG_PRIMASK:
    case UC_ARM_REG_BASEPRI:
    case UC_ARM_REG_BASEPRI_MAX:
    case UC_ARM_REG_FAULTMASK:
    case UC_ARM_REG_CONTROL:
      return true;
    default:
      return false;
  }
}

}  // namespace

uint32_t make_privileged(uc_engine *uc) {
  const uint32_t control = raw_read(uc, UC_ARM_REG_CONTROL);
  const uint32_t xpsr = raw_read(uc, UC_ARM_REG_XPSR);
  // A core with nPRIV clear or in Handler mode is left alone. The order of the writes matters:
  // CONTROL takes the write only while IPSR is non-zero, and the saved xPSR goes back last to
  // return to Thread mode.
  if ((control & kControlNpriv) != 0 && (xpsr & kIpsrMask) == 0) {
    // In Handler mode the core is privileged whatever nPRIV says; the stack in use does not
    // change, as SPSEL stays.
    raw_write(uc, UC_ARM_REG_XPSR, xpsr | kHandlerMode);
    raw_write(uc, UC_ARM_REG_CONTROL, control & ~kControlNpriv);
    raw_write(uc, UC_ARM_REG_XPSR, xpsr);
  }
  return control;
}

void restore_privilege(uc_engine *uc, uint32_t control) {
  if ((control & kControlNpriv) == 0) return;
  // CONTROL is read afresh, so an SPSEL changed in between survives.
  raw_write(uc, UC_ARM_REG_CONTROL, raw_read(uc, UC_ARM_REG_CONTROL) | kControlNpriv);
}

uint32_t read_core_register(uc_engine *uc, int reg) {
  if (!guarded(reg) || reg == UC_ARM_REG_CONTROL) return raw_read(uc, reg);
  const uint32_t control = make_privileged(uc);
  const uint32_t v = raw_read(uc, reg);
  restore_privilege(uc, control);
  return v;
}

void write_core_register(uc_engine *uc, int reg, uint32_t value) {
  if (!guarded(reg)) return raw_write(uc, reg, value);
  const uint32_t control = make_privileged(uc);
  raw_write(uc, reg, value);
  // Restoring here would set nPRIV again over a value that has just cleared it.
  if (reg != UC_ARM_REG_CONTROL) restore_privilege(uc, control);
}

}  // namespace vboard
