// HAL clock control, extended: peripheral kernel clocks (RTC, converter, USB).
#ifndef STM32F1XX_HAL_RCC_EX_H
#define STM32F1XX_HAL_RCC_EX_H

#include "stm32f1xx_hal_def.h"

struct RCC_PeriphCLKInitTypeDef {
  uint32_t PeriphClockSelection;  // RCC_PERIPHCLK_* or-ed: which clocks to configure
  uint32_t RTCClockSelection;     // RCC_RTCCLKSOURCE_*
  uint32_t AdcClockSelection;     // RCC_ADCPCLK2_DIV*
  uint32_t UsbClockSelection;     // RCC_USBCLKSOURCE_*
};

constexpr uint32_t RCC_PERIPHCLK_RTC = 0x00000001U;
constexpr uint32_t RCC_PERIPHCLK_ADC = 0x00000002U;
constexpr uint32_t RCC_PERIPHCLK_USB = 0x00000010U;

// Converter clock divider, as the RCC_CFGR_ADCPRE field in place.
constexpr uint32_t RCC_ADCPCLK2_DIV2 = RCC_CFGR_ADCPRE_DIV2;
constexpr uint32_t RCC_ADCPCLK2_DIV4 = RCC_CFGR_ADCPRE_DIV4;
constexpr uint32_t RCC_ADCPCLK2_DIV6 = RCC_CFGR_ADCPRE_DIV6;
constexpr uint32_t RCC_ADCPCLK2_DIV8 = RCC_CFGR_ADCPRE_DIV8;

constexpr uint32_t RCC_USBCLKSOURCE_PLL_DIV1_5 = 0x00000000U;
constexpr uint32_t RCC_USBCLKSOURCE_PLL = RCC_CFGR_USBPRE;

extern "C" {
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef *PeriphClkInit);
// Kernel clock of one peripheral (RCC_PERIPHCLK_*) in Hz; 0 when it has no running clock.
uint32_t HAL_RCCEx_GetPeriphCLKFreq(uint32_t PeriphClk);
}

#endif  // STM32F1XX_HAL_RCC_EX_H
