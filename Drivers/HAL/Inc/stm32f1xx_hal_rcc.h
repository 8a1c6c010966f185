// HAL clock control: oscillator and bus-clock configuration records, their constants, the
// peripheral clock-gate macros and the clock operations.
#ifndef STM32F1XX_HAL_RCC_H
#define STM32F1XX_HAL_RCC_H

#include "stm32f1xx_hal_def.h"

// PLL part of the oscillator record.
struct RCC_PLLInitTypeDef {
  uint32_t PLLState;   // RCC_PLL_NONE, RCC_PLL_OFF, RCC_PLL_ON
  uint32_t PLLSource;  // RCC_PLLSOURCE_HSI_DIV2, RCC_PLLSOURCE_HSE
  uint32_t PLLMUL;     // RCC_PLL_MUL2 .. RCC_PLL_MUL16
};

struct RCC_OscInitTypeDef {
  uint32_t OscillatorType;       // RCC_OSCILLATORTYPE_* or-ed: which oscillators to configure
  uint32_t HSEState;             // RCC_HSE_ON, RCC_HSE_BYPASS
  uint32_t HSEPredivValue;       // RCC_HSE_PREDIV_DIV1, RCC_HSE_PREDIV_DIV2
  uint32_t LSEState;             // RCC_LSE_ON, RCC_LSE_BYPASS
  uint32_t HSIState;             // RCC_HSI_ON, RCC_HSI_OFF: not acted on
  uint32_t HSICalibrationValue;  // HSI trim, 0 .. 0x1F: not acted on
  uint32_t LSIState;             // RCC_LSI_ON, RCC_LSI_OFF: not acted on
  RCC_PLLInitTypeDef PLL;
};

struct RCC_ClkInitTypeDef {
  uint32_t ClockType;       // RCC_CLOCKTYPE_* or-ed: which clocks to configure
  uint32_t SYSCLKSource;    // RCC_SYSCLKSOURCE_*
  uint32_t AHBCLKDivider;   // RCC_SYSCLK_DIV*
  uint32_t APB1CLKDivider;  // RCC_HCLK_DIV*
  uint32_t APB2CLKDivider;  // RCC_HCLK_DIV*
};

// The oscillators HAL_RCC_OscConfig configures. HSI runs from reset and LSI is never needed,
// so those two are left as they are (their fields in the record are not acted on).
constexpr uint32_t RCC_OSCILLATORTYPE_NONE = 0x00000000U;
constexpr uint32_t RCC_OSCILLATORTYPE_HSE = 0x00000001U;
constexpr uint32_t RCC_OSCILLATORTYPE_LSE = 0x00000004U;

constexpr uint32_t RCC_HSE_OFF = 0x00000000U;
constexpr uint32_t RCC_HSE_ON = RCC_CR_HSEON;
constexpr uint32_t RCC_HSE_BYPASS = RCC_CR_HSEBYP | RCC_CR_HSEON;
constexpr uint32_t RCC_HSE_PREDIV_DIV1 = 0x00000000U;
constexpr uint32_t RCC_HSE_PREDIV_DIV2 = RCC_CFGR_PLLXTPRE;

constexpr uint32_t RCC_LSE_OFF = 0x00000000U;
constexpr uint32_t RCC_LSE_ON = RCC_BDCR_LSEON;
constexpr uint32_t RCC_LSE_BYPASS = RCC_BDCR_LSEBYP | RCC_BDCR_LSEON;

constexpr uint32_t RCC_HSI_OFF = 0x00000000U;
constexpr uint32_t RCC_HSI_ON = RCC_CR_HSION;
constexpr uint32_t RCC_HSICALIBRATION_DEFAULT = 0x10U;

constexpr uint32_t RCC_LSI_OFF = 0x00000000U;
constexpr uint32_t RCC_LSI_ON = RCC_CSR_LSION;

constexpr uint32_t RCC_PLL_NONE = 0x00000000U;
constexpr uint32_t RCC_PLL_OFF = 0x00000001U;
constexpr uint32_t RCC_PLL_ON = 0x00000002U;
constexpr uint32_t RCC_PLLSOURCE_HSI_DIV2 = 0x00000000U;
constexpr uint32_t RCC_PLLSOURCE_HSE = RCC_CFGR_PLLSRC;
constexpr uint32_t RCC_PLL_MUL2 = RCC_CFGR_PLLMULL2;
constexpr uint32_t RCC_PLL_MUL3 = RCC_CFGR_PLLMULL3;
constexpr uint32_t RCC_PLL_MUL4 = RCC_CFGR_PLLMULL4;
constexpr uint32_t RCC_PLL_MUL5 = RCC_CFGR_PLLMULL5;
constexpr uint32_t RCC_PLL_MUL6 = RCC_CFGR_PLLMULL6;
constexpr uint32_t RCC_PLL_MUL7 = RCC_CFGR_PLLMULL7;
constexpr uint32_t RCC_PLL_MUL8 = RCC_CFGR_PLLMULL8;
constexpr uint32_t RCC_PLL_MUL9 = RCC_CFGR_PLLMULL9;
constexpr uint32_t RCC_PLL_MUL10 = RCC_CFGR_PLLMULL10;
constexpr uint32_t RCC_PLL_MUL11 = RCC_CFGR_PLLMULL11;
constexpr uint32_t RCC_PLL_MUL12 = RCC_CFGR_PLLMULL12;
constexpr uint32_t RCC_PLL_MUL13 = RCC_CFGR_PLLMULL13;
constexpr uint32_t RCC_PLL_MUL14 = RCC_CFGR_PLLMULL14;
constexpr uint32_t RCC_PLL_MUL15 = RCC_CFGR_PLLMULL15;
constexpr uint32_t RCC_PLL_MUL16 = RCC_CFGR_PLLMULL16;

