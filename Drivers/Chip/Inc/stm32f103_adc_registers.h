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
CHIP_BIT(ADC_SR_AWD, 0);
CHIP_BIT(ADC_SR_EOC, 1);
CHIP_BIT(ADC_SR_JEOC, 2);
CHIP_BIT(ADC_SR_JSTRT, 3);
CHIP_BIT(ADC_SR_STRT, 4);

// CR1
CHIP_FIELD(ADC_CR1_AWDCH, 0, 5);
CHIP_BIT(ADC_CR1_EOCIE, 5);
CHIP_BIT(ADC_CR1_AWDIE, 6);
CHIP_BIT(ADC_CR1_JEOCIE, 7);
CHIP_BIT(ADC_CR1_SCAN, 8);
CHIP_BIT(ADC_CR1_AWDSGL, 9);
CHIP_BIT(ADC_CR1_JAUTO, 10);
CHIP_BIT(ADC_CR1_DISCEN, 11);
CHIP_BIT(ADC_CR1_JDISCEN, 12);
CHIP_FIELD(ADC_CR1_DISCNUM, 13, 3);
CHIP_FIELD(ADC_CR1_DUALMOD, 16, 4);
CHIP_BIT(ADC_CR1_JAWDEN, 22);
CHIP_BIT(ADC_CR1_AWDEN, 23);

// CR2
CHIP_BIT(ADC_CR2_ADON, 0);
CHIP_BIT(ADC_CR2_CONT, 1);
CHIP_BIT(ADC_CR2_CAL, 2);
CHIP_BIT(ADC_CR2_RSTCAL, 3);
CHIP_BIT(ADC_CR2_DMA, 8);
CHIP_BIT(ADC_CR2_ALIGN, 11);  // 1: left-aligned
CHIP_FIELD(ADC_CR2_JEXTSEL, 12, 3);
CHIP_BIT(ADC_CR2_JEXTTRIG, 15);
CHIP_FIELD(ADC_CR2_EXTSEL, 17, 3);
// Regular-group trigger sources of ADC1 and ADC2.
CHIP_VALUE(ADC_CR2_EXTSEL_TIM1_CC1, ADC_CR2_EXTSEL, 0);
CHIP_VALUE(ADC_CR2_EXTSEL_TIM1_CC2, ADC_CR2_EXTSEL, 1);
CHIP_VALUE(ADC_CR2_EXTSEL_TIM1_CC3, ADC_CR2_EXTSEL, 2);
CHIP_VALUE(ADC_CR2_EXTSEL_TIM2_CC2, ADC_CR2_EXTSEL, 3);
CHIP_VALUE(ADC_CR2_EXTSEL_TIM3_TRGO, ADC_CR2_EXTSEL, 4);
CHIP_VALUE(ADC_CR2_EXTSEL_TIM4_CC4, ADC_CR2_EXTSEL, 5);
CHIP_VALUE(ADC_CR2_EXTSEL_EXTI11, ADC_CR2_EXTSEL, 6);
CHIP_VALUE(ADC_CR2_EXTSEL_SWSTART, ADC_CR2_EXTSEL, 7);
CHIP_BIT(ADC_CR2_EXTTRIG, 20);
CHIP_BIT(ADC_CR2_JSWSTART, 21);
CHIP_BIT(ADC_CR2_SWSTART, 22);
CHIP_BIT(ADC_CR2_TSVREFE, 23);

