// The HAL's pure rules, apart from any register: the calendar that the RTC operations keep on
// top of the seconds counter, the SysTick reload limit and the time-out comparison. The HAL
// itself calls these, and the host tests call the very same functions.
#ifndef STM32F1XX_HAL_LOGIC_H
#define STM32F1XX_HAL_LOGIC_H

#include <cstdint>

namespace hal {

// ---- Time-outs and the tick ----

// A wait that began at tick `start` has run out once MORE than `limit` ticks have passed.
// The unsigned difference stays right across the wrap of the tick counter.
constexpr bool timed_out(uint32_t start, uint32_t now, uint32_t limit) {
  return now - start > limit;
}

// SysTick counts from a 24-bit reload value down to zero: `ticks` clock cycles per period
// need the reload ticks - 1, which must fit the 24 bits (ticks 0 wraps and does not fit).
constexpr uint32_t kSysTickReloadMax = 0x00FFFFFFU;
constexpr bool systick_reload_fits(uint32_t ticks) {
  return ticks - 1U <= kSysTickReloadMax;
}

// ---- Calendar ----

// A calendar date as the RTC operations keep it: Year counts from 2000 in 8 bits.
struct CalendarDate {
  uint8_t year;   // 0..255: 2000..2255
  uint8_t month;  // 1..12
  uint8_t date;   // 1..31
};

constexpr uint32_t kSecondsPerHour = 3600U;
constexpr uint32_t kSecondsPerDay = 24U * kSecondsPerHour;

// Leap rule of the Gregorian calendar on the stored year; 2000 is a multiple of 400, so it
// holds for 2000 + year.
constexpr bool is_leap_year(uint8_t year) {
  return year % 4U == 0U && (year % 100U != 0U || year % 400U == 0U);
}

// 31 days in January, March, May, July, August, October and December, 30 in April, June,
// September and November: from August on the odd-even pattern flips, hence month / 8.
constexpr uint8_t days_in_month(uint8_t month, uint8_t year) {
  if (month == 2U) {
    return is_leap_year(year) ? 29U : 28U;
  }
  return static_cast<uint8_t>(30U + ((month + month / 8U) & 1U));
}

// The day after `d`: the last day of a month is followed by the first of the next, 31
// December by 1 January of the next year, whose 8 bits wrap from 255 to 0.
constexpr CalendarDate next_day(CalendarDate d) {
  if (d.date < days_in_month(d.month, d.year)) {
    ++d.date;
  } else if (d.month < 12U) {
    d.date = 1U;
    ++d.month;
  } else {
    d.date = 1U;
    d.month = 1U;
    ++d.year;
  }
  return d;
}

// `days` days after `d`, one day at a time.
constexpr CalendarDate advance_days(CalendarDate d, uint32_t days) {
  for (; days != 0U; --days) {
    d = next_day(d);
  }
  return d;
}

// Day of the week of 2000 + year, month, date: 0 Sunday .. 6 Saturday (Gregorian, right for
// every date of 2000..2255). Counts days from a fixed origin with the year starting in March,
// so that the leap day is the year's last: the months March..February then have lengths
// whose running sum is (153 * m + 2) / 5 for m = 0..11. A year's 365 days are 52 weeks and
// one day, so only the year itself counts for the weekday; the offset 2 puts 1 January 2000
// on a Saturday.
constexpr uint8_t weekday(uint8_t year, uint8_t month, uint8_t date) {
  uint32_t y = 2000U + year;
  uint32_t m = month;
  if (m < 3U) {
    --y;
    m += 12U;
  }
  const uint32_t days = y + y / 4U - y / 100U + y / 400U + (153U * (m - 3U) + 2U) / 5U + date;
  return static_cast<uint8_t>((days + 2U) % 7U);
}

// The RTC counter read as time of day: whole days that have passed, and the time within the
// current day.
struct CounterTime {
  uint32_t days;
  uint8_t hours;  // 0..23
  uint8_t minutes;
  uint8_t seconds;
};

constexpr CounterTime split_counter(uint32_t counter) {
  const uint32_t hours = counter / kSecondsPerHour;
  const uint32_t within_hour = counter % kSecondsPerHour;
  return {hours / 24U, static_cast<uint8_t>(hours % 24U), static_cast<uint8_t>(within_hour / 60U),
          static_cast<uint8_t>(within_hour % 60U)};
}

// Setting the date folds the counter back into one day only once its whole hours exceed 24,
// that is from 25:00:00 on; a counter in hour 24 is left for the next read to roll over.
constexpr bool date_set_folds_counter(uint32_t counter) {
  return counter / kSecondsPerHour > 24U;
}

}  // namespace hal

#endif  // STM32F1XX_HAL_LOGIC_H
