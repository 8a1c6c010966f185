// One access to a register of a peripheral window or of the System Control Space, as the
// board reports it to a register-access trace (Board::set_register_trace).
#pragma once

#include <cstdint>
#include <string>

#include "ticks.h"

namespace vboard {

struct RegisterAccess {
  Ticks time = 0;       // virtual time of the access (of the accessing instruction)
  int dma_channel = 0;  // 0: the core; 1..7: that channel of DMA1
  // The core's: the PC it shows during the access, on the board's own engine the address
  // after the accessing instruction (on Unicorn that instruction's own); 0 for DMA.
  uint32_t pc = 0;
  bool pc_after = true;                        // pc is the address after the accessing instruction
  const std::string *register_name = nullptr;  // "RCC.CR", "SCB.VTOR", "TIM3+0x52"
  uint32_t address = 0;
  uint8_t width = 4;  // bytes
  bool write = false;
  uint32_t value = 0;  // read: what the register gave; write: what was written
};

class RegisterTraceSink {
 public:
  virtual ~RegisterTraceSink() = default;
  virtual void on_access(const RegisterAccess &access) = 0;
};

}  // namespace vboard
