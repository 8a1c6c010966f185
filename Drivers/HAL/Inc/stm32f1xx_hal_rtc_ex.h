// HAL real-time clock, extended: backup data registers and the RTC global interrupt.
#ifndef STM32F1XX_HAL_RTC_EX_H
#define STM32F1XX_HAL_RTC_EX_H

#include "stm32f1xx_hal_rtc.h"

// Backup data register numbers: register n lies at BKP_BASE + 4 * n.
constexpr uint32_t RTC_BKP_DR1 = 1U;
constexpr uint32_t RTC_BKP_DR2 = 2U;
constexpr uint32_t RTC_BKP_DR3 = 3U;
constexpr uint32_t RTC_BKP_DR4 = 4U;
constexpr uint32_t RTC_BKP_DR5 = 5U;
constexpr uint32_t RTC_BKP_DR6 = 6U;
constexpr uint32_t RTC_BKP_DR7 = 7U;
constexpr uint32_t RTC_BKP_DR8 = 8U;
constexpr uint32_t RTC_BKP_DR9 = 9U;
constexpr uint32_t RTC_BKP_DR10 = 10U;

extern "C" {
// Writes the low 16 bits of Data into backup data register BackupRegister (RTC_BKP_DRn).
void HAL_RTCEx_BKUPWrite(RTC_HandleTypeDef *hrtc, uint32_t BackupRegister, uint32_t Data);
// Serves the RTC second event (RTC global interrupt).
void HAL_RTCEx_RTCIRQHandler(RTC_HandleTypeDef *hrtc);

// Event callbacks of HAL_RTCEx_RTCIRQHandler; empty unless the firmware has its own.
void HAL_RTCEx_RTCEventCallback(RTC_HandleTypeDef *hrtc);
void HAL_RTCEx_RTCEventErrorCallback(RTC_HandleTypeDef *hrtc);
}

#endif  // STM32F1XX_HAL_RTC_EX_H
