// General-purpose I/O ports (GPIOx) and alternate-function I/O (AFIO) of the STM32F103xB:
// layouts, register names, bits.
#ifndef STM32F103_GPIO_REGISTERS_H
#define STM32F103_GPIO_REGISTERS_H

#include <cstddef>
#include <cstdint>

#include "stm32f103_bits.h"

struct GPIO_TypeDef {
  volatile uint32_t CRL;   // 0x00 configuration, pins 0..7
  volatile uint32_t CRH;   // 0x04 configuration, pins 8..15
  volatile uint32_t IDR;   // 0x08 input data
  volatile uint32_t ODR;   // 0x0C output data
  volatile uint32_t BSRR;  // 0x10 bit set (low half) / reset (high half), write-only
  volatile uint32_t BRR;   // 0x14 bit reset, write-only
  volatile uint32_t LCKR;  // 0x18 configuration lock
};
static_assert(offsetof(GPIO_TypeDef, CRH) == 0x04U && offsetof(GPIO_TypeDef, IDR) == 0x08U &&
                  offsetof(GPIO_TypeDef, ODR) == 0x0CU && offsetof(GPIO_TypeDef, BSRR) == 0x10U &&
                  offsetof(GPIO_TypeDef, BRR) == 0x14U && offsetof(GPIO_TypeDef, LCKR) == 0x18U,
              "GPIO layout");

// clang-format off
#define CHIP_GPIO_REGISTERS(X) \
  X(CRL, 1) \
  X(CRH, 1) \
  X(IDR, 1) \
  X(ODR, 1) \
  X(BSRR, 1) \
  X(BRR, 1) \
  X(LCKR, 1)
// clang-format on

// Every pin has a 4-bit configuration nibble: MODE in bits 1:0, CNF in bits 3:2, pins 0..7
// in CRL and pins 8..15 in CRH. Reset value of both: 0x44444444 (floating inputs).
constexpr uint32_t GPIO_CR_RESET_VALUE = 0x44444444U;
constexpr uint32_t gpio_cr_nibble_pos(uint32_t pin) {
  return (pin % 8U) * 4U;
}

// Nibble values. MODE (bits 1:0): input, or output with a maximum speed.
constexpr uint32_t GPIO_CR_MODE_INPUT = 0x0U;
constexpr uint32_t GPIO_CR_MODE_OUTPUT_10MHZ = 0x1U;
constexpr uint32_t GPIO_CR_MODE_OUTPUT_2MHZ = 0x2U;
constexpr uint32_t GPIO_CR_MODE_OUTPUT_50MHZ = 0x3U;
// CNF (bits 3:2), already shifted into the nibble. With MODE input:
constexpr uint32_t GPIO_CR_CNF_ANALOG = 0x0U;
constexpr uint32_t GPIO_CR_CNF_INPUT_FLOATING = 0x4U;
constexpr uint32_t GPIO_CR_CNF_INPUT_PU_PD = 0x8U;  // ODR bit 1: pull-up, 0: pull-down
// With an output MODE:
constexpr uint32_t GPIO_CR_CNF_GP_OUTPUT_PP = 0x0U;
constexpr uint32_t GPIO_CR_CNF_GP_OUTPUT_OD = 0x4U;
constexpr uint32_t GPIO_CR_CNF_AF_OUTPUT_PP = 0x8U;
constexpr uint32_t GPIO_CR_CNF_AF_OUTPUT_OD = 0xCU;
constexpr uint32_t GPIO_CR_NIBBLE_MSK = 0xFU;

// clang-format off
#define CHIP_GPIO_CRL_FIELDS(X) \
  X(GPIO_CRL, MODE0, 0, 2) \
  X(GPIO_CRL, CNF0, 2, 2) \
  X(GPIO_CRL, MODE1, 4, 2) \
  X(GPIO_CRL, CNF1, 6, 2) \
  X(GPIO_CRL, MODE2, 8, 2) \
  X(GPIO_CRL, CNF2, 10, 2) \
  X(GPIO_CRL, MODE3, 12, 2) \
  X(GPIO_CRL, CNF3, 14, 2) \
  X(GPIO_CRL, MODE4, 16, 2) \
  X(GPIO_CRL, CNF4, 18, 2) \
  X(GPIO_CRL, MODE5, 20, 2) \
  X(GPIO_CRL, CNF5, 22, 2) \
  X(GPIO_CRL, MODE6, 24, 2) \
  X(GPIO_CRL, CNF6, 26, 2) \
  X(GPIO_CRL, MODE7, 28, 2) \
  X(GPIO_CRL, CNF7, 30, 2)
// clang-format on
CHIP_GPIO_CRL_FIELDS(CHIP_DEFINE_FIELD)
CHIP_GPIO_CRL_FIELDS(CHIP_DEFINE_FIELD_BITS2)
// clang-format off
#define CHIP_GPIO_CRH_FIELDS(X) \
  X(GPIO_CRH, MODE8, 0, 2) \
  X(GPIO_CRH, CNF8, 2, 2) \
  X(GPIO_CRH, MODE9, 4, 2) \
  X(GPIO_CRH, CNF9, 6, 2) \
  X(GPIO_CRH, MODE10, 8, 2) \
  X(GPIO_CRH, CNF10, 10, 2) \
  X(GPIO_CRH, MODE11, 12, 2) \
  X(GPIO_CRH, CNF11, 14, 2) \
  X(GPIO_CRH, MODE12, 16, 2) \
  X(GPIO_CRH, CNF12, 18, 2) \
  X(GPIO_CRH, MODE13, 20, 2) \
  X(GPIO_CRH, CNF13, 22, 2) \
  X(GPIO_CRH, MODE14, 24, 2) \
  X(GPIO_CRH, CNF14, 26, 2) \
  X(GPIO_CRH, MODE15, 28, 2) \
  X(GPIO_CRH, CNF15, 30, 2)
