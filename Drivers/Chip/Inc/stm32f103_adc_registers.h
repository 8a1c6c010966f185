// Analog-to-digital converters (ADC1, ADC2) of the STM32F103xB: layout, register names, bits.
#ifndef STM32F103_ADC_REGISTERS_H
#define STM32F103_ADC_REGISTERS_H

#include <cstddef>
#include <cstdint>

#include "stm32f103_bits.h"

struct ADC_TypeDef {
  volatile uint32_t SR;     // 0x00 status
  volatile uint32_t CR1;    // 0x04 control 1
  volatile uint32_t CR2;    // 0x08 control 2
  volatile uint32_t SMPR1;  // 0x0C sample time, channels 10..17
  volatile uint32_t SMPR2;  // 0x10 sample time, channels 0..9
  volatile uint32_t JOFR1;  // 0x14 injected channel data offsets
  volatile uint32_t JOFR2;
  volatile uint32_t JOFR3;
  volatile uint32_t JOFR4;
  volatile uint32_t HTR;   // 0x24 watchdog high threshold
  volatile uint32_t LTR;   // 0x28 watchdog low threshold
  volatile uint32_t SQR1;  // 0x2C regular sequence: length, ranks 13..16
  volatile uint32_t SQR2;  // 0x30 regular sequence: ranks 7..12
  volatile uint32_t SQR3;  // 0x34 regular sequence: ranks 1..6
  volatile uint32_t JSQR;  // 0x38 injected sequence
  volatile uint32_t JDR1;  // 0x3C injected data
  volatile uint32_t JDR2;
  volatile uint32_t JDR3;
  volatile uint32_t JDR4;
  volatile uint32_t DR;  // 0x4C regular data
};
static_assert(offsetof(ADC_TypeDef, CR1) == 0x04U && offsetof(ADC_TypeDef, CR2) == 0x08U &&
                  offsetof(ADC_TypeDef, SMPR1) == 0x0CU && offsetof(ADC_TypeDef, SMPR2) == 0x10U &&
                  offsetof(ADC_TypeDef, JOFR1) == 0x14U && offsetof(ADC_TypeDef, HTR) == 0x24U &&
                  offsetof(ADC_TypeDef, LTR) == 0x28U && offsetof(ADC_TypeDef, SQR1) == 0x2CU &&
                  offsetof(ADC_TypeDef, SQR2) == 0x30U && offsetof(ADC_TypeDef, SQR3) == 0x34U &&
                  offsetof(ADC_TypeDef, JSQR) == 0x38U && offsetof(ADC_TypeDef, JDR1) == 0x3CU &&
                  offsetof(ADC_TypeDef, DR) == 0x4CU,
              "ADC layout");

// clang-format off
#define CHIP_ADC_REGISTERS(X) \
  X(SR, 1) \
  X(CR1, 1) \
  X(CR2, 1) \
  X(SMPR1, 1) \
  X(SMPR2, 1) \
  X(JOFR1, 1) \
  X(JOFR2, 1) \
  X(JOFR3, 1) \
  X(JOFR4, 1) \
  X(HTR, 1) \
  X(LTR, 1) \
  X(SQR1, 1) \
  X(SQR2, 1) \
  X(SQR3, 1) \
  X(JSQR, 1) \
  X(JDR1, 1) \
  X(JDR2, 1) \
  X(JDR3, 1) \
  X(JDR4, 1) \
  X(DR, 1)
// clang-format on

constexpr uint32_t ADC_HTR_RESET_VALUE = 0x00000FFFU;

// SR
// clang-format off
#define CHIP_ADC_SR_FIELDS(X) \
  X(ADC_SR, AWD, 0, 1) \
  X(ADC_SR, EOC, 1, 1) \
  X(ADC_SR, JEOC, 2, 1) \
  X(ADC_SR, JSTRT, 3, 1) \
  X(ADC_SR, STRT, 4, 1)
// clang-format on
CHIP_ADC_SR_FIELDS(CHIP_DEFINE_FIELD)

