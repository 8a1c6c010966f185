// The HAL's pure rules, as the HAL itself calls them: the RTC calendar (day advance, leap
// years, the 8-bit year, the weekday), the counter as time of day, the SysTick reload limit
// and the time-out comparison. The calendar is also checked day by day against the C
// library's own calendar (timegm / gmtime), an independent computation.
#include <gtest/gtest.h>

#include <ctime>

#include "stm32f1xx_hal_logic.h"

namespace {

using hal::CalendarDate;

bool same_date(const CalendarDate &a, const CalendarDate &b) {
  return a.year == b.year && a.month == b.month && a.date == b.date;
}

std::string text(const CalendarDate &d) {
  return std::to_string(d.date) + "." + std::to_string(d.month) + ". year " +
         std::to_string(d.year);
}

TEST(Calendar, DayAdvanceAtTheEndsOfMonthsAndYears) {
  struct Case {
    CalendarDate from;
    uint32_t days;
    CalendarDate expected;
  };
  const Case cases[] = {
      {{20, 2, 28}, 1, {20, 2, 29}},   // leap year
      {{0, 2, 28}, 1, {0, 2, 29}},     // 2000: a multiple of 400
      {{19, 2, 28}, 1, {19, 3, 1}},    // common year
      {{100, 2, 28}, 1, {100, 3, 1}},  // 2100: a multiple of 100 only
      {{20, 2, 29}, 1, {20, 3, 1}},    //
      {{18, 4, 30}, 1, {18, 5, 1}},    // the 30-day months
      {{18, 6, 30}, 1, {18, 7, 1}},    //
      {{18, 9, 30}, 1, {18, 10, 1}},   //
      {{18, 11, 30}, 1, {18, 12, 1}},  //
      {{18, 1, 30}, 1, {18, 1, 31}},   // a 31-day month goes on past 30
      {{18, 7, 31}, 1, {18, 8, 1}},    // July and August both have 31 days
      {{18, 8, 30}, 1, {18, 8, 31}},   //
      {{18, 12, 31}, 1, {19, 1, 1}},   // new year
      {{255, 12, 31}, 1, {0, 1, 1}},   // the 8-bit year wraps
      {{18, 7, 31}, 0, {18, 7, 31}},   // no day passed
      {{18, 7, 31}, 3, {18, 8, 3}},    // several days in one step
      {{20, 2, 25}, 10, {20, 3, 6}},   // ... across a leap day
      {{19, 2, 25}, 10, {19, 3, 7}},   // ... and across a common February
      {{20, 1, 1}, 366, {21, 1, 1}},   // a whole leap year
      {{255, 12, 1}, 61, {0, 1, 31}},  // across the wrap
  };
  for (const Case &c : cases) {
    const CalendarDate got = hal::advance_days(c.from, c.days);
    EXPECT_TRUE(same_date(got, c.expected))
        << text(c.from) << " + " << c.days << " days: " << text(got) << ", expected "
        << text(c.expected);
  }
}

TEST(Calendar, WeekdayOfThePresetIgnoresTheOneGiven) {
  // The firmware passes 1 (Monday) with 31 July 2018, a Tuesday.
  EXPECT_EQ(hal::weekday(18, 7, 31), 2U);
  EXPECT_EQ(hal::weekday(0, 1, 1), 6U);      // Saturday 1 January 2000
  EXPECT_EQ(hal::weekday(255, 12, 31), 1U);  // Monday 31 December 2255
}

// Every day of 2000..2255: the day after it and its weekday as the C library's calendar
// gives them (its year 2256 being the HAL's year 0 after the wrap).
TEST(Calendar, EveryDayAgreesWithTheLibraryCalendar) {
  std::tm start{};
  start.tm_year = 2000 - 1900;
  start.tm_mon = 0;
  start.tm_mday = 1;
  const time_t first = timegm(&start);
  CalendarDate d{0, 1, 1};
  int mismatches = 0;
  for (time_t t = first;; t += 86400) {
    std::tm now{};
    gmtime_r(&t, &now);
    if (now.tm_year + 1900 > 2255) {
      break;
    }
    const CalendarDate library{static_cast<uint8_t>(now.tm_year + 1900 - 2000),
                               static_cast<uint8_t>(now.tm_mon + 1),
                               static_cast<uint8_t>(now.tm_mday)};
    if (!same_date(d, library) || hal::weekday(d.year, d.month, d.date) != now.tm_wday) {
      ADD_FAILURE() << "HAL " << text(d) << " weekday " << +hal::weekday(d.year, d.month, d.date)
                    << ", library " << text(library) << " weekday " << now.tm_wday;
      if (++mismatches == 5) {
        return;
      }
      d = library;
    }
    d = hal::next_day(d);
  }
  EXPECT_TRUE(same_date(d, CalendarDate{0, 1, 1})) << text(d);
}

TEST(Calendar, CounterAsTimeOfDayAndWholeDays) {
  struct Case {
    uint32_t counter;
    uint32_t days;
    uint8_t hours, minutes, seconds;
  };
  const Case cases[] = {
      {0U, 0U, 0, 0, 0},
      {53960U, 0U, 14, 59, 20},            // the preset
      {86399U, 0U, 23, 59, 59},            //
      {53960U + 32440U, 1U, 0, 0, 0},      // 9 h 0 min 40 s after the preset
      {3U * 86400U + 3661U, 3U, 1, 1, 1},  // several days at once
      {0xFFFFFFFFU, 49710U, 6, 28, 15},    // the largest counter
  };
  for (const Case &c : cases) {
    const hal::CounterTime t = hal::split_counter(c.counter);
    EXPECT_EQ(t.days, c.days) << c.counter;
    EXPECT_EQ(t.hours, c.hours) << c.counter;
    EXPECT_EQ(t.minutes, c.minutes) << c.counter;
    EXPECT_EQ(t.seconds, c.seconds) << c.counter;
  }
}

TEST(Calendar, SettingTheDateFoldsTheCounterOnlyFromTwentyFiveHours) {
  EXPECT_FALSE(hal::date_set_folds_counter(53960U));
  EXPECT_FALSE(hal::date_set_folds_counter(86400U));  // 24:00:00 is left to the next read
  EXPECT_FALSE(hal::date_set_folds_counter(89999U));  // 24:59:59
  EXPECT_TRUE(hal::date_set_folds_counter(90000U));   // 25:00:00
}

TEST(SysTick, ReloadMustFitTwentyFourBits) {
  struct Case {
    uint32_t ticks;
    bool fits;
  };
  const Case cases[] = {
      {72000U, true},        // 1 ms at 72 MHz
      {1U, true},            // reload 0
      {0x01000000U, true},   // reload 0xFFFFFF
      {0x01000001U, false},  // reload 0x1000000
      {0U, false},           // ticks - 1 wraps to 0xFFFFFFFF
  };
  for (const Case &c : cases) {
    EXPECT_EQ(hal::systick_reload_fits(c.ticks), c.fits) << c.ticks;
  }
}

TEST(TimeOut, ExpiresOnceMoreThanTheLimitHasPassedAcrossTheWrap) {
  struct Case {
    uint32_t start, now, limit;
    bool expired;
  };
  const Case cases[] = {
      {0xFFFFFFF0U, 0xFFFFFFF0U + 100U, 100U, false},  // now has wrapped to 0x54
      {0xFFFFFFF0U, 0xFFFFFFF0U + 101U, 100U, true},
      {0xFFFFFFF0U, 0xFFFFFFFFU, 100U, false},
      {1000U, 1100U, 100U, false},
      {1000U, 1101U, 100U, true},
      {7U, 7U, 0U, false},
      {7U, 8U, 0U, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(hal::timed_out(c.start, c.now, c.limit), c.expired)
        << "start " << c.start << ", now " << c.now << ", limit " << c.limit;
  }
}

}  // namespace
