// HAL real-time clock: set-up and the calendar on top of the seconds counter. The counter
// holds the time of day in seconds; the date lives in the handle and moves on whenever a
// read finds that the counter has passed whole days.
#include "stm32f1xx_hal.h"

namespace {

bool wait_write_done(const RTC_TypeDef *rtc) {
  return hal_wait_register(rtc->CRL, RTC_CRL_RTOFF, RTC_CRL_RTOFF, RTC_TIMEOUT_VALUE);
}

// Counter, prescaler and alarm can only be written in configuration mode, entered once the
// last write has completed. The writes take effect when it is left.
bool enter_configuration(RTC_TypeDef *rtc) {
  if (!wait_write_done(rtc)) {
    return false;
  }
  rtc->CRL |= RTC_CRL_CNF;
  return true;
}

bool leave_configuration(RTC_TypeDef *rtc) {
  rtc->CRL &= ~RTC_CRL_CNF;
  return wait_write_done(rtc);
}

// The register pairs hold a 32-bit value in the low halves of two words, high half first.
bool write_pair(RTC_TypeDef *rtc, volatile uint32_t &high, volatile uint32_t &low, uint32_t value) {
  if (!enter_configuration(rtc)) {
    return false;
  }
  high = value >> 16U;
  low = value & RTC_CNTL_RTC_CNT;
  return leave_configuration(rtc);
}

bool write_counter(RTC_TypeDef *rtc, uint32_t value) {
  return write_pair(rtc, rtc->CNTH, rtc->CNTL, value);
}

// The alarm registers are write-only on the chip, so nothing here reads them back.
bool write_alarm(RTC_TypeDef *rtc, uint32_t value) {
  return write_pair(rtc, rtc->ALRH, rtc->ALRL, value);
}

// The counter may step between the reads of its halves: when the high half changed, the
// second high half goes with a fresh low half.
__attribute__((noinline)) uint32_t read_counter(const RTC_TypeDef *rtc) {
  const uint32_t high = rtc->CNTH & RTC_CNTH_RTC_CNT;
  const uint32_t low = rtc->CNTL & RTC_CNTL_RTC_CNT;
  const uint32_t high_again = rtc->CNTH & RTC_CNTH_RTC_CNT;
  if (high == high_again) {
    return high << 16U | low;
  }
  return high_again << 16U | (rtc->CNTL & RTC_CNTL_RTC_CNT);
}

// The APB1 copies of the RTC registers are valid again once RSF is set anew.
bool wait_synchronised(RTC_TypeDef *rtc) {
  rtc->CRL &= ~RTC_CRL_RSF;
  return hal_wait_register(rtc->CRL, RTC_CRL_RSF, RTC_CRL_RSF, RTC_TIMEOUT_VALUE);
}

void set_weekday(RTC_DateTypeDef &date) {
  date.WeekDay = hal::weekday(date.Year, date.Month, date.Date);
}

// Ends a SetTime or SetDate: state and lock.
HAL_StatusTypeDef finish_update(RTC_HandleTypeDef *hrtc, bool ok) {
  hrtc->State = ok ? HAL_RTC_STATE_READY : HAL_RTC_STATE_ERROR;
  __HAL_UNLOCK(hrtc);
  return ok ? HAL_OK : HAL_ERROR;
}

// Prescaler reload that makes the counter advance once a second: the RTC clock's frequency
// minus one, or the value given. False when the RTC clock is not running.
bool prescaler_reload(uint32_t asynch_prediv, uint32_t *reload) {
  if (asynch_prediv != RTC_AUTO_1_SECOND) {
    *reload = asynch_prediv;
    return true;
  }
  const uint32_t hz = HAL_RCCEx_GetPeriphCLKFreq(RCC_PERIPHCLK_RTC);
  *reload = hz - 1U;
  return hz != 0U;
}

}  // namespace

// Synchronises with the RTC, clears its flags, routes the chosen signal to the tamper pin
// (tamper detection off) and loads the prescaler; counter and alarm are left alone. The date
// in the handle starts at 1 January of year 0.
HAL_StatusTypeDef HAL_RTC_Init(RTC_HandleTypeDef *hrtc) {
  if (hrtc->State == HAL_RTC_STATE_RESET) {
    hrtc->Lock = HAL_UNLOCKED;
    HAL_RTC_MspInit(hrtc);
  }
  hrtc->State = HAL_RTC_STATE_BUSY;
  RTC_TypeDef *rtc = hrtc->Instance;
  if (!wait_synchronised(rtc) || !enter_configuration(rtc)) {
    hrtc->State = HAL_RTC_STATE_ERROR;
    return HAL_ERROR;
  }
  rtc->CRL &= ~(RTC_CRL_SECF | RTC_CRL_ALRF | RTC_CRL_OWF);
  if (hrtc->Init.OutPut != RTC_OUTPUTSOURCE_NONE) {
    BKP->CR &= ~BKP_CR_TPE;
  }
  MODIFY_REG(BKP->RTCCR, BKP_RTCCR_CCO | BKP_RTCCR_ASOE | BKP_RTCCR_ASOS, hrtc->Init.OutPut);
  // Without an RTC clock no prescaler is written, and configuration mode is left all the same.
  uint32_t reload = 0U;
  const bool clocked = prescaler_reload(hrtc->Init.AsynchPrediv, &reload);
  if (clocked) {
    rtc->PRLH = (reload >> 16U) & RTC_PRLH_PRL_Msk;
    rtc->PRLL = reload & RTC_PRLL_PRL_Msk;
  }
  if (!leave_configuration(rtc) || !clocked) {
    hrtc->State = HAL_RTC_STATE_ERROR;
    return HAL_ERROR;
  }
  hrtc->DateToUpdate.Year = 0U;
  hrtc->DateToUpdate.Month = 1U;
  hrtc->DateToUpdate.Date = 1U;
  hrtc->State = HAL_RTC_STATE_READY;
  return HAL_OK;
}

