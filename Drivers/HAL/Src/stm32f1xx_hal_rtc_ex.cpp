// HAL real-time clock, extended: backup data registers and the RTC global interrupt.
#include "stm32f1xx_hal.h"

// Register n of the ten 16-bit data registers lies at BKP_BASE + 4 * n.
void HAL_RTCEx_BKUPWrite(RTC_HandleTypeDef * /*hrtc*/, uint32_t BackupRegister, uint32_t Data) {
  assert_param(BackupRegister >= RTC_BKP_DR1 && BackupRegister <= RTC_BKP_DR10);
  *reinterpret_cast<volatile uint32_t *>(BKP_BASE + 4U * BackupRegister) = Data & BKP_DR_D_Msk;
}

// Serves the second event, when it is enabled and pending: an overflow at the same time is
// reported to the error callback and cleared, and leaves the handle in ERROR; otherwise the
// event callback runs and the handle is READY. The second flag is cleared either way.
void HAL_RTCEx_RTCIRQHandler(RTC_HandleTypeDef *hrtc) {
  RTC_TypeDef *rtc = hrtc->Instance;
  if ((rtc->CRH & RTC_IT_SEC) == 0U || (rtc->CRL & RTC_FLAG_SEC) == 0U) {
    return;
  }
  if ((rtc->CRL & RTC_FLAG_OW) != 0U) {
    HAL_RTCEx_RTCEventErrorCallback(hrtc);
    rtc->CRL &= ~RTC_FLAG_OW;
    hrtc->State = HAL_RTC_STATE_ERROR;
  } else {
    HAL_RTCEx_RTCEventCallback(hrtc);
    hrtc->State = HAL_RTC_STATE_READY;
  }
  rtc->CRL &= ~RTC_FLAG_SEC;
}

// Weak empty default: the firmware's own callback replaces it.
__attribute__((weak)) void HAL_RTCEx_RTCEventCallback(RTC_HandleTypeDef * /*hrtc*/) {}

// Weak empty default: the firmware's own callback replaces it.
__attribute__((weak)) void HAL_RTCEx_RTCEventErrorCallback(RTC_HandleTypeDef * /*hrtc*/) {}
