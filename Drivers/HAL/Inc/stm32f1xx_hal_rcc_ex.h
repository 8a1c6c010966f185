// HAL clock control, extended: the kernel clocks of the RTC and the converter.
#ifndef STM32F1XX_HAL_RCC_EX_H
#define STM32F1XX_HAL_RCC_EX_H

#include "stm32f1xx_hal_def.h"

struct RCC_PeriphCLKInitTypeDef {
  uint32_t PeriphClockSelection;  // RCC_PERIPHCLK_* or-ed: which clocks to configure
  uint32_t RTCClockSelection;     // RCC_RTCCLKSOURCE_*
  uint32_t AdcClockSelection;     // RCC_ADCPCLK2_DIV*
  uint32_t UsbClockSelection;     // not acted on: the USB clock is not served
};

constexpr uint32_t RCC_PERIPHCLK_RTC = 0x00000001U;
constexpr uint32_t RCC_PERIPHCLK_ADC = 0x00000002U;

// Converter clock divider, as the RCC_CFGR_ADCPRE field in place.
constexpr uint32_t RCC_ADCPCLK2_DIV2 = RCC_CFGR_ADCPRE_DIV2;
constexpr uint32_t RCC_ADCPCLK2_DIV4 = RCC_CFGR_ADCPRE_DIV4;
constexpr uint32_t RCC_ADCPCLK2_DIV6 = RCC_CFGR_ADCPRE_DIV6;
constexpr uint32_t RCC_ADCPCLK2_DIV8 = RCC_CFGR_ADCPRE_DIV8;

extern "C" {
// RTC clock source and converter clock divider. The RTC source can only change through a
// reset of the whole backup domain (RTC counter, prescaler and backup registers cleared),
// which is made only when another source than the requested one is already selected.
// HAL_TIMEOUT when backup-domain writes or the LSE restart after that reset do not come.
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef *PeriphClkInit);
// The RTC kernel clock in Hz (PeriphClk RCC_PERIPHCLK_RTC, the only one asked for): LSE_VALUE
// while the LSE is selected and ready, 0 otherwise (no clock, or another source, which this
// platform does not serve).
uint32_t HAL_RCCEx_GetPeriphCLKFreq(uint32_t PeriphClk);
}

#endif  // STM32F1XX_HAL_RCC_EX_H
