// HAL real-time clock: the RTC counter as time of day, with the calendar date kept in the
// handle. Records, handle, constants and the calendar operations.
#ifndef STM32F1XX_HAL_RTC_H
#define STM32F1XX_HAL_RTC_H

#include "stm32f1xx_hal_def.h"

struct RTC_InitTypeDef {
  uint32_t AsynchPrediv;  // prescaler reload 0..0xFFFFF, or RTC_AUTO_1_SECOND
  uint32_t OutPut;        // RTC_OUTPUTSOURCE_*: signal on the tamper pin
};

// Time of day, plain numbers with RTC_FORMAT_BIN.
struct RTC_TimeTypeDef {
  uint8_t Hours;    // 0..23
  uint8_t Minutes;  // 0..59
  uint8_t Seconds;  // 0..59
};

// Calendar date, plain numbers with RTC_FORMAT_BIN.
struct RTC_DateTypeDef {
  uint8_t WeekDay;  // RTC_WEEKDAY_*: 0 Sunday .. 6 Saturday
  uint8_t Month;    // 1..12
  uint8_t Date;     // 1..31
  uint8_t Year;     // years after 2000
};

enum HAL_RTCStateTypeDef {
  HAL_RTC_STATE_RESET = 0x00U,
  HAL_RTC_STATE_READY = 0x01U,
  HAL_RTC_STATE_BUSY = 0x02U,
  HAL_RTC_STATE_TIMEOUT = 0x03U,
  HAL_RTC_STATE_ERROR = 0x04U,
};

struct RTC_HandleTypeDef {
  RTC_TypeDef *Instance;  // RTC registers
  RTC_InitTypeDef Init;
  RTC_DateTypeDef DateToUpdate;  // the calendar date, held only here
  HAL_LockTypeDef Lock;
  volatile HAL_RTCStateTypeDef State;
};

// Number format of the calendar records: plain binary numbers, the only format served.
constexpr uint32_t RTC_FORMAT_BIN = 0x00000000U;

// Prescaler derived from the RTC clock so that the counter advances once a second.
constexpr uint32_t RTC_AUTO_1_SECOND = 0xFFFFFFFFU;

constexpr uint32_t RTC_OUTPUTSOURCE_NONE = 0x00000000U;
constexpr uint32_t RTC_OUTPUTSOURCE_CALIBCLOCK = BKP_RTCCR_CCO;
constexpr uint32_t RTC_OUTPUTSOURCE_ALARM = BKP_RTCCR_ASOE;
constexpr uint32_t RTC_OUTPUTSOURCE_SECOND = BKP_RTCCR_ASOS | BKP_RTCCR_ASOE;

// Alarm register value that means "no alarm" (its reset value). The HAL sets no alarm.
constexpr uint32_t RTC_ALARM_RESETVALUE = 0xFFFFFFFFU;
// Time-out of every RTC register wait, in ticks.
constexpr uint32_t RTC_TIMEOUT_VALUE = 1000U;

// Flags (CRL) and interrupt sources (CRH).
constexpr uint32_t RTC_FLAG_RTOFF = RTC_CRL_RTOFF;
constexpr uint32_t RTC_FLAG_RSF = RTC_CRL_RSF;
constexpr uint32_t RTC_FLAG_OW = RTC_CRL_OWF;
constexpr uint32_t RTC_FLAG_ALRAF = RTC_CRL_ALRF;
constexpr uint32_t RTC_FLAG_SEC = RTC_CRL_SECF;
constexpr uint32_t RTC_IT_OW = RTC_CRH_OWIE;
constexpr uint32_t RTC_IT_ALRA = RTC_CRH_ALRIE;
constexpr uint32_t RTC_IT_SEC = RTC_CRH_SECIE;

// Weekday and month codes. They are macros, BCD-coded as the chip maker's HAL has them
// (October is 0x10), so that code which wants plain month numbers can replace them.
#ifndef RTC_WEEKDAY_MONDAY
#define RTC_WEEKDAY_SUNDAY ((uint8_t)0x00)
#define RTC_WEEKDAY_MONDAY ((uint8_t)0x01)
#define RTC_WEEKDAY_TUESDAY ((uint8_t)0x02)
#define RTC_WEEKDAY_WEDNESDAY ((uint8_t)0x03)
#define RTC_WEEKDAY_THURSDAY ((uint8_t)0x04)
#define RTC_WEEKDAY_FRIDAY ((uint8_t)0x05)
#define RTC_WEEKDAY_SATURDAY ((uint8_t)0x06)
#endif
#ifndef RTC_MONTH_JANUARY
#define RTC_MONTH_JANUARY ((uint8_t)0x01)
#define RTC_MONTH_FEBRUARY ((uint8_t)0x02)
#define RTC_MONTH_MARCH ((uint8_t)0x03)
#define RTC_MONTH_APRIL ((uint8_t)0x04)
#define RTC_MONTH_MAY ((uint8_t)0x05)
#define RTC_MONTH_JUNE ((uint8_t)0x06)
#define RTC_MONTH_JULY ((uint8_t)0x07)
#define RTC_MONTH_AUGUST ((uint8_t)0x08)
#define RTC_MONTH_SEPTEMBER ((uint8_t)0x09)
#define RTC_MONTH_OCTOBER ((uint8_t)0x10)
#define RTC_MONTH_NOVEMBER ((uint8_t)0x11)
#define RTC_MONTH_DECEMBER ((uint8_t)0x12)
#endif

// Every operation takes Format RTC_FORMAT_BIN. Init, SetTime and SetDate leave the handle
// READY, or ERROR with HAL_ERROR when an RTC register wait exceeds RTC_TIMEOUT_VALUE ticks
// (Init also when the RTC clock does not run); SetTime and SetDate give HAL_BUSY while the
// handle is locked. GetTime and GetDate change neither state nor lock.
extern "C" {
HAL_StatusTypeDef HAL_RTC_Init(RTC_HandleTypeDef *hrtc);
HAL_StatusTypeDef HAL_RTC_SetTime(RTC_HandleTypeDef *hrtc, RTC_TimeTypeDef *sTime, uint32_t Format);
HAL_StatusTypeDef HAL_RTC_SetDate(RTC_HandleTypeDef *hrtc, RTC_DateTypeDef *sDate, uint32_t Format);
HAL_StatusTypeDef HAL_RTC_GetTime(RTC_HandleTypeDef *hrtc, RTC_TimeTypeDef *sTime, uint32_t Format);
HAL_StatusTypeDef HAL_RTC_GetDate(RTC_HandleTypeDef *hrtc, RTC_DateTypeDef *sDate, uint32_t Format);

// Low-level hook of HAL_RTC_Init (backup access, clock gates, interrupt line). Empty unless
// the firmware has one.
void HAL_RTC_MspInit(RTC_HandleTypeDef *hrtc);
}

#include "stm32f1xx_hal_rtc_ex.h"

#endif  // STM32F1XX_HAL_RTC_H
