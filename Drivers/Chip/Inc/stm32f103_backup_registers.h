// Power control (PWR) and backup registers (BKP) of the STM32F103xB: layouts, register
// names, bits. BKP and the RTC live in the backup domain, writable only with PWR_CR_DBP.
#ifndef STM32F103_BACKUP_REGISTERS_H
#define STM32F103_BACKUP_REGISTERS_H

#include <cstddef>
#include <cstdint>

#include "stm32f103_bits.h"

struct PWR_TypeDef {
  volatile uint32_t CR;   // 0x00 power control
  volatile uint32_t CSR;  // 0x04 power control and status
};
static_assert(offsetof(PWR_TypeDef, CSR) == 0x04U, "PWR layout");

// clang-format off
#define CHIP_PWR_REGISTERS(X) \
  X(CR, 1) \
  X(CSR, 1)
// clang-format on

CHIP_BIT(PWR_CR_LPDS, 0);
CHIP_BIT(PWR_CR_PDDS, 1);
CHIP_BIT(PWR_CR_CWUF, 2);
CHIP_BIT(PWR_CR_CSBF, 3);
CHIP_BIT(PWR_CR_PVDE, 4);
CHIP_FIELD(PWR_CR_PLS, 5, 3);
CHIP_BIT(PWR_CR_DBP, 8);
CHIP_BIT(PWR_CSR_WUF, 0);
CHIP_BIT(PWR_CSR_SBF, 1);
CHIP_BIT(PWR_CSR_PVDO, 2);
CHIP_BIT(PWR_CSR_EWUP, 8);

// Medium density has ten 16-bit data registers; each sits in the low half of a word.
struct BKP_TypeDef {
  uint32_t RESERVED0;
  volatile uint32_t DR1;  // 0x04
  volatile uint32_t DR2;
  volatile uint32_t DR3;
  volatile uint32_t DR4;
  volatile uint32_t DR5;
  volatile uint32_t DR6;
  volatile uint32_t DR7;
  volatile uint32_t DR8;
  volatile uint32_t DR9;
  volatile uint32_t DR10;   // 0x28
  volatile uint32_t RTCCR;  // 0x2C RTC clock calibration
  volatile uint32_t CR;     // 0x30 tamper pin control
  volatile uint32_t CSR;    // 0x34 tamper control and status
};
static_assert(offsetof(BKP_TypeDef, DR1) == 0x04U && offsetof(BKP_TypeDef, DR10) == 0x28U &&
                  offsetof(BKP_TypeDef, RTCCR) == 0x2CU && offsetof(BKP_TypeDef, CR) == 0x30U &&
                  offsetof(BKP_TypeDef, CSR) == 0x34U,
              "BKP layout");

// clang-format off
#define CHIP_BKP_REGISTERS(X) \
  X(DR1, 1) \
  X(DR2, 1) \
  X(DR3, 1) \
  X(DR4, 1) \
  X(DR5, 1) \
  X(DR6, 1) \
  X(DR7, 1) \
  X(DR8, 1) \
  X(DR9, 1) \
  X(DR10, 1) \
  X(RTCCR, 1) \
  X(CR, 1) \
  X(CSR, 1)
// clang-format on

constexpr uint32_t BKP_DR_COUNT = 10U;
CHIP_FIELD(BKP_DR_D, 0, 16);

// RTCCR
CHIP_FIELD(BKP_RTCCR_CAL, 0, 7);
CHIP_BIT(BKP_RTCCR_CCO, 7);   // RTC clock / 64 on the tamper pin
CHIP_BIT(BKP_RTCCR_ASOE, 8);  // alarm or second pulse on the tamper pin
CHIP_BIT(BKP_RTCCR_ASOS, 9);  // 0: alarm pulse, 1: second pulse
// CR
CHIP_BIT(BKP_CR_TPE, 0);
CHIP_BIT(BKP_CR_TPAL, 1);
// CSR
CHIP_BIT(BKP_CSR_CTE, 0);
CHIP_BIT(BKP_CSR_CTI, 1);
CHIP_BIT(BKP_CSR_TPIE, 2);
CHIP_BIT(BKP_CSR_TEF, 8);
CHIP_BIT(BKP_CSR_TIF, 9);

#endif  // STM32F103_BACKUP_REGISTERS_H