// The time of day as the counter value, without range check; the second and overflow flags
// are cleared.
HAL_StatusTypeDef HAL_RTC_SetTime(RTC_HandleTypeDef *hrtc, RTC_TimeTypeDef *sTime,
                                  uint32_t Format) {
  assert_param(Format == RTC_FORMAT_BIN);
  UNUSED(Format);
  __HAL_LOCK(hrtc);
  hrtc->State = HAL_RTC_STATE_BUSY;
  RTC_TypeDef *rtc = hrtc->Instance;
  const uint32_t counter =
      sTime->Hours * hal::kSecondsPerHour + sTime->Minutes * 60U + uint32_t{sTime->Seconds};
  if (!write_counter(rtc, counter)) {
    return finish_update(hrtc, false);
  }
  rtc->CRL &= ~(RTC_CRL_SECF | RTC_CRL_OWF);
  return finish_update(hrtc, true);
}

// The date into the handle, without range check, with the weekday computed (the one given is
// replaced, in the caller's record too). A counter past 24:59:59 is folded back into one day.
HAL_StatusTypeDef HAL_RTC_SetDate(RTC_HandleTypeDef *hrtc, RTC_DateTypeDef *sDate,
                                  uint32_t Format) {
  assert_param(Format == RTC_FORMAT_BIN);
  UNUSED(Format);
  __HAL_LOCK(hrtc);
  hrtc->State = HAL_RTC_STATE_BUSY;
  RTC_DateTypeDef &date = hrtc->DateToUpdate;
  date.Year = sDate->Year;
  date.Month = sDate->Month;
  date.Date = sDate->Date;
  set_weekday(date);
  sDate->WeekDay = date.WeekDay;
  RTC_TypeDef *rtc = hrtc->Instance;
  const uint32_t counter = read_counter(rtc);
  if (!hal::date_set_folds_counter(counter)) {
    return finish_update(hrtc, true);
  }
  return finish_update(hrtc, write_counter(rtc, counter % hal::kSecondsPerDay));
}

// The time of day. Once the counter has passed whole days, they come off the counter, the
// alarm is cleared (this HAL sets none, so none is pending that would have to move with the
// counter) and the date in the handle moves on by as many days. HAL_ERROR without writing
// anything when the counter has overflowed, and, with the time already written but the date
// not moved, when a register write fails.
HAL_StatusTypeDef HAL_RTC_GetTime(RTC_HandleTypeDef *hrtc, RTC_TimeTypeDef *sTime,
                                  uint32_t Format) {
  assert_param(Format == RTC_FORMAT_BIN);
  UNUSED(Format);
  RTC_TypeDef *rtc = hrtc->Instance;
  if ((rtc->CRL & RTC_CRL_OWF) != 0U) {
    return HAL_ERROR;
  }
  const uint32_t counter = read_counter(rtc);
  const hal::CounterTime time = hal::split_counter(counter);
  sTime->Hours = time.hours;
  sTime->Minutes = time.minutes;
  sTime->Seconds = time.seconds;
  if (time.days == 0U) {
    return HAL_OK;
  }
  if (!write_counter(rtc, counter - time.days * hal::kSecondsPerDay) ||
      !write_alarm(rtc, RTC_ALARM_RESETVALUE)) {
    return HAL_ERROR;
  }
  RTC_DateTypeDef &date = hrtc->DateToUpdate;
  const hal::CalendarDate advanced =
      hal::advance_days({date.Year, date.Month, date.Date}, time.days);
  date.Year = advanced.year;
  date.Month = advanced.month;
  date.Date = advanced.date;
  set_weekday(date);
  return HAL_OK;
}

// The date, brought up to date first by a read of the time.
HAL_StatusTypeDef HAL_RTC_GetDate(RTC_HandleTypeDef *hrtc, RTC_DateTypeDef *sDate,
                                  uint32_t Format) {
  RTC_TimeTypeDef time = {};
  if (HAL_RTC_GetTime(hrtc, &time, Format) != HAL_OK) {
    return HAL_ERROR;
  }
  *sDate = hrtc->DateToUpdate;
  return HAL_OK;
}

// Weak empty default: the firmware's own hook replaces it.
__attribute__((weak)) void HAL_RTC_MspInit(RTC_HandleTypeDef * /*hrtc*/) {}
