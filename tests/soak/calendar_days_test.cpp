// The calendar day by day over long spans on the real image: a century from the preset
// (2100 is no leap year), and the 8-bit stored year through its wrap from 255 to 0 (which
// the board's 64-bit time, good for about 126 years, cannot reach by counting: the debugger
// sets the stored year in RAM after bring-up instead, as one would on a board). Each day the
// core wakes in the minute 00:00, where the day number is recomputed, and the reading must
// be the next date by the leap rule of the stored year, with its weekday, and the pass what
// the literal reference computes from it. The firmware's acquisition runs on throughout, in
// the halts too, where the board skips the periods in which it repeats itself.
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

constexpr uint32_t kWakeTime = 30;  // 00:00:30
constexpr int kReportedMismatches = 5;

class CalendarDays : public FirmwareTest {
 protected:
  void SetUp() override {
    load();
    bring_up(10 * kTicksPerSecond);
  }

  void set_stored_year(uint8_t year) {
    ASSERT_TRUE(fw_->board().debug_write(fw_->address_of("hrtc.DateToUpdate.Year"), &year, 1));
  }

  // Walks `days` days from `date` (the stored date now) and gives the date reached; counts
  // the leap days passed.
  CalendarDate walk_days(CalendarDate date, uint32_t days) {
    CalendarWalk walk(*fw_);
    ReferenceTracking reference;
    uint32_t mismatches = 0;
    for (uint32_t n = 0; n < days && !fw_->board().stopped(); ++n) {
      date = next_day(date);
      if (date.month == 2 && date.day == 29) ++leap_days_;
      walk.wake_at(kWakeTime);
      const TrackingSample s = walk.sample();
      const std::string diff = reference.check(s);
      const bool right = s.year == date.year && s.date_month == date.month &&
                         s.date_day == date.day && s.weekday == weekday(date) &&
                         s.month == date.month && s.day == date.day && s.hour == 0 &&
                         s.minutes == 0 && s.seconds == kWakeTime;
      if ((!right || !diff.empty()) && ++mismatches <= kReportedMismatches) {
        ADD_FAILURE() << "day " << n << ", expected " << date << " weekday " << +weekday(date)
                      << ": read " << 2000 + s.year << '-' << +s.date_month << '-' << +s.date_day
                      << " weekday " << +s.weekday << ", globals " << +s.month << '-' << +s.day
                      << ' ' << +s.hour << ':' << +s.minutes << ':' << +s.seconds << ";" << diff;
      }
    }
    EXPECT_EQ(mismatches, 0U);
    EXPECT_FALSE(fw_->board().stopped()) << fw_->board().stop_report().text;
    EXPECT_TRUE(fw_->board().unmodelled_accesses().empty());
    // The acquisition ran through the halts: each wake serves the flags of its last scan.
    EXPECT_GE(fw_->board().exception_entries(16 + DMA1_Channel1_IRQn), days);
    return date;
  }

  uint32_t leap_days_ = 0;
};

// The reference rule itself, where it matters here.
TEST(CalendarRule, LeapYearsAndWeekdaysOfTheStoredYear) {
  for (const auto &[year, leap] : {std::pair<uint8_t, bool>{0, true},
                                   {18, false},
                                   {20, true},
                                   {100, false},
                                   {200, false},
                                   {252, true},
                                   {255, false}}) {
    EXPECT_EQ(is_leap_year(year), leap) << 2000 + year;
  }
  EXPECT_EQ(weekday({18, 7, 31}), 2U) << "31 July 2018 was a Tuesday";
  EXPECT_EQ(weekday({0, 1, 1}), 6U) << "1 January 2000 was a Saturday";
  EXPECT_EQ(weekday({100, 3, 1}), 1U) << "1 March 2100 is a Monday";
  EXPECT_EQ(next_day({255, 12, 31}), (CalendarDate{0, 1, 1}));
}

// A century of days from the preset's date, 31 July 2018: 36524 days to 31 July 2118, with
// the 24 leap days from 2020 to 2116 and none in 2100. The short form has the debugger set
// the stored year to 99 and walks 250 days from 31 July 2099 to 7 April 2100, through the
// February 2100 that has no 29th.
TEST_F(CalendarDays, ACenturyFollowsTheLeapRuleOfTheStoredYear) {
  CalendarDate start{18, 7, 31};
  if (!kSoak) {
    set_stored_year(99);
    start.year = 99;
  }
  const uint32_t days = soak_or(36524U, 250U);
  const CalendarDate end = walk_days(start, days);
  EXPECT_EQ(end, soak_or(CalendarDate{118, 7, 31}, CalendarDate{100, 4, 7}));
  EXPECT_EQ(leap_days_, soak_or(24U, 0U));
  std::cout << "century: " << days << " days from " << start << " to " << end << ", " << leap_days_
            << " leap days\n";
}

// The stored year set to 254 on 31 July: through 28 February 255 (no leap year), the wrap to
// year 0 on 1 January (2000 by the platform's rule, a leap year) and its 29 February, to
// 1 March of year 0; the soak walks on through the leap year 4 to the end of year 5.
TEST_F(CalendarDays, TheStoredYearWrapsFrom255To0) {
  set_stored_year(254);
  const CalendarDate start{254, 7, 31};
  // 518 days to 31 December 255, then the 2192 of the years 0 to 5, or January and February
  // of year 0 and a day.
  const uint32_t days = soak_or(518U + 2192U, 518U + 31U + 29U + 1U);
  const CalendarDate end = walk_days(start, days);
  EXPECT_EQ(end, soak_or(CalendarDate{5, 12, 31}, CalendarDate{0, 3, 1}));
  EXPECT_EQ(leap_days_, soak_or(2U, 1U));
  std::cout << "year wrap: " << days << " days from " << start << " to " << end << ", "
            << leap_days_ << " leap days\n";
}

}  // namespace