// SMPR1 / SMPR2: 3-bit sample time per channel. Channel c (0..9) in SMPR2 at 3 * c,
// channel c (10..17) in SMPR1 at 3 * (c - 10). Codes 0..7: 1.5, 7.5, 13.5, 28.5, 41.5, 55.5,
// 71.5, 239.5 ADC clock cycles.
constexpr uint32_t ADC_SMPR_FIELD_MSK = 0x7U;
constexpr uint32_t adc_smpr_pos(uint32_t channel) {
  return (channel < 10U ? channel : channel - 10U) * 3U;
}
CHIP_FIELD(ADC_SMPR2_SMP0, 0, 3);
CHIP_FIELD(ADC_SMPR2_SMP1, 3, 3);
CHIP_FIELD(ADC_SMPR2_SMP2, 6, 3);
CHIP_FIELD(ADC_SMPR2_SMP3, 9, 3);
CHIP_FIELD(ADC_SMPR2_SMP4, 12, 3);
CHIP_FIELD(ADC_SMPR2_SMP5, 15, 3);
CHIP_FIELD(ADC_SMPR2_SMP6, 18, 3);
CHIP_FIELD(ADC_SMPR2_SMP7, 21, 3);
CHIP_FIELD(ADC_SMPR2_SMP8, 24, 3);
CHIP_FIELD(ADC_SMPR2_SMP9, 27, 3);
CHIP_FIELD(ADC_SMPR1_SMP10, 0, 3);
CHIP_FIELD(ADC_SMPR1_SMP11, 3, 3);
CHIP_FIELD(ADC_SMPR1_SMP12, 6, 3);
CHIP_FIELD(ADC_SMPR1_SMP13, 9, 3);
CHIP_FIELD(ADC_SMPR1_SMP14, 12, 3);
CHIP_FIELD(ADC_SMPR1_SMP15, 15, 3);
CHIP_FIELD(ADC_SMPR1_SMP16, 18, 3);
CHIP_FIELD(ADC_SMPR1_SMP17, 21, 3);

// SQR1..SQR3: 5-bit channel number per rank. Rank r (1..6) in SQR3 at 5 * (r - 1),
// 7..12 in SQR2 at 5 * (r - 7), 13..16 in SQR1 at 5 * (r - 13); SQR1 L = ranks - 1.
constexpr uint32_t ADC_SQR_FIELD_MSK = 0x1FU;
constexpr uint32_t adc_sqr_pos(uint32_t rank) {
  return rank <= 6U ? (rank - 1U) * 5U : rank <= 12U ? (rank - 7U) * 5U : (rank - 13U) * 5U;
}
CHIP_FIELD(ADC_SQR3_SQ1, 0, 5);
CHIP_FIELD(ADC_SQR3_SQ2, 5, 5);
CHIP_FIELD(ADC_SQR3_SQ3, 10, 5);
CHIP_FIELD(ADC_SQR3_SQ4, 15, 5);
CHIP_FIELD(ADC_SQR3_SQ5, 20, 5);
CHIP_FIELD(ADC_SQR3_SQ6, 25, 5);
CHIP_FIELD(ADC_SQR2_SQ7, 0, 5);
CHIP_FIELD(ADC_SQR2_SQ8, 5, 5);
CHIP_FIELD(ADC_SQR2_SQ9, 10, 5);
CHIP_FIELD(ADC_SQR2_SQ10, 15, 5);
CHIP_FIELD(ADC_SQR2_SQ11, 20, 5);
CHIP_FIELD(ADC_SQR2_SQ12, 25, 5);
CHIP_FIELD(ADC_SQR1_SQ13, 0, 5);
CHIP_FIELD(ADC_SQR1_SQ14, 5, 5);
CHIP_FIELD(ADC_SQR1_SQ15, 10, 5);
CHIP_FIELD(ADC_SQR1_SQ16, 15, 5);
CHIP_FIELD(ADC_SQR1_L, 20, 4);

// JSQR
CHIP_FIELD(ADC_JSQR_JSQ1, 0, 5);
CHIP_FIELD(ADC_JSQR_JSQ2, 5, 5);
CHIP_FIELD(ADC_JSQR_JSQ3, 10, 5);
CHIP_FIELD(ADC_JSQR_JSQ4, 15, 5);
CHIP_FIELD(ADC_JSQR_JL, 20, 2);

// Offsets, thresholds and data
CHIP_FIELD(ADC_JOFR_JOFFSET, 0, 12);
CHIP_FIELD(ADC_HTR_HT, 0, 12);
CHIP_FIELD(ADC_LTR_LT, 0, 12);
CHIP_FIELD(ADC_JDR_JDATA, 0, 16);
CHIP_FIELD(ADC_DR_DATA, 0, 16);
CHIP_FIELD(ADC_DR_ADC2DATA, 16, 16);

#endif  // STM32F103_ADC_REGISTERS_H
