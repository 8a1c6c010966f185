// Real-time clock (RTC) of the STM32F103xB: layout, register names, bits. Every register
// is 16 bits wide in the low half of its word; the 32-bit counter, prescaler load, divider
// and alarm are split into high and low registers. The RTC is in the backup domain.
#ifndef STM32F103_RTC_REGISTERS_H
#define STM32F103_RTC_REGISTERS_H

#include <cstddef>
#include <cstdint>

#include "stm32f103_bits.h"

struct RTC_TypeDef {
  volatile uint32_t CRH;   // 0x00 control high: interrupt enables
  volatile uint32_t CRL;   // 0x04 control low: flags, configuration mode
  volatile uint32_t PRLH;  // 0x08 prescaler load, bits 19:16 (write-only)
  volatile uint32_t PRLL;  // 0x0C prescaler load, bits 15:0 (write-only)
  volatile uint32_t DIVH;  // 0x10 prescaler divider, bits 19:16 (read-only)
  volatile uint32_t DIVL;  // 0x14 prescaler divider, bits 15:0 (read-only)
  volatile uint32_t CNTH;  // 0x18 counter, bits 31:16
  volatile uint32_t CNTL;  // 0x1C counter, bits 15:0
  volatile uint32_t ALRH;  // 0x20 alarm, bits 31:16 (write-only)
  volatile uint32_t ALRL;  // 0x24 alarm, bits 15:0 (write-only)
};
static_assert(offsetof(RTC_TypeDef, CRL) == 0x04U && offsetof(RTC_TypeDef, PRLH) == 0x08U &&
                  offsetof(RTC_TypeDef, PRLL) == 0x0CU && offsetof(RTC_TypeDef, DIVH) == 0x10U &&
                  offsetof(RTC_TypeDef, DIVL) == 0x14U && offsetof(RTC_TypeDef, CNTH) == 0x18U &&
                  offsetof(RTC_TypeDef, CNTL) == 0x1CU && offsetof(RTC_TypeDef, ALRH) == 0x20U &&
                  offsetof(RTC_TypeDef, ALRL) == 0x24U,
              "RTC layout");

// clang-format off
#define CHIP_RTC_REGISTERS(X) \
  X(CRH, 1) \
  X(CRL, 1) \
  X(PRLH, 1) \
  X(PRLL, 1) \
  X(DIVH, 1) \
  X(DIVL, 1) \
  X(CNTH, 1) \
  X(CNTL, 1) \
  X(ALRH, 1) \
  X(ALRL, 1)
// clang-format on

constexpr uint32_t RTC_CRL_RESET_VALUE = 0x00000020U;  // RTOFF
constexpr uint32_t RTC_PRLL_RESET_VALUE = 0x00008000U;
constexpr uint32_t RTC_DIVL_RESET_VALUE = 0x00008000U;
constexpr uint32_t RTC_ALRH_RESET_VALUE = 0x0000FFFFU;  // no alarm: 0xFFFFFFFF
constexpr uint32_t RTC_ALRL_RESET_VALUE = 0x0000FFFFU;

// CRH
// clang-format off
#define CHIP_RTC_CRH_FIELDS(X) \
  X(RTC_CRH, SECIE, 0, 1) \
  X(RTC_CRH, ALRIE, 1, 1) \
  X(RTC_CRH, OWIE, 2, 1)
// clang-format on
CHIP_RTC_CRH_FIELDS(CHIP_DEFINE_FIELD)
// CRL: SECF/ALRF/OWF/RSF are cleared by writing 0. CNF must be set to write PRL, CNT, ALR;
// RTOFF reads 1 when the last write to the RTC registers has completed.
// clang-format off
#define CHIP_RTC_CRL_FIELDS(X) \
  X(RTC_CRL, SECF, 0, 1) \
  X(RTC_CRL, ALRF, 1, 1) \
  X(RTC_CRL, OWF, 2, 1) \
  X(RTC_CRL, RSF, 3, 1) \
  X(RTC_CRL, CNF, 4, 1) \
  X(RTC_CRL, RTOFF, 5, 1)
// clang-format on
CHIP_RTC_CRL_FIELDS(CHIP_DEFINE_FIELD)
// Split registers
// clang-format off
#define CHIP_RTC_PRLH_FIELDS(X) \
  X(RTC_PRLH, PRL, 0, 4)
// clang-format on
CHIP_RTC_PRLH_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_RTC_PRLL_FIELDS(X) \
  X(RTC_PRLL, PRL, 0, 16)
// clang-format on
CHIP_RTC_PRLL_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_RTC_DIVH_FIELDS(X) \
  X(RTC_DIVH, RTC_DIV, 0, 4)
// clang-format on
CHIP_RTC_DIVH_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_RTC_DIVL_FIELDS(X) \
  X(RTC_DIVL, RTC_DIV, 0, 16)
// clang-format on
CHIP_RTC_DIVL_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_RTC_CNTH_FIELDS(X) \
  X(RTC_CNTH, RTC_CNT, 0, 16)
// clang-format on
CHIP_RTC_CNTH_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_RTC_CNTL_FIELDS(X) \
  X(RTC_CNTL, RTC_CNT, 0, 16)
// clang-format on
CHIP_RTC_CNTL_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_RTC_ALRH_FIELDS(X) \
  X(RTC_ALRH, RTC_ALR, 0, 16)
// clang-format on
CHIP_RTC_ALRH_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_RTC_ALRL_FIELDS(X) \
  X(RTC_ALRL, RTC_ALR, 0, 16)
// clang-format on
CHIP_RTC_ALRL_FIELDS(CHIP_DEFINE_FIELD)

#endif  // STM32F103_RTC_REGISTERS_H
