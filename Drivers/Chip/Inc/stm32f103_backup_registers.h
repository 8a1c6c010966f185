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

// clang-format off
#define CHIP_PWR_CR_FIELDS(X) \
  X(PWR_CR, LPDS, 0, 1) \
  X(PWR_CR, PDDS, 1, 1) \
  X(PWR_CR, CWUF, 2, 1) \
  X(PWR_CR, CSBF, 3, 1) \
  X(PWR_CR, PVDE, 4, 1) \
  X(PWR_CR, PLS, 5, 3) \
  X(PWR_CR, DBP, 8, 1)
// clang-format on
CHIP_PWR_CR_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_PWR_CSR_FIELDS(X) \
  X(PWR_CSR, WUF, 0, 1) \
  X(PWR_CSR, SBF, 1, 1) \
  X(PWR_CSR, PVDO, 2, 1) \
  X(PWR_CSR, EWUP, 8, 1)
// clang-format on
CHIP_PWR_CSR_FIELDS(CHIP_DEFINE_FIELD)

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
// clang-format off
#define CHIP_BKP_DR_FIELDS(X) \
  X(BKP_DR, D, 0, 16)
// clang-format on
CHIP_BKP_DR_FIELDS(CHIP_DEFINE_FIELD)

// RTCCR
// clang-format off
#define CHIP_BKP_RTCCR_FIELDS(X) \
  X(BKP_RTCCR, CAL, 0, 7) \
  X(BKP_RTCCR, CCO, 7, 1) /* RTC clock / 64 on the tamper pin */ \
  X(BKP_RTCCR, ASOE, 8, 1) /* alarm or second pulse on the tamper pin */ \
  X(BKP_RTCCR, ASOS, 9, 1) /* 0: alarm pulse, 1: second pulse */
// clang-format on
CHIP_BKP_RTCCR_FIELDS(CHIP_DEFINE_FIELD)
// CR
// clang-format off
#define CHIP_BKP_CR_FIELDS(X) \
  X(BKP_CR, TPE, 0, 1) \
  X(BKP_CR, TPAL, 1, 1)
// clang-format on
CHIP_BKP_CR_FIELDS(CHIP_DEFINE_FIELD)
// CSR
// clang-format off
#define CHIP_BKP_CSR_FIELDS(X) \
  X(BKP_CSR, CTE, 0, 1) \
  X(BKP_CSR, CTI, 1, 1) \
  X(BKP_CSR, TPIE, 2, 1) \
  X(BKP_CSR, TEF, 8, 1) \
  X(BKP_CSR, TIF, 9, 1)
// clang-format on
CHIP_BKP_CSR_FIELDS(CHIP_DEFINE_FIELD)

#endif  // STM32F103_BACKUP_REGISTERS_H
