// Timers of the STM32F103xB: layout shared by the advanced TIM1 and the general-purpose
// TIM2..TIM4 (RCR and BDTR exist in TIM1 only), register names, and the general-purpose bits.
#ifndef STM32F103_TIM_REGISTERS_H
#define STM32F103_TIM_REGISTERS_H

#include <cstddef>
#include <cstdint>

#include "stm32f103_bits.h"

struct TIM_TypeDef {
  volatile uint32_t CR1;    // 0x00 control 1
  volatile uint32_t CR2;    // 0x04 control 2
  volatile uint32_t SMCR;   // 0x08 slave mode control
  volatile uint32_t DIER;   // 0x0C DMA / interrupt enable
  volatile uint32_t SR;     // 0x10 status (write 0 to clear)
  volatile uint32_t EGR;    // 0x14 event generation (write-only)
  volatile uint32_t CCMR1;  // 0x18 capture/compare mode, channels 1 and 2
  volatile uint32_t CCMR2;  // 0x1C capture/compare mode, channels 3 and 4
  volatile uint32_t CCER;   // 0x20 capture/compare enable
  volatile uint32_t CNT;    // 0x24 counter
  volatile uint32_t PSC;    // 0x28 prescaler (counter clock = input / (PSC + 1))
  volatile uint32_t ARR;    // 0x2C auto-reload (period = ARR + 1 counts)
  volatile uint32_t RCR;    // 0x30 repetition counter (TIM1)
  volatile uint32_t CCR1;   // 0x34 capture/compare 1..4
  volatile uint32_t CCR2;
  volatile uint32_t CCR3;
  volatile uint32_t CCR4;
  volatile uint32_t BDTR;  // 0x44 break and dead time (TIM1)
  volatile uint32_t DCR;   // 0x48 DMA control
  volatile uint32_t DMAR;  // 0x4C DMA address for burst
};
static_assert(offsetof(TIM_TypeDef, CR2) == 0x04U && offsetof(TIM_TypeDef, SMCR) == 0x08U &&
                  offsetof(TIM_TypeDef, DIER) == 0x0CU && offsetof(TIM_TypeDef, SR) == 0x10U &&
                  offsetof(TIM_TypeDef, EGR) == 0x14U && offsetof(TIM_TypeDef, CCMR1) == 0x18U &&
                  offsetof(TIM_TypeDef, CCMR2) == 0x1CU && offsetof(TIM_TypeDef, CCER) == 0x20U &&
                  offsetof(TIM_TypeDef, CNT) == 0x24U && offsetof(TIM_TypeDef, PSC) == 0x28U &&
                  offsetof(TIM_TypeDef, ARR) == 0x2CU && offsetof(TIM_TypeDef, RCR) == 0x30U &&
                  offsetof(TIM_TypeDef, CCR1) == 0x34U && offsetof(TIM_TypeDef, CCR4) == 0x40U &&
                  offsetof(TIM_TypeDef, BDTR) == 0x44U && offsetof(TIM_TypeDef, DCR) == 0x48U &&
                  offsetof(TIM_TypeDef, DMAR) == 0x4CU,
              "TIM layout");

// clang-format off
#define CHIP_TIM_REGISTERS(X) \
  X(CR1, 1) \
  X(CR2, 1) \
  X(SMCR, 1) \
  X(DIER, 1) \
  X(SR, 1) \
  X(EGR, 1) \
  X(CCMR1, 1) \
  X(CCMR2, 1) \
  X(CCER, 1) \
  X(CNT, 1) \
  X(PSC, 1) \
  X(ARR, 1) \
  X(RCR, 1) \
  X(CCR1, 1) \
  X(CCR2, 1) \
  X(CCR3, 1) \
  X(CCR4, 1) \
  X(BDTR, 1) \
  X(DCR, 1) \
  X(DMAR, 1)
// clang-format on

constexpr uint32_t TIM_ARR_RESET_VALUE = 0x0000FFFFU;

