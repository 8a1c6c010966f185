// Register fields by name at run time, from the register map's field tables
// (stm32f103_register_fields.h): which fields a register has, and a value or a change of it
// told field by field ("SW 1->2, PLLMULL 0->7"). For the board's web page, a
// register-access trace, a debugger's display.
//
//   fields_at(ChipLayout::Rcc, 0x00)          RCC.CR's fields (empty: none named)
//   fields_of_register("RCC.CR")              the same by the name the models give a
//                                             register ("TIM2.CCR1", "DMA1.CCR3",
//                                             "NVIC.ISER[1]"); empty for unknown names
//   describe_value(fields, 0x00010083)        "HSION=1 HSIRDY=1 HSITRIM=16 HSEON=1"
//   describe_change(fields, before, after)    "HSEON 0->1" (RCC.CR as the HSE starts)
#ifndef VBOARD_TARGET_REGISTER_FIELDS_H
#define VBOARD_TARGET_REGISTER_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stm32f103_bits.h"

namespace vboard {

// A register's fields in bit order (a view of the register map's constant tables).
struct FieldList {
  const ChipField *first = nullptr;
  size_t count = 0;
  const ChipField *begin() const { return first; }
  const ChipField *end() const { return first + count; }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
};

// The layout structs of the register map that have field tables.
enum class ChipLayout {
  SysTick,
  Nvic,
  Scb,
  Rcc,
  Flash,
  Pwr,
  Bkp,
  Gpio,
  Afio,
  Exti,
  Adc,
  Dma,
  DmaChannel,
  Tim,
  Rtc,
};

// The fields of the register at byte offset `offset` of a layout (the offset of element 0
// for an array register); empty when the register has no named fields or no register
// starts there.
FieldList fields_at(ChipLayout layout, uint32_t offset);

// The layout of a peripheral instance as the board names it: "RCC", "TIM2", "GPIOA",
// "ADC1", "DMA1" (its ISR / IFCR; channel registers are in DmaChannel), "SysTick", ...
std::optional<ChipLayout> layout_of_peripheral(std::string_view peripheral);

// The fields of a register named "PERIPHERAL.REGISTER" as the board's models name them.
// An array element "ISER[2]" has the fields of its array; a numbered register with no entry
// of its own ("DMA1.CCR3": channel 3's CCR) those of its unnumbered layout register.
FieldList fields_of_register(std::string_view name);

// The value of a field within a register value.
uint32_t field_value(const ChipField &field, uint32_t register_value);

// Every field whose value is not zero, in bit order, as NAME=value separated by spaces
// (decimal; "" when all are zero).
std::string describe_value(FieldList fields, uint32_t value);

// Every field that differs between two values, in bit order, as "NAME old->new" joined by
// ", " (decimal; "" when no field changed). Bits outside every field are not described.
std::string describe_change(FieldList fields, uint32_t before, uint32_t after);

}  // namespace vboard

#endif  // VBOARD_TARGET_REGISTER_FIELDS_H
