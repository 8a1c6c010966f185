// HAL real-time clock: set-up and the calendar on top of the seconds counter.
#include "stm32f1xx_hal.h"

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_RTC_Init(RTC_HandleTypeDef * /*hrtc*/) {
  return HAL_ERROR;
}

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_RTC_SetTime(RTC_HandleTypeDef * /*hrtc*/, RTC_TimeTypeDef * /*sTime*/,
                                  uint32_t /*Format*/) {
  return HAL_ERROR;
}

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_RTC_SetDate(RTC_HandleTypeDef * /*hrtc*/, RTC_DateTypeDef * /*sDate*/,
                                  uint32_t /*Format*/) {
  return HAL_ERROR;
}

// Not implemented yet: reports failure and writes nothing.
HAL_StatusTypeDef HAL_RTC_GetTime(RTC_HandleTypeDef * /*hrtc*/, RTC_TimeTypeDef * /*sTime*/,
                                  uint32_t /*Format*/) {
  return HAL_ERROR;
}

// Not implemented yet: reports failure and writes nothing.
HAL_StatusTypeDef HAL_RTC_GetDate(RTC_HandleTypeDef * /*hrtc*/, RTC_DateTypeDef * /*sDate*/,
                                  uint32_t /*Format*/) {
  return HAL_ERROR;
}

// Weak empty default: the firmware's own hook replaces it.
__attribute__((weak)) void HAL_RTC_MspInit(RTC_HandleTypeDef * /*hrtc*/) {}
