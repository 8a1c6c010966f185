// HAL real-time clock, extended: backup data registers and the RTC global interrupt.
#include "stm32f1xx_hal.h"

// Not implemented yet: does nothing.
void HAL_RTCEx_BKUPWrite(RTC_HandleTypeDef * /*hrtc*/, uint32_t /*BackupRegister*/,
                         uint32_t /*Data*/) {}

// Not implemented yet: does nothing.
void HAL_RTCEx_RTCIRQHandler(RTC_HandleTypeDef * /*hrtc*/) {}

// Weak empty default: the firmware's own callback replaces it.
__attribute__((weak)) void HAL_RTCEx_RTCEventCallback(RTC_HandleTypeDef * /*hrtc*/) {}

// Weak empty default: the firmware's own callback replaces it.
__attribute__((weak)) void HAL_RTCEx_RTCEventErrorCallback(RTC_HandleTypeDef * /*hrtc*/) {}