constexpr uint32_t RCC_CLOCKTYPE_SYSCLK = 0x00000001U;
constexpr uint32_t RCC_CLOCKTYPE_HCLK = 0x00000002U;
constexpr uint32_t RCC_CLOCKTYPE_PCLK1 = 0x00000004U;
constexpr uint32_t RCC_CLOCKTYPE_PCLK2 = 0x00000008U;

constexpr uint32_t RCC_SYSCLKSOURCE_HSI = RCC_CFGR_SW_HSI;
constexpr uint32_t RCC_SYSCLKSOURCE_HSE = RCC_CFGR_SW_HSE;
constexpr uint32_t RCC_SYSCLKSOURCE_PLLCLK = RCC_CFGR_SW_PLL;
constexpr uint32_t RCC_SYSCLKSOURCE_STATUS_HSI = RCC_CFGR_SWS_HSI;
constexpr uint32_t RCC_SYSCLKSOURCE_STATUS_HSE = RCC_CFGR_SWS_HSE;
constexpr uint32_t RCC_SYSCLKSOURCE_STATUS_PLLCLK = RCC_CFGR_SWS_PLL;

// AHB divider, as the RCC_CFGR_HPRE field in place.
constexpr uint32_t RCC_SYSCLK_DIV1 = RCC_CFGR_HPRE_DIV1;
constexpr uint32_t RCC_SYSCLK_DIV2 = RCC_CFGR_HPRE_DIV2;
constexpr uint32_t RCC_SYSCLK_DIV4 = RCC_CFGR_HPRE_DIV4;
constexpr uint32_t RCC_SYSCLK_DIV8 = RCC_CFGR_HPRE_DIV8;
constexpr uint32_t RCC_SYSCLK_DIV16 = RCC_CFGR_HPRE_DIV16;
constexpr uint32_t RCC_SYSCLK_DIV64 = RCC_CFGR_HPRE_DIV64;
constexpr uint32_t RCC_SYSCLK_DIV128 = RCC_CFGR_HPRE_DIV128;
constexpr uint32_t RCC_SYSCLK_DIV256 = RCC_CFGR_HPRE_DIV256;
constexpr uint32_t RCC_SYSCLK_DIV512 = RCC_CFGR_HPRE_DIV512;
// APB dividers, as the RCC_CFGR_PPRE1 field in place; for APB2 the HAL shifts them left by 3.
constexpr uint32_t RCC_HCLK_DIV1 = RCC_CFGR_PPRE1_DIV1;
constexpr uint32_t RCC_HCLK_DIV2 = RCC_CFGR_PPRE1_DIV2;
constexpr uint32_t RCC_HCLK_DIV4 = RCC_CFGR_PPRE1_DIV4;
constexpr uint32_t RCC_HCLK_DIV8 = RCC_CFGR_PPRE1_DIV8;
constexpr uint32_t RCC_HCLK_DIV16 = RCC_CFGR_PPRE1_DIV16;

// RTC clock source, as the RCC_BDCR_RTCSEL field in place.
constexpr uint32_t RCC_RTCCLKSOURCE_NO_CLK = RCC_BDCR_RTCSEL_NOCLOCK;
constexpr uint32_t RCC_RTCCLKSOURCE_LSE = RCC_BDCR_RTCSEL_LSE;
constexpr uint32_t RCC_RTCCLKSOURCE_LSI = RCC_BDCR_RTCSEL_LSI;
constexpr uint32_t RCC_RTCCLKSOURCE_HSE_DIV128 = RCC_BDCR_RTCSEL_HSE;

// Time-outs in ticks of HAL_GetTick; a wait fails once more than this many have passed.
constexpr uint32_t HSE_TIMEOUT_VALUE = HSE_STARTUP_TIMEOUT;
constexpr uint32_t RCC_LSE_TIMEOUT_VALUE = LSE_STARTUP_TIMEOUT;
constexpr uint32_t PLL_TIMEOUT_VALUE = 2U;
constexpr uint32_t CLOCKSWITCH_TIMEOUT_VALUE = 5000U;
constexpr uint32_t RCC_DBP_TIMEOUT_VALUE = 100U;

