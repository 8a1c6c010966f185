// Helpers that spell the register bit and field constants of the STM32F103 register map.
//
// Every bit or field NAME becomes three constexpr uint32_t values, CMSIS style:
//   NAME_Pos  position of its lowest bit
//   NAME_Msk  mask of the bit or field in place
//   NAME      the same mask (the short name firmware code uses)
// A field value NAME (one setting of a multi-bit field) is the value shifted into place.
#ifndef STM32F103_BITS_H
#define STM32F103_BITS_H

#include <cstddef>
#include <cstdint>

#define CHIP_BIT(name, pos)                             \
  constexpr uint32_t name##_Pos = (pos);                \
  constexpr uint32_t name##_Msk = uint32_t{1} << (pos); \
  constexpr uint32_t name = name##_Msk

#define CHIP_FIELD(name, pos, width)                                        \
  constexpr uint32_t name##_Pos = (pos);                                    \
  constexpr uint32_t name##_Msk = ((uint32_t{1} << (width)) - 1U) << (pos); \
  constexpr uint32_t name = name##_Msk

#define CHIP_VALUE(name, field, value) \
  constexpr uint32_t name = static_cast<uint32_t>(value) << field##_Pos

// Register field lists. Each register with named bits or fields has one list
// CHIP_<PERIPHERAL>_<REGISTER>_FIELDS(X) that expands X(register, field, pos, width) once per
// field, e.g. X(RCC_CR, HSEON, 16, 1). The list is the one definition of those fields: it is
// expanded with CHIP_DEFINE_FIELD into the RCC_CR_HSEON_Pos / _Msk / RCC_CR_HSEON constants
// above (a one-bit field gives the same values as CHIP_BIT), and with CHIP_FIELD_ENTRY into
// the run-time field tables of stm32f103_register_fields.h. Fields of one list never overlap;
// other names for bits already in a list (a group of fault bits, a read and a write name of
// the same bits, a second view of a mode field) are plain CHIP_BIT / CHIP_FIELD constants
// beside it.
#define CHIP_DEFINE_FIELD(reg, name, pos, width) CHIP_FIELD(reg##_##name, pos, width);

// The single-bit names NAME_0 and NAME_1 of a two-bit field, for lists of two-bit fields.
#define CHIP_DEFINE_FIELD_BITS2(reg, name, pos, width)        \
  constexpr uint32_t reg##_##name##_0 = uint32_t{1} << (pos); \
  constexpr uint32_t reg##_##name##_1 = uint32_t{2} << (pos);

// Sixteen one-bit fields prefix0..prefix15 from bit first, as list entries.
// clang-format off
#define CHIP_FIELDS16(X, reg, prefix, first) \
  X(reg, prefix##0, (first) + 0, 1) X(reg, prefix##1, (first) + 1, 1) \
  X(reg, prefix##2, (first) + 2, 1) X(reg, prefix##3, (first) + 3, 1) \
  X(reg, prefix##4, (first) + 4, 1) X(reg, prefix##5, (first) + 5, 1) \
  X(reg, prefix##6, (first) + 6, 1) X(reg, prefix##7, (first) + 7, 1) \
  X(reg, prefix##8, (first) + 8, 1) X(reg, prefix##9, (first) + 9, 1) \
  X(reg, prefix##10, (first) + 10, 1) X(reg, prefix##11, (first) + 11, 1) \
  X(reg, prefix##12, (first) + 12, 1) X(reg, prefix##13, (first) + 13, 1) \
  X(reg, prefix##14, (first) + 14, 1) X(reg, prefix##15, (first) + 15, 1)
// clang-format on

// One field of a register: its name without the register prefix ("HSEON"), the position
// of its lowest bit and its width in bits.
struct ChipField {
  const char *name;
  uint32_t pos;
  uint32_t width;
};

// One ChipField initialiser of a field list entry.
#define CHIP_FIELD_ENTRY(reg, name, pos, width) ChipField{#name, (pos), (width)},

// One entry of a register-name table built from a CHIP_<PERIPHERAL>_REGISTERS list.
struct ChipRegisterName {
  const char *name;  // member name as in the layout struct, e.g. "CR1" or "ISER"
  uint32_t offset;   // byte offset of the register (of element 0 for an array)
  uint32_t count;    // 1 for a single register, the element count for an array
  uint32_t width;    // bytes per element: 4, or 1 for byte-wide registers (NVIC IP, SCB SHP)
};

// One ChipRegisterName initialiser for member r (with n elements) of layout struct T.
// Register lists are expanded with a local X, e.g. for the timer:
//   #define X(r, n) CHIP_REGISTER_NAME(TIM_TypeDef, r, n),
//   inline constexpr ChipRegisterName kTimRegisterNames[] = {CHIP_TIM_REGISTERS(X)};
//   #undef X
// clang-format off
#define CHIP_REGISTER_NAME(T, r, n) \
  ChipRegisterName{#r, static_cast<uint32_t>(offsetof(T, r)), (n), sizeof(T::r) / (n)}
// clang-format on

#endif  // STM32F103_BITS_H
