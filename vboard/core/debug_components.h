// The debug components of the private peripheral bus, as a debugger reads them over SWD and
// as the firmware reaches them: the DWT and the FPB (their control registers with the
// comparators this core has, the rest as written), DWT's cycle counter, the ITM (stimulus
// ports, their enables, control and the software lock), DEMCR (the SCS's debug exception and
// monitor control, whose TRCENA powers the DWT and the ITM), DBGMCU (the device's identity
// and its debug control register) and the ROM table that lists them. gdb and IDEs probe
// these when they connect. The board's own breakpoints and watchpoints are the remote
// protocol's; writes to comparators configure nothing, and stimulus writes go nowhere (no
// trace port). Only a power-on resets them (the debug domain keeps its state over a system
// reset).
//
// CYCCNT counts core cycles while DEMCR.TRCENA and DWT_CTRL.CYCCNTENA are both set: it is
// kept as its value at the cycle it last started or was written, so that counting costs
// nothing between accesses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "peripheral.h"
#include "stm32f103_memory_map.h"

namespace vboard {

class DebugComponents {
 public:
  DebugComponents() { reset(ResetKind::PowerOn); }
  void reset(ResetKind kind);
  // One aligned access of 1, 2 or 4 bytes at `cycle` (the core clock cycles run); nothing /
  // false where no component answers. The core's writes (`by_core`) obey the ITM's lock,
  // the debugger's do not.
  std::optional<uint32_t> read(uint32_t address, uint32_t width, uint64_t cycle) const;
  bool write(uint32_t address, uint32_t width, uint32_t value, uint64_t cycle,
             bool by_core = false);
  // The address of DEMCR, which lies in the SCS window.
  static constexpr uint32_t kDemcr = CoreDebug_BASE + 0x0CU;

 private:
  static constexpr uint32_t kWindow = 0x1000;
  bool counting() const;
  uint32_t cyccnt(uint64_t cycle) const;
  void restart_cyccnt(uint32_t value, uint64_t cycle);
  std::optional<uint32_t> itm_read(uint32_t offset) const;
  void itm_write(uint32_t offset, uint32_t value, bool by_core);

  std::array<uint32_t, kWindow / 4> dwt_{};
  std::array<uint32_t, kWindow / 4> fpb_{};
  uint32_t dbgmcu_cr_ = 0;
  uint32_t demcr_ = 0;
  // CYCCNT: its value at cyccnt_cycle_, counting from there while counting().
  uint32_t cyccnt_value_ = 0;
  uint64_t cyccnt_cycle_ = 0;
  uint32_t itm_ter_ = 0, itm_tpr_ = 0, itm_tcr_ = 0;
  bool itm_locked_ = true;
};

}  // namespace vboard
