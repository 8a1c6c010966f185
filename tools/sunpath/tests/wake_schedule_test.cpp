// The wake schedule over whole days: a reading in the middle of every step, one unrecorded
// wake at every midnight for the firmware's date rollover and day latch, all in time order;
// and the calendar parsing that sets its start.
#include <gtest/gtest.h>

#include "utc_time.h"
#include "wake_schedule.h"

namespace sunpath {
namespace {

TEST(WakeSchedule, ReadingsMidStepAndOneWakeAtEachMidnight) {
  // The middle of the quarter hour in progress, 14:52:30, has passed by 14:59:21, so the first
  // reading is 15:07:30. The span of exactly two days then holds 2 * 96 readings and two
  // midnights.
  const int64_t from = parse_utc("2018-07-31T14:59:21").value();
  const std::vector<Wake> wakes = wake_schedule(from, from + 2 * kSecondsPerDay, 900);
  size_t readings = 0;
  std::vector<std::string> midnights;
  for (size_t i = 0; i < wakes.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(wakes[i - 1].second, wakes[i].second);
    }
    const CivilTime t = civil_time(static_cast<double>(wakes[i].second));
    if (wakes[i].record) {
      ++readings;
      // Half of a 900 s step is 450 s, so a reading falls 7 min 30 s past a quarter hour.
      EXPECT_EQ(t.minute % 15, 7) << format_utc(static_cast<double>(wakes[i].second));
      EXPECT_EQ(t.second, 30);
    } else {
      midnights.push_back(format_utc(static_cast<double>(wakes[i].second)));
    }
  }
  EXPECT_EQ(readings, 2U * 96U);
  EXPECT_EQ(format_utc(static_cast<double>(wakes.front().second)), "2018-07-31T15:07:30");
  EXPECT_EQ(midnights, (std::vector<std::string>{"2018-08-01T00:00:00", "2018-08-02T00:00:00"}));
}

TEST(WakeSchedule, AMidnightStartsTheScheduleWhenItStartsThere) {
  const int64_t midnight = parse_utc("2019-01-01T00:00:00").value();
  // The 180 s hold readings at 30, 90 and 150 s, after the wake at midnight itself: four wakes in
  // all.
  const std::vector<Wake> wakes = wake_schedule(midnight, midnight + 180, 60);
  ASSERT_EQ(wakes.size(), 4U);
  EXPECT_EQ(wakes[0].second, midnight);
  EXPECT_FALSE(wakes[0].record);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(wakes[i].record);
    EXPECT_EQ(wakes[i].second, midnight + int64_t{60} * i - 30);
  }
}

TEST(WakeSchedule, StepsMustDivideTheDayInWholeMinutes) {
  for (int64_t step : {60, 300, 900, 3600, 86400}) EXPECT_TRUE(valid_step(step)) << step;
  // Each value breaks a different condition: 0 and 30 are under a minute, 90 divides the day but
  // is no whole minute, 420 is seven minutes but leaves a remainder, and 172800 exceeds the day.
  for (int64_t step : {0, 30, 90, 420, 172800}) {
    EXPECT_FALSE(valid_step(step)) << step;
    EXPECT_TRUE(wake_schedule(0, kSecondsPerDay, step).empty()) << step;
  }
}

TEST(UtcTime, ParsesBothSeparatorsAndRejectsDatesThatDoNotExist) {
  EXPECT_EQ(parse_utc("1970-01-02T00:00:01"), 86401);
  EXPECT_EQ(parse_utc("2018-07-31 14:59:20"), parse_utc("2018-07-31T14:59:20"));
  // Rounding to nearest would carry the 0.9 s over into 1 March.
  EXPECT_EQ(format_utc(static_cast<double>(parse_utc("2020-02-29T23:59:59").value()) + 0.9),
            "2020-02-29T23:59:59");
  // 2019 is no leap year, so its 29 February comes back from timegm as 1 March and is refused.
  for (const char *bad : {"2019-02-29T00:00:00", "2018-07-31", "2018-07-31T14:59:20Z",
                          "2018-13-01T00:00:00", "2018-07-31x14:59:20", "noon"}) {
    EXPECT_FALSE(parse_utc(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace sunpath
