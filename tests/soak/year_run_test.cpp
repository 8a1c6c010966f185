// A simulated year from the preset on the real image: the calendar read every quarter of an
// hour, the core halted in between while the RTC (and the acquisition) runs on and woken for
// the last 0.4 ms (two passes of the loop) before each reading. Every reading must be the calendar
// an independent count of dates gives, and every result of the pass the literal reference computes
// from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "calendar_rule.h"
#include "calendar_walk.h"
#include "firmware_board.h"
#include "run_length.h"
#include "stm32f103_registers.h"

namespace {

using vboard::kTicksPerSecond;

constexpr uint32_t kQuarter = 900;
// The first reading at 15:00:30, 70 s after the preset (14:59:20), and one every 900 s of the
// RTC's count from there: the year's 35040, or in the short form those through the first
// midnight (where the day number is recomputed) to 01:00:30.
constexpr uint32_t kFirst = 15 * 3600 + 30;
constexpr uint32_t kReadings = soak_or(365U * 96U, 41U);
constexpr int kReportedMismatches = 5;

TEST(LongRun, AYearOfQuarterHourlyReadingsFollowsTheCalendarAndTheReference) {
  vboard::BoardOptions options;
  options.analog_inputs = {{1, 2048}, {2, 1000}};
  std::string error;
  auto fw = FirmwareBoard::load(options, true, &error);
  ASSERT_TRUE(fw) << error;
  ASSERT_TRUE(fw->run_through_bring_up(10 * kTicksPerSecond));
  CalendarWalk walk(*fw);
  ReferenceTracking reference;
  const TrackingSample first = walk.sample();
  ASSERT_EQ(first.hour, 14U);
  ASSERT_EQ(first.minutes, 59U);
  ASSERT_EQ(reference.check(first), "");

  CalendarDate date{18, 7, 31};
  uint32_t time_of_day = kFirst;
  uint32_t days = 0, mismatches = 0;
  for (uint32_t n = 0; n < kReadings && !fw->board().stopped(); ++n) {
    walk.wake_at(time_of_day);
    const TrackingSample s = walk.sample();
    const std::string diff = reference.check(s);
    const bool calendar_right =
        s.hour == time_of_day / 3600 && s.minutes == time_of_day / 60 % 60 && s.seconds == 30 &&
        s.month == date.month && s.day == date.day && s.year == date.year &&
        s.date_month == date.month && s.date_day == date.day && s.weekday == weekday(date);
    const bool samples_right = s.adc_val[0] == 2048U && s.adc_val[1] == 1000U;
    if (!calendar_right || !samples_right || !diff.empty()) {
      if (++mismatches <= kReportedMismatches) {
        ADD_FAILURE() << "reading " << n << ", expected " << date << ' ' << time_of_day
                      << " s: read " << 2000 + s.year << '-' << +s.month << '-' << +s.day << ' '
                      << +s.hour << ':' << +s.minutes << ':' << +s.seconds << " weekday "
                      << +s.weekday << ", samples " << s.adc_val[0] << ' ' << s.adc_val[1] << ";"
                      << diff;
      }
    }
    time_of_day += kQuarter;
    if (time_of_day >= CalendarWalk::kSecondsPerDay) {
      time_of_day -= CalendarWalk::kSecondsPerDay;
      date = next_day(date);
      ++days;
    }
  }
  EXPECT_EQ(mismatches, 0U);
  EXPECT_FALSE(fw->board().stopped()) << fw->board().stop_report().text;
  EXPECT_TRUE(fw->board().unmodelled_accesses().empty());
  // The acquisition ran on through the halts (the samples above are fresh): the flags of its
  // last scan wait for each wake-up, which serves half and complete transfer.
  EXPECT_GE(fw->board().exception_entries(16 + DMA1_Channel1_IRQn), 2U * kReadings);
  // The stack stayed within its reserve all year.
  const auto reserve = fw->elf().symbol("_Min_Stack_Size");
  const auto stack = fw->board().stack_bytes();
  ASSERT_TRUE(reserve && stack);
  EXPECT_LE(*stack, reserve->value);
  std::cout << "year run: " << kReadings << " readings over " << days << " days to " << date
            << ", day number " << reference.globals().day_of_year << ", " << mismatches
            << " mismatches, stack " << *stack << " bytes\n";
}

}  // namespace