// Bit-band aliases in RCC BDCR: one word write switches the RTC on or off, or holds the
// whole backup domain in reset.
constexpr uint32_t RCC_BDCR_RTCEN_BB =
    bitband_alias(RCC_BASE + offsetof(RCC_TypeDef, BDCR), RCC_BDCR_RTCEN_Pos);
constexpr uint32_t RCC_BDCR_BDRST_BB =
    bitband_alias(RCC_BASE + offsetof(RCC_TypeDef, BDCR), RCC_BDCR_BDRST_Pos);

// Opens a peripheral clock gate: sets the enable bit and reads the register back, so the
// clock runs before the next access to the peripheral.
void hal_rcc_clock_enable(volatile uint32_t &enable_register, uint32_t enable_bit);

#define __HAL_RCC_DMA1_CLK_ENABLE() hal_rcc_clock_enable(RCC->AHBENR, RCC_AHBENR_DMA1EN)
#define __HAL_RCC_CRC_CLK_ENABLE() hal_rcc_clock_enable(RCC->AHBENR, RCC_AHBENR_CRCEN)
#define __HAL_RCC_AFIO_CLK_ENABLE() hal_rcc_clock_enable(RCC->APB2ENR, RCC_APB2ENR_AFIOEN)
#define __HAL_RCC_GPIOA_CLK_ENABLE() hal_rcc_clock_enable(RCC->APB2ENR, RCC_APB2ENR_IOPAEN)
#define __HAL_RCC_GPIOB_CLK_ENABLE() hal_rcc_clock_enable(RCC->APB2ENR, RCC_APB2ENR_IOPBEN)
#define __HAL_RCC_GPIOC_CLK_ENABLE() hal_rcc_clock_enable(RCC->APB2ENR, RCC_APB2ENR_IOPCEN)
#define __HAL_RCC_GPIOD_CLK_ENABLE() hal_rcc_clock_enable(RCC->APB2ENR, RCC_APB2ENR_IOPDEN)
#define __HAL_RCC_GPIOE_CLK_ENABLE() hal_rcc_clock_enable(RCC->APB2ENR, RCC_APB2ENR_IOPEEN)
#define __HAL_RCC_ADC1_CLK_ENABLE() hal_rcc_clock_enable(RCC->APB2ENR, RCC_APB2ENR_ADC1EN)
#define __HAL_RCC_ADC2_CLK_ENABLE() hal_rcc_clock_enable(RCC->APB2ENR, RCC_APB2ENR_ADC2EN)
#define __HAL_RCC_TIM1_CLK_ENABLE() hal_rcc_clock_enable(RCC->APB2ENR, RCC_APB2ENR_TIM1EN)
#define __HAL_RCC_TIM2_CLK_ENABLE() hal_rcc_clock_enable(RCC->APB1ENR, RCC_APB1ENR_TIM2EN)
#define __HAL_RCC_TIM3_CLK_ENABLE() hal_rcc_clock_enable(RCC->APB1ENR, RCC_APB1ENR_TIM3EN)
#define __HAL_RCC_TIM4_CLK_ENABLE() hal_rcc_clock_enable(RCC->APB1ENR, RCC_APB1ENR_TIM4EN)
#define __HAL_RCC_BKP_CLK_ENABLE() hal_rcc_clock_enable(RCC->APB1ENR, RCC_APB1ENR_BKPEN)
#define __HAL_RCC_PWR_CLK_ENABLE() hal_rcc_clock_enable(RCC->APB1ENR, RCC_APB1ENR_PWREN)

// RTC on/off through the bit-band alias of RCC_BDCR_RTCEN.
#define __HAL_RCC_RTC_ENABLE() (*reinterpret_cast<volatile uint32_t *>(RCC_BDCR_RTCEN_BB) = 1U)
#define __HAL_RCC_RTC_DISABLE() (*reinterpret_cast<volatile uint32_t *>(RCC_BDCR_RTCEN_BB) = 0U)

extern "C" {
// Starts HSE and LSE (switching them off is not served) and sets up the PLL, in that order,
// returning at the first failure: HAL_TIMEOUT when one is not ready in time, HAL_ERROR when
// the PLL to be changed runs the system clock.
HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef *RCC_OscInitStruct);
// Flash latency, bus dividers and the switch of the system clock to the PLL (the one source
// served); then SystemCoreClock and the tick follow the new clock. HAL_ERROR when the latency
// does not take or the PLL is not locked, HAL_TIMEOUT when the switch does not happen.
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef *RCC_ClkInitStruct, uint32_t FLatency);
}

#include "stm32f1xx_hal_rcc_ex.h"

#endif  // STM32F1XX_HAL_RCC_H
