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

// A two-bit field with its single bits NAME_0 and NAME_1 (CMSIS names them so).
#define CHIP_FIELD2(name, pos)                        \
  CHIP_FIELD(name, pos, 2);                           \
  constexpr uint32_t name##_0 = uint32_t{1} << (pos); \
  constexpr uint32_t name##_1 = uint32_t{2} << (pos)

#define CHIP_VALUE(name, field, value) \
  constexpr uint32_t name = static_cast<uint32_t>(value) << field##_Pos

// Sixteen one-bit flags prefix0..prefix15 starting at bit first (GPIO per-pin registers).
#define CHIP_BITS16(prefix, first)    \
  CHIP_BIT(prefix##0, (first) + 0);   \
  CHIP_BIT(prefix##1, (first) + 1);   \
  CHIP_BIT(prefix##2, (first) + 2);   \
  CHIP_BIT(prefix##3, (first) + 3);   \
  CHIP_BIT(prefix##4, (first) + 4);   \
  CHIP_BIT(prefix##5, (first) + 5);   \
  CHIP_BIT(prefix##6, (first) + 6);   \
  CHIP_BIT(prefix##7, (first) + 7);   \
  CHIP_BIT(prefix##8, (first) + 8);   \
  CHIP_BIT(prefix##9, (first) + 9);   \
  CHIP_BIT(prefix##10, (first) + 10); \
  CHIP_BIT(prefix##11, (first) + 11); \
  CHIP_BIT(prefix##12, (first) + 12); \
  CHIP_BIT(prefix##13, (first) + 13); \
  CHIP_BIT(prefix##14, (first) + 14); \
  CHIP_BIT(prefix##15, (first) + 15)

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
