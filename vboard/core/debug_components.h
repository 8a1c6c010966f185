// The debug components of the private peripheral bus as a debugger reads them over SWD: the
// DWT and the FPB (their control registers with the comparators this core has, the rest as
// written), DBGMCU (the device's identity and its debug control register) and the ROM table
// that lists them. gdb and IDEs probe these when they connect. The board's own breakpoints
// and watchpoints are the remote protocol's; writes here configure nothing. Only a power-on
// resets them (the debug domain keeps its state over a system reset).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "peripheral.h"

namespace vboard {

class DebugComponents {
 public:
  DebugComponents() { reset(ResetKind::PowerOn); }
  void reset(ResetKind kind);
  // One aligned access of 1, 2 or 4 bytes; nothing / false where no component answers.
  std::optional<uint32_t> read(uint32_t address, uint32_t width) const;
  bool write(uint32_t address, uint32_t width, uint32_t value);

 private:
  static constexpr uint32_t kWindow = 0x1000;
  std::array<uint32_t, kWindow / 4> dwt_{};
  std::array<uint32_t, kWindow / 4> fpb_{};
  uint32_t dbgmcu_cr_ = 0;
};

}  // namespace vboard