// clang-format on
CHIP_GPIO_CRH_FIELDS(CHIP_DEFINE_FIELD)
CHIP_GPIO_CRH_FIELDS(CHIP_DEFINE_FIELD_BITS2)

// clang-format off
#define CHIP_GPIO_IDR_FIELDS(X) \
  CHIP_FIELDS16(X, GPIO_IDR, IDR, 0)
// clang-format on
CHIP_GPIO_IDR_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_GPIO_ODR_FIELDS(X) \
  CHIP_FIELDS16(X, GPIO_ODR, ODR, 0)
// clang-format on
CHIP_GPIO_ODR_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_GPIO_BSRR_FIELDS(X) \
  CHIP_FIELDS16(X, GPIO_BSRR, BS, 0) \
  CHIP_FIELDS16(X, GPIO_BSRR, BR, 16)
// clang-format on
CHIP_GPIO_BSRR_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_GPIO_BRR_FIELDS(X) \
  CHIP_FIELDS16(X, GPIO_BRR, BR, 0)
// clang-format on
CHIP_GPIO_BRR_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_GPIO_LCKR_FIELDS(X) \
  CHIP_FIELDS16(X, GPIO_LCKR, LCK, 0) \
  X(GPIO_LCKR, LCKK, 16, 1)
// clang-format on
CHIP_GPIO_LCKR_FIELDS(CHIP_DEFINE_FIELD)

struct AFIO_TypeDef {
  volatile uint32_t EVCR;       // 0x00 event control
  volatile uint32_t MAPR;       // 0x04 remap and debug I/O configuration
  volatile uint32_t EXTICR[4];  // 0x08 external interrupt line sources
  uint32_t RESERVED0;
  volatile uint32_t MAPR2;  // 0x1C remap 2
};
static_assert(offsetof(AFIO_TypeDef, MAPR) == 0x04U && offsetof(AFIO_TypeDef, EXTICR) == 0x08U &&
                  offsetof(AFIO_TypeDef, MAPR2) == 0x1CU,
              "AFIO layout");

// clang-format off
#define CHIP_AFIO_REGISTERS(X) \
  X(EVCR, 1) \
  X(MAPR, 1) \
  X(EXTICR, 4) \
  X(MAPR2, 1)
// clang-format on

// EVCR
// clang-format off
#define CHIP_AFIO_EVCR_FIELDS(X) \
  X(AFIO_EVCR, PIN, 0, 4) \
  X(AFIO_EVCR, PORT, 4, 3) \
  X(AFIO_EVCR, EVOE, 7, 1)
// clang-format on
CHIP_AFIO_EVCR_FIELDS(CHIP_DEFINE_FIELD)
// MAPR
// clang-format off
#define CHIP_AFIO_MAPR_FIELDS(X) \
  X(AFIO_MAPR, SPI1_REMAP, 0, 1) \
  X(AFIO_MAPR, I2C1_REMAP, 1, 1) \
  X(AFIO_MAPR, USART1_REMAP, 2, 1) \
  X(AFIO_MAPR, USART2_REMAP, 3, 1) \
  X(AFIO_MAPR, USART3_REMAP, 4, 2) \
  X(AFIO_MAPR, TIM1_REMAP, 6, 2) \
  X(AFIO_MAPR, TIM2_REMAP, 8, 2) \
  X(AFIO_MAPR, TIM3_REMAP, 10, 2) \
  X(AFIO_MAPR, TIM4_REMAP, 12, 1) \
  X(AFIO_MAPR, CAN_REMAP, 13, 2) \
  X(AFIO_MAPR, PD01_REMAP, 15, 1) \
  X(AFIO_MAPR, TIM5CH4_IREMAP, 16, 1) \
  X(AFIO_MAPR, ADC1_ETRGINJ_REMAP, 17, 1) \
  X(AFIO_MAPR, ADC1_ETRGREG_REMAP, 18, 1) \
  X(AFIO_MAPR, ADC2_ETRGINJ_REMAP, 19, 1) \
  X(AFIO_MAPR, ADC2_ETRGREG_REMAP, 20, 1) \
  X(AFIO_MAPR, SWJ_CFG, 24, 3)
// clang-format on
CHIP_AFIO_MAPR_FIELDS(CHIP_DEFINE_FIELD)
// SWJ_CFG is write-only (reads as zero): which debug pins the JTAG/SWD port keeps.
CHIP_VALUE(AFIO_MAPR_SWJ_CFG_RESET, AFIO_MAPR_SWJ_CFG, 0);        // full JTAG + SWD
CHIP_VALUE(AFIO_MAPR_SWJ_CFG_NOJNTRST, AFIO_MAPR_SWJ_CFG, 1);     // without NJTRST
CHIP_VALUE(AFIO_MAPR_SWJ_CFG_JTAGDISABLE, AFIO_MAPR_SWJ_CFG, 2);  // SWD only (PA13, PA14)
CHIP_VALUE(AFIO_MAPR_SWJ_CFG_DISABLE, AFIO_MAPR_SWJ_CFG, 4);      // neither
// EXTICR: EXTI line n takes its port (0 = A ... 4 = E) from the 4-bit field at bit
// 4 * (n % 4) of EXTICR[n / 4].
constexpr uint32_t AFIO_EXTICR_FIELD_MSK = 0xFU;
constexpr uint32_t afio_exticr_pos(uint32_t line) {
  return (line % 4U) * 4U;
}

#endif  // STM32F103_GPIO_REGISTERS_H