// CR1
// clang-format off
#define CHIP_ADC_CR1_FIELDS(X) \
  X(ADC_CR1, AWDCH, 0, 5) \
  X(ADC_CR1, EOCIE, 5, 1) \
  X(ADC_CR1, AWDIE, 6, 1) \
  X(ADC_CR1, JEOCIE, 7, 1) \
  X(ADC_CR1, SCAN, 8, 1) \
  X(ADC_CR1, AWDSGL, 9, 1) \
  X(ADC_CR1, JAUTO, 10, 1) \
  X(ADC_CR1, DISCEN, 11, 1) \
  X(ADC_CR1, JDISCEN, 12, 1) \
  X(ADC_CR1, DISCNUM, 13, 3) \
  X(ADC_CR1, DUALMOD, 16, 4) \
  X(ADC_CR1, JAWDEN, 22, 1) \
  X(ADC_CR1, AWDEN, 23, 1)
// clang-format on
CHIP_ADC_CR1_FIELDS(CHIP_DEFINE_FIELD)

// CR2
// clang-format off
#define CHIP_ADC_CR2_FIELDS(X) \
  X(ADC_CR2, ADON, 0, 1) \
  X(ADC_CR2, CONT, 1, 1) \
  X(ADC_CR2, CAL, 2, 1) \
  X(ADC_CR2, RSTCAL, 3, 1) \
  X(ADC_CR2, DMA, 8, 1) \
  X(ADC_CR2, ALIGN, 11, 1) /* 1: left-aligned */ \
  X(ADC_CR2, JEXTSEL, 12, 3) \
  X(ADC_CR2, JEXTTRIG, 15, 1) \
  X(ADC_CR2, EXTSEL, 17, 3) \
  X(ADC_CR2, EXTTRIG, 20, 1) \
  X(ADC_CR2, JSWSTART, 21, 1) \
  X(ADC_CR2, SWSTART, 22, 1) \
  X(ADC_CR2, TSVREFE, 23, 1)
// clang-format on
CHIP_ADC_CR2_FIELDS(CHIP_DEFINE_FIELD)
// Regular-group trigger sources of ADC1 and ADC2.
CHIP_VALUE(ADC_CR2_EXTSEL_TIM1_CC1, ADC_CR2_EXTSEL, 0);
CHIP_VALUE(ADC_CR2_EXTSEL_TIM1_CC2, ADC_CR2_EXTSEL, 1);
CHIP_VALUE(ADC_CR2_EXTSEL_TIM1_CC3, ADC_CR2_EXTSEL, 2);
CHIP_VALUE(ADC_CR2_EXTSEL_TIM2_CC2, ADC_CR2_EXTSEL, 3);
CHIP_VALUE(ADC_CR2_EXTSEL_TIM3_TRGO, ADC_CR2_EXTSEL, 4);
CHIP_VALUE(ADC_CR2_EXTSEL_TIM4_CC4, ADC_CR2_EXTSEL, 5);
CHIP_VALUE(ADC_CR2_EXTSEL_EXTI11, ADC_CR2_EXTSEL, 6);
CHIP_VALUE(ADC_CR2_EXTSEL_SWSTART, ADC_CR2_EXTSEL, 7);

// SMPR1 / SMPR2: 3-bit sample time per channel. Channel c (0..9) in SMPR2 at 3 * c,
// channel c (10..17) in SMPR1 at 3 * (c - 10). Codes 0..7: 1.5, 7.5, 13.5, 28.5, 41.5, 55.5,
// 71.5, 239.5 ADC clock cycles.
constexpr uint32_t ADC_SMPR_FIELD_MSK = 0x7U;
constexpr uint32_t adc_smpr_pos(uint32_t channel) {
  return (channel < 10U ? channel : channel - 10U) * 3U;
}
// clang-format off
#define CHIP_ADC_SMPR2_FIELDS(X) \
  X(ADC_SMPR2, SMP0, 0, 3) \
  X(ADC_SMPR2, SMP1, 3, 3) \
  X(ADC_SMPR2, SMP2, 6, 3) \
  X(ADC_SMPR2, SMP3, 9, 3) \
  X(ADC_SMPR2, SMP4, 12, 3) \
  X(ADC_SMPR2, SMP5, 15, 3) \
  X(ADC_SMPR2, SMP6, 18, 3) \
  X(ADC_SMPR2, SMP7, 21, 3) \
  X(ADC_SMPR2, SMP8, 24, 3) \
  X(ADC_SMPR2, SMP9, 27, 3)
