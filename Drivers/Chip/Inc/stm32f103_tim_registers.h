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
// clang-format off
#define CHIP_TIM_CR1_FIELDS(X) \
  X(TIM_CR1, CEN, 0, 1) \
  X(TIM_CR1, UDIS, 1, 1) \
  X(TIM_CR1, URS, 2, 1) \
  X(TIM_CR1, OPM, 3, 1) \
  X(TIM_CR1, DIR, 4, 1) /* 1: down-counter */ \
  X(TIM_CR1, CMS, 5, 2) /* centre-aligned modes */ \
  X(TIM_CR1, ARPE, 7, 1) /* auto-reload preload */ \
  X(TIM_CR1, CKD, 8, 2) /* dead-time / filter clock division */
// clang-format on
CHIP_TIM_CR1_FIELDS(CHIP_DEFINE_FIELD)
// CR2
// clang-format off
#define CHIP_TIM_CR2_FIELDS(X) \
  X(TIM_CR2, CCPC, 0, 1) \
  X(TIM_CR2, CCUS, 2, 1) \
  X(TIM_CR2, CCDS, 3, 1) \
  X(TIM_CR2, MMS, 4, 3) /* master mode: what drives TRGO */ \
  X(TIM_CR2, TI1S, 7, 1) \
  X(TIM_CR2, OIS1, 8, 1) \
  X(TIM_CR2, OIS1N, 9, 1) \
  X(TIM_CR2, OIS2, 10, 1) \
  X(TIM_CR2, OIS2N, 11, 1) \
  X(TIM_CR2, OIS3, 12, 1) \
  X(TIM_CR2, OIS3N, 13, 1) \
  X(TIM_CR2, OIS4, 14, 1)
// clang-format on
CHIP_TIM_CR2_FIELDS(CHIP_DEFINE_FIELD)
CHIP_VALUE(TIM_CR2_MMS_RESET, TIM_CR2_MMS, 0);
CHIP_VALUE(TIM_CR2_MMS_ENABLE, TIM_CR2_MMS, 1);
CHIP_VALUE(TIM_CR2_MMS_UPDATE, TIM_CR2_MMS, 2);
CHIP_VALUE(TIM_CR2_MMS_COMPARE_PULSE, TIM_CR2_MMS, 3);
CHIP_VALUE(TIM_CR2_MMS_OC1REF, TIM_CR2_MMS, 4);
CHIP_VALUE(TIM_CR2_MMS_OC2REF, TIM_CR2_MMS, 5);
CHIP_VALUE(TIM_CR2_MMS_OC3REF, TIM_CR2_MMS, 6);
CHIP_VALUE(TIM_CR2_MMS_OC4REF, TIM_CR2_MMS, 7);
// ... and the TIM1 bits (reserved in TIM2..TIM4)
// SMCR
// clang-format off
#define CHIP_TIM_SMCR_FIELDS(X) \
  X(TIM_SMCR, SMS, 0, 3) /* 0: slave mode off, internal clock */ \
  X(TIM_SMCR, TS, 4, 3) \
  X(TIM_SMCR, MSM, 7, 1) \
  X(TIM_SMCR, ETF, 8, 4) \
  X(TIM_SMCR, ETPS, 12, 2) \
  X(TIM_SMCR, ECE, 14, 1) \
  X(TIM_SMCR, ETP, 15, 1)
// clang-format on
CHIP_TIM_SMCR_FIELDS(CHIP_DEFINE_FIELD)
// DIER
// clang-format off
#define CHIP_TIM_DIER_FIELDS(X) \
  X(TIM_DIER, UIE, 0, 1) \
  X(TIM_DIER, CC1IE, 1, 1) \
  X(TIM_DIER, CC2IE, 2, 1) \
  X(TIM_DIER, CC3IE, 3, 1) \
  X(TIM_DIER, CC4IE, 4, 1) \
  X(TIM_DIER, COMIE, 5, 1) /* TIM1 */ \
  X(TIM_DIER, TIE, 6, 1) \
  X(TIM_DIER, BIE, 7, 1) /* TIM1 */ \
  X(TIM_DIER, UDE, 8, 1) \
  X(TIM_DIER, CC1DE, 9, 1) \
  X(TIM_DIER, CC2DE, 10, 1) \
  X(TIM_DIER, CC3DE, 11, 1) \
  X(TIM_DIER, CC4DE, 12, 1) \
  X(TIM_DIER, COMDE, 13, 1) /* TIM1 */ \
  X(TIM_DIER, TDE, 14, 1)
