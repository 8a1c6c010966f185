// The external interrupt/event controller of the STM32F103 (EXTI, window EXTI_BASE), RM0008
// section 10.2: nineteen edge-detecting lines, 0..15 from the GPIO pins that AFIO's EXTICR
// selects, 16 from the PVD output, 17 from the RTC alarm, 18 from the USB wakeup event. The
// board assembly feeds each line's level into line_input.
//
// Registers (one bit per line, bits 31:19 reserved): IMR, EMR, RTSR, FTSR read/write; SWIER
// read/write, where writing 1 to a bit that reads 0 sets the line's pending bit if the line
// is unmasked in IMR; PR, cleared by writing 1 (which also clears the line's SWIER bit). All
// reset to 0.
//
// A rising edge on a line with its RTSR bit set, or a falling edge with its FTSR bit set,
// sets the line's PR bit when IMR unmasks the line: the reference manual's block diagram
// gates the pending register with the interrupt mask, and its functional description sets
// the pending bit along with the interrupt request. Each interrupt line of the NVIC is a
// level, high while a line it serves is pending and unmasked: EXTI0..EXTI4 for lines 0..4,
// EXTI9_5, EXTI15_10, PVD (16), RTC_Alarm (17), USBWakeUp (18).
//
// Events (EMR) go to the core's event input for WFE, which this board does not model: EMR
// is a plain register here. EXTI has no clock gate or reset bit in RCC: it always answers.
// The line levels are wires, not registers: a reset leaves them as they are, so that an edge
// after a reset is measured from the level the line really has.
#pragma once

#include <cstdint>

#include "chip_peripheral.h"

namespace vboard {

class Exti final : public ChipPeripheral {
 public:
  Exti();

  void reset(ResetKind kind) override;
  // The level of line 0..18 now (other lines are ignored).
  void line_input(int line, bool level);

 protected:
  uint32_t read_word(uint32_t offset) override;
  void write_word(uint32_t offset, uint32_t value, uint32_t bits) override;

 private:
  void update_irqs();

  uint32_t imr_ = 0;
  uint32_t emr_ = 0;
  uint32_t rtsr_ = 0;
  uint32_t ftsr_ = 0;
  uint32_t swier_ = 0;
  uint32_t pr_ = 0;
  uint32_t levels_ = 0;
};

}  // namespace vboard
