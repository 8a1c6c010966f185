// The reference sun against published positions: the worked example of Meeus' Astronomical
// Algorithms (2nd ed., example 25.b, VSOP87), and positions by the equations of NOAA's solar
// calculator (its spreadsheet: declination, geometric elevation and azimuth from north) at
// the report's site and at two sites that test the signs of latitude and longitude.
#include <gtest/gtest.h>

#include "sun_reference.h"
#include "utc_time.h"

namespace sunpath {
namespace {

double utc(const char *text) {
  return static_cast<double>(parse_utc(text).value());
}

// Meeus example 25.b: 1992 October 13.0 TD, the sun's apparent declination -7 deg 47' 01.74"
// (-7.783871 deg). The 58 s between TD and UT move it by 0.00001 deg. libnova's own
// ln_get_solar_equ_coords gives -7.8244 here: its frame is J2000's.
TEST(ReferenceSun, DeclinationOfMeeusExample) {
  EXPECT_NEAR(reference_sun(utc("1992-10-13T00:00:00"), {}).declination_deg, -7.783871, 0.005);
}

TEST(ReferenceSun, PositionsByNoaaEquations) {
  struct Case {
    const char *when;
    Site site;
    double declination, elevation, azimuth;
  };
  const Site report_site{53.9726, 0.0};  // W = 0.942 rad on the Greenwich meridian
  const Case cases[] = {
      {"2018-07-31T14:59:20", report_site, 18.1710, 41.2510, 239.9566},   // the preset, afternoon
      {"2018-12-21T12:00:00", report_site, -23.4349, 12.5914, 180.4547},  // winter noon
      {"2019-06-21T06:00:00", report_site, 23.4354, 18.5222, 75.3766},    // summer morning
      {"2019-03-20T17:00:00", {38.8895, -77.0353}, -0.0833, 50.8631, 173.8108},    // Washington
      {"2018-12-21T02:00:00", {-33.8688, 151.2093}, -23.4328, 79.4529, 351.2224},  // Sydney
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.when);
    const ReferenceSun sun = reference_sun(utc(c.when), c.site);
    EXPECT_NEAR(sun.declination_deg, c.declination, 0.01);
    EXPECT_NEAR(sun.elevation_deg, c.elevation, 0.02);
    EXPECT_NEAR(sun.azimuth_deg, c.azimuth, 0.03);
  }
}

TEST(ReferenceSun, AzimuthTurnsFromSouthWestwardToTheFirmwaresFolding) {
  struct Case {
    double libnova, from_north, folded;
  };
  const Case cases[] = {
      {0, 180, 180},    // south
      {90, 270, 90},    // west
      {180, 0, 0},      // north
      {270, 90, 90},    // east: the same as west once folded
      {315, 135, 135},  // south-east
      {135, 315, 45},   // north-west
      {359.5, 179.5, 179.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.libnova);
    EXPECT_DOUBLE_EQ(azimuth_from_north(c.libnova), c.from_north);
    EXPECT_DOUBLE_EQ(folded_azimuth(c.from_north), c.folded);
  }
}

}  // namespace
}  // namespace sunpath