// clang-format on
CHIP_TIM_DIER_FIELDS(CHIP_DEFINE_FIELD)
// SR
// clang-format off
#define CHIP_TIM_SR_FIELDS(X) \
  X(TIM_SR, UIF, 0, 1) \
  X(TIM_SR, CC1IF, 1, 1) \
  X(TIM_SR, CC2IF, 2, 1) \
  X(TIM_SR, CC3IF, 3, 1) \
  X(TIM_SR, CC4IF, 4, 1) \
  X(TIM_SR, COMIF, 5, 1) /* TIM1 */ \
  X(TIM_SR, TIF, 6, 1) \
  X(TIM_SR, BIF, 7, 1) /* TIM1 */ \
  X(TIM_SR, CC1OF, 9, 1) \
  X(TIM_SR, CC2OF, 10, 1) \
  X(TIM_SR, CC3OF, 11, 1) \
  X(TIM_SR, CC4OF, 12, 1)
// clang-format on
CHIP_TIM_SR_FIELDS(CHIP_DEFINE_FIELD)
// EGR
// clang-format off
#define CHIP_TIM_EGR_FIELDS(X) \
  X(TIM_EGR, UG, 0, 1) \
  X(TIM_EGR, CC1G, 1, 1) \
  X(TIM_EGR, CC2G, 2, 1) \
  X(TIM_EGR, CC3G, 3, 1) \
  X(TIM_EGR, CC4G, 4, 1) \
  X(TIM_EGR, COMG, 5, 1) /* TIM1 */ \
  X(TIM_EGR, TG, 6, 1) \
  X(TIM_EGR, BG, 7, 1) /* TIM1 */
// clang-format on
CHIP_TIM_EGR_FIELDS(CHIP_DEFINE_FIELD)
// CCMR1 (CCMR2 has the same layout for channels 3 and 4), output compare view
// clang-format off
#define CHIP_TIM_CCMR1_FIELDS(X) \
  X(TIM_CCMR1, CC1S, 0, 2) \
  X(TIM_CCMR1, OC1FE, 2, 1) \
  X(TIM_CCMR1, OC1PE, 3, 1) \
  X(TIM_CCMR1, OC1M, 4, 3) \
  X(TIM_CCMR1, OC1CE, 7, 1) \
  X(TIM_CCMR1, CC2S, 8, 2) \
  X(TIM_CCMR1, OC2FE, 10, 1) \
  X(TIM_CCMR1, OC2PE, 11, 1) \
  X(TIM_CCMR1, OC2M, 12, 3) \
  X(TIM_CCMR1, OC2CE, 15, 1)
// clang-format on
CHIP_TIM_CCMR1_FIELDS(CHIP_DEFINE_FIELD)
// ... its input capture view, other names for the same bits (outside the field table)
CHIP_FIELD(TIM_CCMR1_IC1PSC, 2, 2);
CHIP_FIELD(TIM_CCMR1_IC1F, 4, 4);
CHIP_FIELD(TIM_CCMR1_IC2PSC, 10, 2);
CHIP_FIELD(TIM_CCMR1_IC2F, 12, 4);
// clang-format off
#define CHIP_TIM_CCMR2_FIELDS(X) \
  X(TIM_CCMR2, CC3S, 0, 2) \
  X(TIM_CCMR2, OC3FE, 2, 1) \
  X(TIM_CCMR2, OC3PE, 3, 1) \
  X(TIM_CCMR2, OC3M, 4, 3) \
  X(TIM_CCMR2, OC3CE, 7, 1) \
  X(TIM_CCMR2, CC4S, 8, 2) \
  X(TIM_CCMR2, OC4FE, 10, 1) \
  X(TIM_CCMR2, OC4PE, 11, 1) \
  X(TIM_CCMR2, OC4M, 12, 3) \
  X(TIM_CCMR2, OC4CE, 15, 1)
