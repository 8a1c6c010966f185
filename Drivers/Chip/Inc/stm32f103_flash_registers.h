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
CHIP_FIELD(FLASH_ACR_LATENCY, 0, 3);
CHIP_VALUE(FLASH_ACR_LATENCY_0, FLASH_ACR_LATENCY, 0);
CHIP_VALUE(FLASH_ACR_LATENCY_1, FLASH_ACR_LATENCY, 1);
CHIP_VALUE(FLASH_ACR_LATENCY_2, FLASH_ACR_LATENCY, 2);
CHIP_BIT(FLASH_ACR_HLFCYA, 3);
CHIP_BIT(FLASH_ACR_PRFTBE, 4);
CHIP_BIT(FLASH_ACR_PRFTBS, 5);  // read-only: prefetch buffer status

// Unlock sequence for KEYR and OPTKEYR.
constexpr uint32_t FLASH_KEY1 = 0x45670123U;
constexpr uint32_t FLASH_KEY2 = 0xCDEF89ABU;

// SR
CHIP_BIT(FLASH_SR_BSY, 0);
CHIP_BIT(FLASH_SR_PGERR, 2);
CHIP_BIT(FLASH_SR_WRPRTERR, 4);
CHIP_BIT(FLASH_SR_EOP, 5);

// CR
CHIP_BIT(FLASH_CR_PG, 0);
CHIP_BIT(FLASH_CR_PER, 1);
CHIP_BIT(FLASH_CR_MER, 2);
CHIP_BIT(FLASH_CR_OPTPG, 4);
CHIP_BIT(FLASH_CR_OPTER, 5);
CHIP_BIT(FLASH_CR_STRT, 6);
CHIP_BIT(FLASH_CR_LOCK, 7);
CHIP_BIT(FLASH_CR_OPTWRE, 9);
CHIP_BIT(FLASH_CR_ERRIE, 10);
CHIP_BIT(FLASH_CR_EOPIE, 12);

// OBR
CHIP_BIT(FLASH_OBR_OPTERR, 0);
CHIP_BIT(FLASH_OBR_RDPRT, 1);
CHIP_BIT(FLASH_OBR_WDG_SW, 2);
CHIP_BIT(FLASH_OBR_NRST_STOP, 3);
CHIP_BIT(FLASH_OBR_NRST_STDBY, 4);
CHIP_FIELD(FLASH_OBR_USER, 2, 8);  // the user option byte, WDG_SW .. NRST_STDBY among it
CHIP_FIELD(FLASH_OBR_DATA0, 10, 8);
CHIP_FIELD(FLASH_OBR_DATA1, 18, 8);

#endif  // STM32F103_FLASH_REGISTERS_H
