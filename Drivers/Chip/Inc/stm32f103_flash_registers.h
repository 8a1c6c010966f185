// Flash memory interface of the STM32F103xB: layout, register names, bits.
#ifndef STM32F103_FLASH_REGISTERS_H
#define STM32F103_FLASH_REGISTERS_H

#include <cstddef>
#include <cstdint>

#include "stm32f103_bits.h"

struct FLASH_TypeDef {
  volatile uint32_t ACR;      // 0x00 access control
  volatile uint32_t KEYR;     // 0x04 unlock key
  volatile uint32_t OPTKEYR;  // 0x08 option byte unlock key
  volatile uint32_t SR;       // 0x0C status
  volatile uint32_t CR;       // 0x10 control
  volatile uint32_t AR;       // 0x14 address
  uint32_t RESERVED;
  volatile uint32_t OBR;   // 0x1C option byte
  volatile uint32_t WRPR;  // 0x20 write protection
};
static_assert(offsetof(FLASH_TypeDef, SR) == 0x0CU && offsetof(FLASH_TypeDef, CR) == 0x10U &&
                  offsetof(FLASH_TypeDef, AR) == 0x14U && offsetof(FLASH_TypeDef, OBR) == 0x1CU &&
                  offsetof(FLASH_TypeDef, WRPR) == 0x20U,
              "FLASH layout");

// clang-format off
#define CHIP_FLASH_REGISTERS(X) \
  X(ACR, 1) \
  X(KEYR, 1) \
  X(OPTKEYR, 1) \
  X(SR, 1) \
  X(CR, 1) \
  X(AR, 1) \
  X(OBR, 1) \
  X(WRPR, 1)
// clang-format on

constexpr uint32_t FLASH_ACR_RESET_VALUE = 0x00000030U;  // prefetch enabled and on
constexpr uint32_t FLASH_CR_RESET_VALUE = 0x00000080U;   // locked
// OBR and WRPR are loaded from the option bytes at reset; these are the values of a chip
// whose user option bytes are erased (no read protection, user bits and data bytes all 1,
// no page write protected).
constexpr uint32_t FLASH_OBR_RESET_VALUE = 0x03FFFFFCU;
constexpr uint32_t FLASH_WRPR_RESET_VALUE = 0xFFFFFFFFU;

// ACR: wait states 0 (SYSCLK <= 24 MHz), 1 (<= 48 MHz), 2 (<= 72 MHz)
// clang-format off
#define CHIP_FLASH_ACR_FIELDS(X) \
  X(FLASH_ACR, LATENCY, 0, 3) \
  X(FLASH_ACR, HLFCYA, 3, 1) \
  X(FLASH_ACR, PRFTBE, 4, 1) \
  X(FLASH_ACR, PRFTBS, 5, 1) /* read-only: prefetch buffer status */
// clang-format on
CHIP_FLASH_ACR_FIELDS(CHIP_DEFINE_FIELD)
CHIP_VALUE(FLASH_ACR_LATENCY_0, FLASH_ACR_LATENCY, 0);
CHIP_VALUE(FLASH_ACR_LATENCY_1, FLASH_ACR_LATENCY, 1);
CHIP_VALUE(FLASH_ACR_LATENCY_2, FLASH_ACR_LATENCY, 2);

// Unlock sequence for KEYR and OPTKEYR.
constexpr uint32_t FLASH_KEY1 = 0x45670123U;
constexpr uint32_t FLASH_KEY2 = 0xCDEF89ABU;

// SR
// clang-format off
#define CHIP_FLASH_SR_FIELDS(X) \
  X(FLASH_SR, BSY, 0, 1) \
  X(FLASH_SR, PGERR, 2, 1) \
  X(FLASH_SR, WRPRTERR, 4, 1) \
  X(FLASH_SR, EOP, 5, 1)
// clang-format on
CHIP_FLASH_SR_FIELDS(CHIP_DEFINE_FIELD)

// CR
// clang-format off
#define CHIP_FLASH_CR_FIELDS(X) \
  X(FLASH_CR, PG, 0, 1) \
  X(FLASH_CR, PER, 1, 1) \
  X(FLASH_CR, MER, 2, 1) \
  X(FLASH_CR, OPTPG, 4, 1) \
  X(FLASH_CR, OPTER, 5, 1) \
  X(FLASH_CR, STRT, 6, 1) \
  X(FLASH_CR, LOCK, 7, 1) \
  X(FLASH_CR, OPTWRE, 9, 1) \
  X(FLASH_CR, ERRIE, 10, 1) \
  X(FLASH_CR, EOPIE, 12, 1)
// clang-format on
CHIP_FLASH_CR_FIELDS(CHIP_DEFINE_FIELD)

// OBR
// clang-format off
#define CHIP_FLASH_OBR_FIELDS(X) \
  X(FLASH_OBR, OPTERR, 0, 1) \
  X(FLASH_OBR, RDPRT, 1, 1) \
  X(FLASH_OBR, WDG_SW, 2, 1) \
  X(FLASH_OBR, NRST_STOP, 3, 1) \
  X(FLASH_OBR, NRST_STDBY, 4, 1) \
  X(FLASH_OBR, DATA0, 10, 8) \
  X(FLASH_OBR, DATA1, 18, 8)
// clang-format on
CHIP_FLASH_OBR_FIELDS(CHIP_DEFINE_FIELD)
// The user option byte as a whole, WDG_SW .. NRST_STDBY among it (outside the field table)
CHIP_FIELD(FLASH_OBR_USER, 2, 8);

#endif  // STM32F103_FLASH_REGISTERS_H
