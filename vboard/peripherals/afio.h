// Alternate-function I/O (AFIO) of the STM32F103C8: the event output (EVCR), the remaps and
// the serial-wire/JTAG port configuration (MAPR), the port of each EXTI line (EXTICR1..4).
//
// MAPR's remap bits take writes and read back. Its SWJ_CFG field is write-only: it reads 0
// (RM0008 calls the value read undefined), and the model keeps the last value written,
// exposed as swj_config(). A read-modify-write of MAPR therefore writes SWJ_CFG = 0 back
// unless the firmware sets the field again, as on the chip. MAPR2 has no bits on a medium-
// density device (its remaps belong to the XL-density and value-line timers): reads 0.
// Every register is reset by a system reset. The model only records the settings; the pins
// they route belong to the GPIO and EXTI models, which the assembly gives swj_config() and
// exti_port().
#pragma once

#include <array>
#include <cstdint>

#include "chip_peripheral.h"

namespace vboard {

class AlternateFunctionIo : public ChipPeripheral {
 public:
  AlternateFunctionIo();

  void reset(ResetKind kind) override;

  uint32_t swj_config() const;  // SWJ_CFG as last written, 0..7
  // The port (0 = A, 1 = B, ...) whose pin `line` drives EXTI line `line` (0..15); 0 for a
  // line without a pin.
  uint32_t exti_port(int line) const;

 protected:
  uint32_t read_word(uint32_t offset) override;
  void write_word(uint32_t offset, uint32_t value, uint32_t bits) override;

 private:
  uint32_t evcr_ = 0;
  uint32_t mapr_ = 0;  // SWJ_CFG included
  std::array<uint32_t, 4> exticr_{};
};

}  // namespace vboard
