// Calendar sampling: the day number rule, and the day latch over sequences of readings.
#include <gtest/gtest.h>

#include <cstdint>

#include "tracking.h"

namespace {

using tracking::CalendarReading;
using tracking::CalendarState;

TEST(DayNumber, FirstOfEachMonthIsOffsetPlusOne) {
  // floor((month - 1) * 30.4), including June and November where the product is whole.
  const uint32_t offsets[12] = {0, 30, 60, 91, 121, 152, 182, 212, 243, 273, 304, 334};
  for (uint8_t month = 1; month <= 12; ++month) {
    EXPECT_EQ(tracking::day_number(month, 1, 0), offsets[month - 1] + 1u) << "month " << +month;
  }
}

TEST(DayNumber, ListedDates) {
  struct Case {
    uint8_t month, day, hour;
    uint32_t expected;
  };
  const Case cases[] = {
      {7, 31, 14, 214},  // the preset calendar at reset: afternoon 1 added
      {7, 31, 11, 213},  // same date before noon
      {7, 31, 12, 214},  // the afternoon 1 starts at 12:00
      {8, 1, 0, 213},    {8, 2, 0, 214}, {1, 31, 0, 31}, {2, 1, 0, 31},
      {2, 28, 0, 58},    {2, 29, 0, 59}, {3, 1, 0, 61},  {12, 31, 0, 365},
      {12, 31, 23, 366}, {1, 1, 0, 1},   {1, 1, 12, 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(tracking::day_number(c.month, c.day, c.hour), c.expected)
        << +c.month << "/" << +c.day << " " << +c.hour << "h";
  }
}

// One pass of the calendar sampling and the state it must leave.
struct Pass {
  bool read_ok;
  CalendarReading read;  // hour, minutes, seconds, day, month
  uint32_t day_flag;
  uint32_t day_of_year;
};

void run_passes(const Pass *passes, size_t count) {
  CalendarState state{};
  for (size_t i = 0; i < count; ++i) {
    const Pass &p = passes[i];
    const CalendarState before = state;
    state = tracking::calendar_pass(state, p.read_ok, p.read);
    const CalendarReading &expected_calendar = p.read_ok ? p.read : before.calendar;
    EXPECT_EQ(state.latch.day_flag, p.day_flag) << "pass " << i;
    EXPECT_EQ(state.latch.day_of_year, p.day_of_year) << "pass " << i;
    EXPECT_EQ(state.calendar.hour, expected_calendar.hour) << "pass " << i;
    EXPECT_EQ(state.calendar.minutes, expected_calendar.minutes) << "pass " << i;
    EXPECT_EQ(state.calendar.seconds, expected_calendar.seconds) << "pass " << i;
    EXPECT_EQ(state.calendar.day, expected_calendar.day) << "pass " << i;
    EXPECT_EQ(state.calendar.month, expected_calendar.month) << "pass " << i;
  }
}

TEST(DayLatch, AcrossMidnightAfterResetAtPresetCalendar) {
  const Pass passes[] = {
      {true, {14, 59, 20, 31, 7}, 1, 214},  // first pass: latch open, afternoon 1 added
      {true, {23, 59, 59, 31, 7}, 1, 214},  // value held for the rest of the day
      {true, {0, 0, 0, 31, 7}, 0, 214},     // old date paired with 00:00:00: latch opens only
      {true, {0, 0, 1, 1, 8}, 0, 213},      // during 00:00 every pass recomputes, stays open
      {true, {0, 0, 59, 1, 8}, 0, 213},     //
      {true, {0, 1, 0, 1, 8}, 1, 213},      // first pass after 00:00: recompute and set
      {true, {12, 30, 0, 1, 8}, 1, 213},    // no afternoon 1 any more
      {true, {0, 0, 5, 2, 8}, 0, 213},      // next midnight opens the latch
      {true, {0, 2, 0, 2, 8}, 1, 214},      // and the first pass after it recomputes
  };
  run_passes(passes, sizeof passes / sizeof passes[0]);
}

TEST(DayLatch, MissedMidnightMinuteKeepsValueAnotherDay) {
  const Pass passes[] = {
      {true, {9, 0, 0, 10, 3}, 1, 70},
      {true, {23, 59, 30, 10, 3}, 1, 70},
      {true, {0, 1, 0, 11, 3}, 1, 70},  // no pass within 00:00: the latch never opened
  };
  run_passes(passes, sizeof passes / sizeof passes[0]);
}

TEST(DayLatch, FailedReadKeepsEverything) {
  // The garbage a failed read may leave in the records: month 0 and 00:00 would otherwise
  // reach the day number or open the latch.
  const CalendarReading garbage{0, 0, 0, 0, 0};
  const Pass passes[] = {
      {false, garbage, 0, 0},                // failed first pass: latch stays open, nothing set
      {true, {14, 59, 20, 31, 7}, 1, 214},   //
      {false, garbage, 1, 214},              // set latch not opened by the garbage 00:00
      {true, {0, 0, 10, 1, 8}, 0, 214},      // 00:00 opens the set latch
      {false, {23, 59, 0, 31, 13}, 0, 214},  // open latch: no recompute from a bad reading
      {true, {0, 1, 0, 1, 8}, 1, 213},
  };
  run_passes(passes, sizeof passes / sizeof passes[0]);
}

}  // namespace