// clang-format on
CHIP_TIM_CCMR2_FIELDS(CHIP_DEFINE_FIELD)
// ... its input capture view (outside the field table)
CHIP_FIELD(TIM_CCMR2_IC3PSC, 2, 2);
CHIP_FIELD(TIM_CCMR2_IC3F, 4, 4);
CHIP_FIELD(TIM_CCMR2_IC4PSC, 10, 2);
CHIP_FIELD(TIM_CCMR2_IC4F, 12, 4);
// CCER
// clang-format off
#define CHIP_TIM_CCER_FIELDS(X) \
  X(TIM_CCER, CC1E, 0, 1) \
  X(TIM_CCER, CC1P, 1, 1) \
  X(TIM_CCER, CC1NE, 2, 1) /* TIM1 complementary outputs */ \
  X(TIM_CCER, CC1NP, 3, 1) \
  X(TIM_CCER, CC2E, 4, 1) \
  X(TIM_CCER, CC2P, 5, 1) \
  X(TIM_CCER, CC2NE, 6, 1) \
  X(TIM_CCER, CC2NP, 7, 1) \
  X(TIM_CCER, CC3E, 8, 1) \
  X(TIM_CCER, CC3P, 9, 1) \
  X(TIM_CCER, CC3NE, 10, 1) \
  X(TIM_CCER, CC3NP, 11, 1) \
  X(TIM_CCER, CC4E, 12, 1) \
  X(TIM_CCER, CC4P, 13, 1)
// clang-format on
CHIP_TIM_CCER_FIELDS(CHIP_DEFINE_FIELD)
// 16-bit counter registers
// clang-format off
#define CHIP_TIM_CNT_FIELDS(X) \
  X(TIM_CNT, CNT, 0, 16)
// clang-format on
CHIP_TIM_CNT_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_TIM_PSC_FIELDS(X) \
  X(TIM_PSC, PSC, 0, 16)
// clang-format on
CHIP_TIM_PSC_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_TIM_ARR_FIELDS(X) \
  X(TIM_ARR, ARR, 0, 16)
// clang-format on
CHIP_TIM_ARR_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_TIM_CCR1_FIELDS(X) \
  X(TIM_CCR1, CCR1, 0, 16)
// clang-format on
CHIP_TIM_CCR1_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_TIM_CCR2_FIELDS(X) \
  X(TIM_CCR2, CCR2, 0, 16)
// clang-format on
CHIP_TIM_CCR2_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_TIM_CCR3_FIELDS(X) \
  X(TIM_CCR3, CCR3, 0, 16)
// clang-format on
CHIP_TIM_CCR3_FIELDS(CHIP_DEFINE_FIELD)
// clang-format off
#define CHIP_TIM_CCR4_FIELDS(X) \
  X(TIM_CCR4, CCR4, 0, 16)
// clang-format on
CHIP_TIM_CCR4_FIELDS(CHIP_DEFINE_FIELD)
// RCR (TIM1): update event every REP + 1 counter overflows / underflows
// clang-format off
#define CHIP_TIM_RCR_FIELDS(X) \
  X(TIM_RCR, REP, 0, 8)
// clang-format on
CHIP_TIM_RCR_FIELDS(CHIP_DEFINE_FIELD)
// BDTR (TIM1)
// clang-format off
#define CHIP_TIM_BDTR_FIELDS(X) \
  X(TIM_BDTR, DTG, 0, 8) \
  X(TIM_BDTR, LOCK, 8, 2) \
  X(TIM_BDTR, OSSI, 10, 1) \
  X(TIM_BDTR, OSSR, 11, 1) \
  X(TIM_BDTR, BKE, 12, 1) \
  X(TIM_BDTR, BKP, 13, 1) \
  X(TIM_BDTR, AOE, 14, 1) \
  X(TIM_BDTR, MOE, 15, 1)
// clang-format on
CHIP_TIM_BDTR_FIELDS(CHIP_DEFINE_FIELD)
// DCR
// clang-format off
#define CHIP_TIM_DCR_FIELDS(X) \
  X(TIM_DCR, DBA, 0, 5) \
  X(TIM_DCR, DBL, 8, 5)
// clang-format on
CHIP_TIM_DCR_FIELDS(CHIP_DEFINE_FIELD)
// DMAR: an access reaches the register at DBA (burst transfers step on from there)
// clang-format off
#define CHIP_TIM_DMAR_FIELDS(X) \
  X(TIM_DMAR, DMAB, 0, 16)
// clang-format on
CHIP_TIM_DMAR_FIELDS(CHIP_DEFINE_FIELD)

#endif  // STM32F103_TIM_REGISTERS_H