// CR1
CHIP_BIT(TIM_CR1_CEN, 0);
CHIP_BIT(TIM_CR1_UDIS, 1);
CHIP_BIT(TIM_CR1_URS, 2);
CHIP_BIT(TIM_CR1_OPM, 3);
CHIP_BIT(TIM_CR1_DIR, 4);       // 1: down-counter
CHIP_FIELD(TIM_CR1_CMS, 5, 2);  // centre-aligned modes
CHIP_BIT(TIM_CR1_ARPE, 7);      // auto-reload preload
CHIP_FIELD(TIM_CR1_CKD, 8, 2);  // dead-time / filter clock division
// CR2
CHIP_BIT(TIM_CR2_CCDS, 3);
CHIP_FIELD(TIM_CR2_MMS, 4, 3);  // master mode: what drives TRGO
CHIP_VALUE(TIM_CR2_MMS_RESET, TIM_CR2_MMS, 0);
CHIP_VALUE(TIM_CR2_MMS_ENABLE, TIM_CR2_MMS, 1);
CHIP_VALUE(TIM_CR2_MMS_UPDATE, TIM_CR2_MMS, 2);
CHIP_VALUE(TIM_CR2_MMS_COMPARE_PULSE, TIM_CR2_MMS, 3);
CHIP_VALUE(TIM_CR2_MMS_OC1REF, TIM_CR2_MMS, 4);
CHIP_VALUE(TIM_CR2_MMS_OC2REF, TIM_CR2_MMS, 5);
CHIP_VALUE(TIM_CR2_MMS_OC3REF, TIM_CR2_MMS, 6);
CHIP_VALUE(TIM_CR2_MMS_OC4REF, TIM_CR2_MMS, 7);
CHIP_BIT(TIM_CR2_TI1S, 7);
// ... and the TIM1 bits (reserved in TIM2..TIM4)
CHIP_BIT(TIM_CR2_CCPC, 0);
CHIP_BIT(TIM_CR2_CCUS, 2);
CHIP_BIT(TIM_CR2_OIS1, 8);
CHIP_BIT(TIM_CR2_OIS1N, 9);
CHIP_BIT(TIM_CR2_OIS2, 10);
CHIP_BIT(TIM_CR2_OIS2N, 11);
CHIP_BIT(TIM_CR2_OIS3, 12);
CHIP_BIT(TIM_CR2_OIS3N, 13);
CHIP_BIT(TIM_CR2_OIS4, 14);
// SMCR
CHIP_FIELD(TIM_SMCR_SMS, 0, 3);  // 0: slave mode off, internal clock
CHIP_FIELD(TIM_SMCR_TS, 4, 3);
CHIP_BIT(TIM_SMCR_MSM, 7);
CHIP_FIELD(TIM_SMCR_ETF, 8, 4);
CHIP_FIELD(TIM_SMCR_ETPS, 12, 2);
CHIP_BIT(TIM_SMCR_ECE, 14);
CHIP_BIT(TIM_SMCR_ETP, 15);
// DIER
CHIP_BIT(TIM_DIER_UIE, 0);
CHIP_BIT(TIM_DIER_CC1IE, 1);
CHIP_BIT(TIM_DIER_CC2IE, 2);
CHIP_BIT(TIM_DIER_CC3IE, 3);
CHIP_BIT(TIM_DIER_CC4IE, 4);
CHIP_BIT(TIM_DIER_TIE, 6);
CHIP_BIT(TIM_DIER_UDE, 8);
CHIP_BIT(TIM_DIER_CC1DE, 9);
CHIP_BIT(TIM_DIER_CC2DE, 10);
CHIP_BIT(TIM_DIER_CC3DE, 11);
CHIP_BIT(TIM_DIER_CC4DE, 12);
CHIP_BIT(TIM_DIER_TDE, 14);
CHIP_BIT(TIM_DIER_COMIE, 5);   // TIM1
CHIP_BIT(TIM_DIER_BIE, 7);     // TIM1
CHIP_BIT(TIM_DIER_COMDE, 13);  // TIM1
// SR
CHIP_BIT(TIM_SR_UIF, 0);
CHIP_BIT(TIM_SR_CC1IF, 1);
CHIP_BIT(TIM_SR_CC2IF, 2);
CHIP_BIT(TIM_SR_CC3IF, 3);
CHIP_BIT(TIM_SR_CC4IF, 4);
CHIP_BIT(TIM_SR_TIF, 6);
CHIP_BIT(TIM_SR_CC1OF, 9);
CHIP_BIT(TIM_SR_CC2OF, 10);
CHIP_BIT(TIM_SR_CC3OF, 11);
CHIP_BIT(TIM_SR_CC4OF, 12);
CHIP_BIT(TIM_SR_COMIF, 5);  // TIM1
CHIP_BIT(TIM_SR_BIF, 7);    // TIM1
// EGR
CHIP_BIT(TIM_EGR_UG, 0);
CHIP_BIT(TIM_EGR_CC1G, 1);
CHIP_BIT(TIM_EGR_CC2G, 2);
CHIP_BIT(TIM_EGR_CC3G, 3);
CHIP_BIT(TIM_EGR_CC4G, 4);
CHIP_BIT(TIM_EGR_TG, 6);
CHIP_BIT(TIM_EGR_COMG, 5);  // TIM1
CHIP_BIT(TIM_EGR_BG, 7);    // TIM1
// CCMR1 (CCMR2 has the same layout for channels 3 and 4), output compare view
CHIP_FIELD(TIM_CCMR1_CC1S, 0, 2);
CHIP_BIT(TIM_CCMR1_OC1FE, 2);
CHIP_BIT(TIM_CCMR1_OC1PE, 3);
CHIP_FIELD(TIM_CCMR1_OC1M, 4, 3);
CHIP_BIT(TIM_CCMR1_OC1CE, 7);
CHIP_FIELD(TIM_CCMR1_CC2S, 8, 2);
CHIP_BIT(TIM_CCMR1_OC2FE, 10);
CHIP_BIT(TIM_CCMR1_OC2PE, 11);
CHIP_FIELD(TIM_CCMR1_OC2M, 12, 3);
CHIP_BIT(TIM_CCMR1_OC2CE, 15);
// ... input capture view
CHIP_FIELD(TIM_CCMR1_IC1PSC, 2, 2);
CHIP_FIELD(TIM_CCMR1_IC1F, 4, 4);
CHIP_FIELD(TIM_CCMR1_IC2PSC, 10, 2);
CHIP_FIELD(TIM_CCMR1_IC2F, 12, 4);
CHIP_FIELD(TIM_CCMR2_CC3S, 0, 2);
CHIP_BIT(TIM_CCMR2_OC3FE, 2);
CHIP_BIT(TIM_CCMR2_OC3PE, 3);
CHIP_FIELD(TIM_CCMR2_OC3M, 4, 3);
CHIP_BIT(TIM_CCMR2_OC3CE, 7);
CHIP_FIELD(TIM_CCMR2_CC4S, 8, 2);
CHIP_BIT(TIM_CCMR2_OC4FE, 10);
CHIP_BIT(TIM_CCMR2_OC4PE, 11);
CHIP_FIELD(TIM_CCMR2_OC4M, 12, 3);
CHIP_BIT(TIM_CCMR2_OC4CE, 15);
CHIP_FIELD(TIM_CCMR2_IC3PSC, 2, 2);
CHIP_FIELD(TIM_CCMR2_IC3F, 4, 4);
CHIP_FIELD(TIM_CCMR2_IC4PSC, 10, 2);
CHIP_FIELD(TIM_CCMR2_IC4F, 12, 4);
// CCER
CHIP_BIT(TIM_CCER_CC1E, 0);
CHIP_BIT(TIM_CCER_CC1P, 1);
CHIP_BIT(TIM_CCER_CC2E, 4);
CHIP_BIT(TIM_CCER_CC2P, 5);
CHIP_BIT(TIM_CCER_CC3E, 8);
CHIP_BIT(TIM_CCER_CC3P, 9);
CHIP_BIT(TIM_CCER_CC4E, 12);
CHIP_BIT(TIM_CCER_CC4P, 13);
CHIP_BIT(TIM_CCER_CC1NE, 2);  // TIM1 complementary outputs
CHIP_BIT(TIM_CCER_CC1NP, 3);
CHIP_BIT(TIM_CCER_CC2NE, 6);
CHIP_BIT(TIM_CCER_CC2NP, 7);
CHIP_BIT(TIM_CCER_CC3NE, 10);
CHIP_BIT(TIM_CCER_CC3NP, 11);
// 16-bit counter registers
CHIP_FIELD(TIM_CNT_CNT, 0, 16);
CHIP_FIELD(TIM_PSC_PSC, 0, 16);
CHIP_FIELD(TIM_ARR_ARR, 0, 16);
CHIP_FIELD(TIM_CCR1_CCR1, 0, 16);
CHIP_FIELD(TIM_CCR2_CCR2, 0, 16);
CHIP_FIELD(TIM_CCR3_CCR3, 0, 16);
CHIP_FIELD(TIM_CCR4_CCR4, 0, 16);
// RCR (TIM1): update event every REP + 1 counter overflows / underflows
CHIP_FIELD(TIM_RCR_REP, 0, 8);
// BDTR (TIM1)
CHIP_FIELD(TIM_BDTR_DTG, 0, 8);
CHIP_FIELD(TIM_BDTR_LOCK, 8, 2);
CHIP_BIT(TIM_BDTR_OSSI, 10);
CHIP_BIT(TIM_BDTR_OSSR, 11);
CHIP_BIT(TIM_BDTR_BKE, 12);
CHIP_BIT(TIM_BDTR_BKP, 13);
CHIP_BIT(TIM_BDTR_AOE, 14);
CHIP_BIT(TIM_BDTR_MOE, 15);
// DCR
CHIP_FIELD(TIM_DCR_DBA, 0, 5);
CHIP_FIELD(TIM_DCR_DBL, 8, 5);
// DMAR: an access reaches the register at DBA (burst transfers step on from there)
CHIP_FIELD(TIM_DMAR_DMAB, 0, 16);

#endif  // STM32F103_TIM_REGISTERS_H