// clang-format on
CHIP_ADC_SMPR2_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_ADC_SMPR1_FIELDS(X) \
  X(ADC_SMPR1, SMP10, 0, 3) \
  X(ADC_SMPR1, SMP11, 3, 3) \
  X(ADC_SMPR1, SMP12, 6, 3) \
  X(ADC_SMPR1, SMP13, 9, 3) \
  X(ADC_SMPR1, SMP14, 12, 3) \
  X(ADC_SMPR1, SMP15, 15, 3) \
  X(ADC_SMPR1, SMP16, 18, 3) \
  X(ADC_SMPR1, SMP17, 21, 3)
// clang-format on
CHIP_ADC_SMPR1_FIELDS(CHIP_DEFINE_FIELD)

// SQR1..SQR3: 5-bit channel number per rank. Rank r (1..6) in SQR3 at 5 * (r - 1),
// 7..12 in SQR2 at 5 * (r - 7), 13..16 in SQR1 at 5 * (r - 13); SQR1 L = ranks - 1.
constexpr uint32_t ADC_SQR_FIELD_MSK = 0x1FU;
constexpr uint32_t adc_sqr_pos(uint32_t rank) {
  return rank <= 6U ? (rank - 1U) * 5U : rank <= 12U ? (rank - 7U) * 5U : (rank - 13U) * 5U;
}
// clang-format off
#define CHIP_ADC_SQR3_FIELDS(X) \
  X(ADC_SQR3, SQ1, 0, 5) \
  X(ADC_SQR3, SQ2, 5, 5) \
  X(ADC_SQR3, SQ3, 10, 5) \
  X(ADC_SQR3, SQ4, 15, 5) \
  X(ADC_SQR3, SQ5, 20, 5) \
  X(ADC_SQR3, SQ6, 25, 5)
// clang-format on
CHIP_ADC_SQR3_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_ADC_SQR2_FIELDS(X) \
  X(ADC_SQR2, SQ7, 0, 5) \
  X(ADC_SQR2, SQ8, 5, 5) \
  X(ADC_SQR2, SQ9, 10, 5) \
  X(ADC_SQR2, SQ10, 15, 5) \
  X(ADC_SQR2, SQ11, 20, 5) \
  X(ADC_SQR2, SQ12, 25, 5)
// clang-format on
CHIP_ADC_SQR2_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_ADC_SQR1_FIELDS(X) \
  X(ADC_SQR1, SQ13, 0, 5) \
  X(ADC_SQR1, SQ14, 5, 5) \
  X(ADC_SQR1, SQ15, 10, 5) \
  X(ADC_SQR1, SQ16, 15, 5) \
  X(ADC_SQR1, L, 20, 4)
// clang-format on
CHIP_ADC_SQR1_FIELDS(CHIP_DEFINE_FIELD)

// JSQR
// clang-format off
#define CHIP_ADC_JSQR_FIELDS(X) \
  X(ADC_JSQR, JSQ1, 0, 5) \
  X(ADC_JSQR, JSQ2, 5, 5) \
  X(ADC_JSQR, JSQ3, 10, 5) \
  X(ADC_JSQR, JSQ4, 15, 5) \
  X(ADC_JSQR, JL, 20, 2)
// clang-format on
CHIP_ADC_JSQR_FIELDS(CHIP_DEFINE_FIELD)

// Offsets, thresholds and data
// clang-format off
#define CHIP_ADC_JOFR_FIELDS(X) \
  X(ADC_JOFR, JOFFSET, 0, 12)
// clang-format on
CHIP_ADC_JOFR_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_ADC_HTR_FIELDS(X) \
  X(ADC_HTR, HT, 0, 12)
// clang-format on
CHIP_ADC_HTR_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_ADC_LTR_FIELDS(X) \
  X(ADC_LTR, LT, 0, 12)
// clang-format on
CHIP_ADC_LTR_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_ADC_JDR_FIELDS(X) \
  X(ADC_JDR, JDATA, 0, 16)
// clang-format on
CHIP_ADC_JDR_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_ADC_DR_FIELDS(X) \
  X(ADC_DR, DATA, 0, 16) \
  X(ADC_DR, ADC2DATA, 16, 16)
// clang-format on
CHIP_ADC_DR_FIELDS(CHIP_DEFINE_FIELD)

#endif  // STM32F103_ADC_REGISTERS_H
