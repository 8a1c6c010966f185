// The firmware's worked values for day number 214 (the morning value of 2 August) against the
// reference sun on 2 August 2018 at the report's site. The expected differences are the
// worked values minus the sun by NOAA's equations at that site and time, so they hold the
// conventions under test: the firmware's degrees taken as they are, its D turned into degrees
// by 180/pi, the reference azimuth folded onto the firmware's 0..180 from north.
#include <gtest/gtest.h>

#include <cmath>

#include "comparison.h"
#include "sun_reference.h"
#include "utc_time.h"

namespace sunpath {
namespace {

TEST(Comparison, WorkedValuesOfDay214AgainstTheSunOnTheSecondOfAugust) {
  struct Case {
    const char *when;
    float H, A;          // the firmware's worked values
    double declination;  // the sun's, by NOAA's equations
    double elevation_error, azimuth_error;
    bool daylight, below;
  };
  constexpr float kD = 0.3506f;  // worked D for day 214: 20.088 deg
  const Case cases[] = {
      // Hour 0: the firmware's sun on the meridian; the real one is below the northern horizon.
      {"2018-08-02T00:30:00", 56.11f, 179.98f, 17.8193, 56.11 + 18.0280, 179.98 - 5.9289, false,
       false},
      {"2018-08-02T06:30:00", 17.47f, 79.66f, 17.7553, 17.47 - 17.7257, 79.66 - 83.9833, true,
       false},
      {"2018-08-02T10:30:00", -10.41f, 32.17f, 17.7125, -10.41 - 49.2547, 32.17 - 143.4683, true,
       true},
      {"2018-08-02T12:01:00", -15.83f, 4.563f, 17.6962, -15.83 - 53.7092, 4.563 - 177.8757, true,
       true},
      // Afternoon: the reference azimuth 239.54 from north folds to 120.46.
      {"2018-08-02T14:59:00", -12.98f, 23.60f, 17.6643, -12.98 - 40.8486, 23.60 - 120.4568, true,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.when);
    const ReferenceSun sun =
        reference_sun(static_cast<double>(parse_utc(c.when).value()), {53.9726, 0.0});
    const Difference d = compare({kD, c.H, c.A}, sun);
    EXPECT_NEAR(d.firmware_declination_deg, 20.088, 0.003);
    EXPECT_NEAR(d.declination_deg, 20.088 - c.declination, 0.015);
    EXPECT_NEAR(d.elevation_deg, c.elevation_error, 0.05);
    EXPECT_NEAR(d.azimuth_deg, c.azimuth_error, 0.05);
    EXPECT_EQ(d.daylight, c.daylight);
    EXPECT_EQ(d.firmware_below_horizon, c.below);
  }
}

TEST(Comparison, ANanAzimuthGivesANanErrorAndLeavesTheRestAlone) {
  const ReferenceSun sun{17.8, 40.0, 200.0};
  const Difference d = compare({0.35f, 50.0f, std::nanf("")}, sun);
  EXPECT_TRUE(std::isnan(d.azimuth_deg));
  EXPECT_DOUBLE_EQ(d.elevation_deg, 10.0);
  EXPECT_DOUBLE_EQ(d.reference_azimuth_deg, 160.0);
}

}  // namespace
}  // namespace sunpath
