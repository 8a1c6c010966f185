// External interrupt/event controller (EXTI) of the STM32F103xB: layout, register names,
// bits. Nineteen lines: 0..15 from the GPIO pins (AFIO EXTICR picks the port of each line),
// 16 from the PVD output, 17 from the RTC alarm and 18 from the USB wakeup event. Every
// register holds one bit per line, bit n for line n.
#ifndef STM32F103_EXTI_REGISTERS_H
#define STM32F103_EXTI_REGISTERS_H

#include <cstddef>
#include <cstdint>

#include "stm32f103_bits.h"

struct EXTI_TypeDef {
  volatile uint32_t IMR;    // 0x00 interrupt mask (1: the line requests its interrupt)
  volatile uint32_t EMR;    // 0x04 event mask
  volatile uint32_t RTSR;   // 0x08 rising trigger selection
  volatile uint32_t FTSR;   // 0x0C falling trigger selection
  volatile uint32_t SWIER;  // 0x10 software interrupt event
  volatile uint32_t PR;     // 0x14 pending (cleared by writing 1)
};
static_assert(offsetof(EXTI_TypeDef, EMR) == 0x04U && offsetof(EXTI_TypeDef, RTSR) == 0x08U &&
                  offsetof(EXTI_TypeDef, FTSR) == 0x0CU && offsetof(EXTI_TypeDef, SWIER) == 0x10U &&
                  offsetof(EXTI_TypeDef, PR) == 0x14U,
              "EXTI layout");

// clang-format off
#define CHIP_EXTI_REGISTERS(X) \
  X(IMR, 1) \
  X(EMR, 1) \
  X(RTSR, 1) \
  X(FTSR, 1) \
  X(SWIER, 1) \
  X(PR, 1)
// clang-format on

constexpr uint32_t EXTI_LINE_COUNT = 19U;
constexpr uint32_t EXTI_LINES_MSK = (1U << EXTI_LINE_COUNT) - 1U;
constexpr uint32_t EXTI_LINE_PVD = 16U;
constexpr uint32_t EXTI_LINE_RTC_ALARM = 17U;
constexpr uint32_t EXTI_LINE_USB_WAKEUP = 18U;

// One bit per line in each register: NAME0..NAME18.
// clang-format off
#define CHIP_EXTI_LINE_FIELDS(X, reg, prefix) \
  CHIP_FIELDS16(X, reg, prefix, 0) \
  X(reg, prefix##16, 16, 1) X(reg, prefix##17, 17, 1) X(reg, prefix##18, 18, 1)
#define CHIP_EXTI_IMR_FIELDS(X) CHIP_EXTI_LINE_FIELDS(X, EXTI_IMR, MR)
#define CHIP_EXTI_EMR_FIELDS(X) CHIP_EXTI_LINE_FIELDS(X, EXTI_EMR, MR)
#define CHIP_EXTI_RTSR_FIELDS(X) CHIP_EXTI_LINE_FIELDS(X, EXTI_RTSR, TR)
#define CHIP_EXTI_FTSR_FIELDS(X) CHIP_EXTI_LINE_FIELDS(X, EXTI_FTSR, TR)
#define CHIP_EXTI_SWIER_FIELDS(X) CHIP_EXTI_LINE_FIELDS(X, EXTI_SWIER, SWIER)
#define CHIP_EXTI_PR_FIELDS(X) CHIP_EXTI_LINE_FIELDS(X, EXTI_PR, PR)
// clang-format on
CHIP_EXTI_IMR_FIELDS(CHIP_DEFINE_FIELD)
CHIP_EXTI_EMR_FIELDS(CHIP_DEFINE_FIELD)
CHIP_EXTI_RTSR_FIELDS(CHIP_DEFINE_FIELD)
CHIP_EXTI_FTSR_FIELDS(CHIP_DEFINE_FIELD)
CHIP_EXTI_SWIER_FIELDS(CHIP_DEFINE_FIELD)
CHIP_EXTI_PR_FIELDS(CHIP_DEFINE_FIELD)

#endif  // STM32F103_EXTI_REGISTERS_H
