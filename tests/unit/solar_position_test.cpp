// Solar position: the worked values for day 214, the symmetries of the hour rule, the range of
// the declination and the clamp of the azimuth at hour 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "literal_tracking.h"
#include "tracking.h"

namespace {

constexpr float kLatitude = 0.942f;

// Half a unit of the last of `digits` significant digits of `value`.
double half_unit(double value, int digits) {
  return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(value))) - (digits - 1));
}

TEST(SolarPosition, WorkedValuesForDay214) {
  struct Case {
    uint8_t hour, minutes;
    float st;
    double height, h, a;
    int a_digits;
  };
  const Case cases[] = {
      {14, 59, 26, -0.2266, -12.98, 23.60, 4},  // first pass after reset at the preset calendar
      {14, 0, 2, -0.1817, -10.41, 32.17, 4},    //
      {10, 30, 22, -0.1817, -10.41, 32.17, 4},  //
      {12, 0, 0, -0.2763, -15.83, 4.563, 4},    //
      {12, 1, 24, -0.2763, -15.83, 4.563, 4},   //
      {6, 30, 18, 0.3050, 17.47, 79.66, 4},     //
      {0, 30, 12, 0.9794, 56.11, 179.98, 5},    // sun on the meridian: clamped, not NaN
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << +c.hour << ":" << +c.minutes);
    const tracking::SolarPosition s = tracking::solar_position(c.hour, c.minutes, 214, kLatitude);
    EXPECT_EQ(s.ST, c.st);
    EXPECT_NEAR(s.D, 0.3506, half_unit(0.3506, 4));
    EXPECT_NEAR(s.Height, c.height, half_unit(c.height, 4));
    EXPECT_NEAR(s.H, c.h, half_unit(c.h, 4));
    EXPECT_NEAR(s.A, c.a, half_unit(c.a, c.a_digits));
  }
}

void expect_same_sun(const tracking::SolarPosition &x, const tracking::SolarPosition &y) {
  EXPECT_EQ(x.D, y.D);
  EXPECT_EQ(x.Height, y.Height);
  EXPECT_EQ(x.A, y.A);
  EXPECT_EQ(x.H, y.H);
}

// Minutes enter only through the hh:00 rule of the hours 12 to 23, and hh:00 of the hours 13
// to 23 has the negative hour angle of the hour 24 - hh, which gives the same sun: 12:00 and
// 12:01 agree, and so do 14:00 and 10:xx.
TEST(SolarPosition, MinutesOnlyMatterAtTheFullHourAfterNoon) {
  for (uint32_t day = 1; day <= 366; day += 5) {
    for (uint8_t hour = 0; hour <= 23; ++hour) {
      SCOPED_TRACE(testing::Message() << "day " << day << " hour " << +hour);
      const auto later = tracking::solar_position(hour, 1, day, kLatitude);
      for (uint8_t minutes = 2; minutes <= 59; minutes += 19) {
        expect_same_sun(tracking::solar_position(hour, minutes, day, kLatitude), later);
      }
      const auto full_hour = tracking::solar_position(hour, 0, day, kLatitude);
      if (hour <= 11) {
        expect_same_sun(full_hour, later);
        EXPECT_EQ(full_hour.ST, later.ST);
      } else {
        const uint8_t mirror = hour == 12 ? 12 : static_cast<uint8_t>(24 - hour);
        expect_same_sun(full_hour, tracking::solar_position(mirror, 30, day, kLatitude));
        EXPECT_EQ(full_hour.ST, static_cast<float>(hour - 12));
      }
    }
  }
}

TEST(SolarPosition, DeclinationDependsOnDayAloneWithinLimits) {
  float lowest = 1.0f;
  float highest = -1.0f;
  for (uint32_t day = 1; day <= 366; ++day) {
    const float d = tracking::solar_position(0, 0, day, kLatitude).D;
    for (uint8_t hour : {5, 12, 23}) {
      ASSERT_EQ(tracking::solar_position(hour, 7, day, kLatitude).D, d) << "day " << day;
    }
    lowest = std::fmin(lowest, d);
    highest = std::fmax(highest, d);
  }
  EXPECT_GE(lowest, -0.39865f);
  EXPECT_LE(highest, 0.39865f);
  EXPECT_LT(lowest, -0.397f);  // both extremes are nearly reached
  EXPECT_GT(highest, 0.397f);
}

// At hour 0 the arccosine argument is -1 up to a few roundings. Without the clamp a rounding
// below -1 gives NaN; with it the azimuth is acos(-1) * 57.29 = 179.98 there, and close to
// that and finite on every day.
TEST(SolarPosition, AzimuthAtHourZeroIsClampedNotNaN) {
  const float clamped = std::acos(-1.0f) * 57.29f;
  int literal_nan_days = 0;
  for (uint32_t day = 1; day <= 366; ++day) {
    literal::Globals g;
    g.hour = 0;
    g.minutes = 0;
    g.day_of_year = day;
    literal::set_coordinate(g);
    const float a = tracking::solar_position(0, 0, day, kLatitude).A;
    EXPECT_TRUE(std::isfinite(a)) << "day " << day;
    EXPECT_GT(a, 179.9f) << "day " << day;
    EXPECT_LE(a, clamped) << "day " << day;
    if (std::isnan(g.A)) {
      ++literal_nan_days;
      EXPECT_EQ(a, clamped) << "day " << day;
    }
  }
  // The unclamped rule does produce NaN on some days, so the comparison above ran.
  EXPECT_GT(literal_nan_days, 0);
}

}  // namespace
