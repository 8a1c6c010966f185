// The fast tracking core against the literal transcription of the tracking pass, bit for bit:
// every in-domain solar input, and long runs of the calendar sampling across midnights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "float_bits.h"
#include "literal_tracking.h"
#include "tracking.h"

namespace {

constexpr float kLatitude = 0.942f;

struct Mismatches {
  uint64_t count = 0;
  std::string first;
  void note(const std::string &what) {
    if (count++ == 0) first = what;
  }
};

// Compares the fast solar position with the literal one for one input. Where the literal
// azimuth is NaN (argument rounded outside [-1, 1]) the fast one must be a clamped value:
// acos(-1) * 57.29 below, acos(1) * 57.29 = 0 above.
void compare_solar(uint8_t hour, uint8_t minutes, uint32_t day, float latitude, Mismatches &m) {
  literal::Globals g;
  g.hour = hour;
  g.minutes = minutes;
  g.day_of_year = day;
  g.W = latitude;
  literal::set_coordinate(g);
  const tracking::SolarPosition fast = tracking::solar_position(hour, minutes, day, latitude);

  const bool same_a = std::isnan(g.A)
                          ? float_bits(fast.A) == float_bits(std::acos(-1.0f) * 57.29f) ||
                                float_bits(fast.A) == float_bits(std::acos(1.0f) * 57.29f)
                          : float_bits(fast.A) == float_bits(g.A);
  const bool same =
      same_a && float_bits(fast.ST) == float_bits(g.ST) && float_bits(fast.D) == float_bits(g.D) &&
      float_bits(fast.Height) == float_bits(g.Height) && float_bits(fast.H) == float_bits(g.H);
  if (!same) {
    m.note(testing::PrintToString(day) + " " + testing::PrintToString(+hour) + ":" +
           testing::PrintToString(+minutes) + " W " + testing::PrintToString(latitude));
  }
}

TEST(LiteralEquivalence, SolarPositionForEveryDayHourAndMinute) {
  Mismatches m;
  for (uint32_t day = 1; day <= 366; ++day) {
    for (uint8_t hour = 0; hour <= 23; ++hour) {
      for (uint8_t minutes = 0; minutes <= 59; ++minutes) {
        compare_solar(hour, minutes, day, kLatitude, m);
      }
    }
  }
  EXPECT_EQ(m.count, 0u) << "first mismatch at day " << m.first;
}

// The integer day number against the rule's double arithmetic for every month and day a
// calendar record can hold, before and after noon.
TEST(LiteralEquivalence, DayNumberForEveryMonthAndDay) {
  uint32_t mismatches = 0;
  for (uint32_t month = 1; month <= 255; ++month) {
    for (uint32_t day = 0; day <= 255; ++day) {
      for (uint8_t hour : {0, 11, 12, 23, 255}) {
        literal::Globals g;
        literal::get_time(g, {hour, 0, 0},
                          {0, static_cast<uint8_t>(month), static_cast<uint8_t>(day), 18});
        if (tracking::day_number(static_cast<uint8_t>(month), static_cast<uint8_t>(day), hour) !=
            g.day_of_year) {
          ++mismatches;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // Month 0: -30.4 + day, saturated at 0 where negative, as the processor converts it.
  EXPECT_EQ(tracking::day_number(0, 30, 0), 0u);
  EXPECT_EQ(tracking::day_number(0, 30, 12), 0u);
  EXPECT_EQ(tracking::day_number(0, 31, 12), 1u);
  EXPECT_EQ(tracking::day_number(0, 200, 0), 169u);
}

// Day numbers outside 1..366 (0 before any good calendar read; large values where the
// integer form of day + 284 would round differently or overflow) and other latitudes.
TEST(LiteralEquivalence, SolarPositionOutsideTheCalendarRange) {
  Mismatches m;
  const uint32_t days[] = {0u,
                           367u,
                           (1u << 24) - 285u,
                           (1u << 24) - 284u,
                           (1u << 24) - 283u,
                           (1u << 24) + 3u,
                           0x7FFFFFFFu,
                           0xFFFFFEE4u,
                           0xFFFFFFFFu};
  for (uint32_t day : days) {
    for (uint8_t hour : {0, 7, 12, 13, 23}) {
      compare_solar(hour, 0, day, kLatitude, m);
      compare_solar(hour, 30, day, kLatitude, m);
    }
  }
  for (float latitude : {0.0f, -0.5f, 0.3f, 1.2f}) {
    for (uint32_t day = 1; day <= 366; day += 3) {
      for (uint8_t hour = 0; hour <= 23; ++hour) {
        compare_solar(hour, 0, day, latitude, m);
        compare_solar(hour, 1, day, latitude, m);
      }
    }
  }
  EXPECT_EQ(m.count, 0u) << "first mismatch at day " << m.first;
}

// A calendar that advances like the clock: month lengths of a leap year, wrapping to 1 January.
struct Clock {
  uint8_t month, day, hour, minutes, seconds;

  void advance(uint32_t by_seconds) {
    static const uint8_t kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint32_t s = seconds + by_seconds;
    seconds = static_cast<uint8_t>(s % 60);
    uint32_t m = minutes + s / 60;
    minutes = static_cast<uint8_t>(m % 60);
    uint32_t h = hour + m / 60;
    hour = static_cast<uint8_t>(h % 24);
    for (uint32_t days = h / 24; days > 0; --days) {
      if (++day > kMonthDays[month - 1]) {
        day = 1;
        month = static_cast<uint8_t>(month % 12 + 1);
      }
    }
  }
};

// Runs both implementations over the same readings. Around each midnight one pass pairs the
// old date with 00:00:00, as a read of the date just before and the time just after would.
TEST(LiteralEquivalence, CalendarSamplingOverDaysOfPasses) {
  const Clock resets[] = {{7, 31, 14, 59, 20},
                          {12, 31, 12, 0, 0},
                          {2, 28, 23, 58, 0},
                          {1, 1, 0, 0, 0},
                          {6, 15, 9, 30, 0}};
  Mismatches m;
  for (const Clock &reset : resets) {
    literal::Globals g;
    tracking::CalendarState state{};
    Clock clock = reset;
    for (int pass = 0; pass < 40000; ++pass) {
      const uint8_t old_month = clock.month;
      const uint8_t old_day = clock.day;
      clock.advance(pass == 0 ? 0 : 7 + pass % 11);
      const bool paired = clock.hour == 0 && clock.minutes == 0 && pass % 3 == 0;
      const literal::Time t{clock.hour, clock.minutes, paired ? uint8_t{0} : clock.seconds};
      const literal::Date d{0, paired ? old_month : clock.month, paired ? old_day : clock.day, 18};

      literal::get_time(g, t, d);
      state =
          tracking::calendar_pass(state, true, {t.Hours, t.Minutes, t.Seconds, d.Date, d.Month});
      if (state.latch.day_flag != g.day_flag || state.latch.day_of_year != g.day_of_year ||
          state.calendar.hour != g.hour || state.calendar.minutes != g.minutes ||
          state.calendar.seconds != g.seconds || state.calendar.day != g.day ||
          state.calendar.month != g.month) {
        m.note(testing::PrintToString(pass));
      }
    }
    EXPECT_GE(g.day_of_year, 1u);
  }
  EXPECT_EQ(m.count, 0u) << "first mismatch at pass " << m.first;
}

}  // namespace
