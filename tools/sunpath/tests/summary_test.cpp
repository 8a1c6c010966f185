// Grouping of readings by season and time of day, and the days chosen for the sun-path plots,
// on a few made-up readings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plots.h"
#include "summary.h"
#include "utc_time.h"

namespace sunpath {
namespace {

// A reading at `when` with the given reference elevation and firmware H (azimuths agree but
// for `azimuth_error`).
Sample reading(const char *when, double reference_elevation, float H, double azimuth_error = 0) {
  Sample s;
  s.utc = static_cast<double>(parse_utc(when).value());
  s.sun = {0.3f, H, static_cast<float>(90 + azimuth_error)};
  s.reference = {17, reference_elevation, 90};
  s.difference = compare(s.sun, s.reference);
  return s;
}

const GroupSummary *group(const std::vector<GroupSummary> &groups, const std::string &name) {
  for (const GroupSummary &g : groups) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

TEST(Summary, GroupsBySeasonAndTimeOfDayOverDaylightOnly) {
  const std::vector<Sample> samples = {
      reading("2019-01-10T12:07:30", 12, -3.0f),        // winter, daylight, firmware below
      reading("2019-01-10T00:07:30", -58, 50.0f),       // winter night: no error counted
      reading("2018-12-01T13:07:30", 10, 14.0f, -6.0),  // winter, daylight
      reading("2019-07-01T06:07:30", 20, 25.0f),        // summer, daylight
  };
  const std::vector<GroupSummary> groups = summarize(samples);

  const GroupSummary *whole = group(groups, "whole span");
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->samples, 4U);
  EXPECT_EQ(whole->daylight, 3U);
  EXPECT_EQ(whole->below_in_daylight, 1U);
  EXPECT_EQ(whole->elevation.count, 3U);
  EXPECT_DOUBLE_EQ(whole->elevation.largest, -15);  // -3 - 12; the night's 108 is left out
  EXPECT_EQ(whole->elevation.largest_at, 0U);
  EXPECT_DOUBLE_EQ(whole->azimuth.largest, -6);
  EXPECT_EQ(whole->azimuth.largest_at, 2U);

  const GroupSummary *winter = group(groups, "winter (Dec-Feb)");
  ASSERT_NE(winter, nullptr);
  EXPECT_EQ(winter->samples, 3U);
  EXPECT_EQ(winter->daylight, 2U);
  const GroupSummary *summer = group(groups, "summer (Jun-Aug)");
  ASSERT_NE(summer, nullptr);
  EXPECT_EQ(summer->samples, 1U);
  EXPECT_EQ(group(groups, "spring (Mar-May)"), nullptr) << "no readings, no group";

  const GroupSummary *noon = group(groups, "12-15 h UTC");
  ASSERT_NE(noon, nullptr);
  EXPECT_EQ(noon->samples, 2U);
  EXPECT_DOUBLE_EQ(noon->elevation.rms, std::sqrt((15.0 * 15 + 4 * 4) / 2));
  EXPECT_EQ(group(groups, "03-06 h UTC"), nullptr);
}

TEST(Summary, PlotDaysAreTheHighestAndLowestFullDays) {
  std::vector<Sample> samples;
  // 2019-06-20 has a single reading with the highest sun of all: not a full day.
  samples.push_back(reading("2019-06-20T12:07:30", 70, 0));
  const struct {
    const char *date;
    double noon;
  } days[] = {{"2019-06-21", 59}, {"2019-06-22", 58}, {"2018-12-21", 12.6}};
  for (const auto &d : days) {
    for (int hour = 0; hour < 24; ++hour) {
      const std::string when =
          std::string(d.date) + "T" + (hour < 10 ? "0" : "") + std::to_string(hour) + ":30:00";
      samples.push_back(reading(when.c_str(), d.noon - std::abs(12 - hour) * 5.0, 0));
    }
  }
  const PlotDays chosen = choose_days(samples, 3600);
  EXPECT_EQ(chosen.summer, "2019-06-21");
  EXPECT_EQ(chosen.winter, "2018-12-21");

  const auto peak = day_peak(samples, "2019-06-21");
  ASSERT_TRUE(peak.has_value());
  EXPECT_EQ(format_utc(peak->reference_utc), "2019-06-21T12:30:00");
  EXPECT_DOUBLE_EQ(peak->reference_elevation, 59);
  EXPECT_FALSE(day_peak(samples, "2019-06-23").has_value());
}

}  // namespace
}  // namespace sunpath
