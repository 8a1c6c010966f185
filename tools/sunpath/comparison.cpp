/*
 * Turns one firmware reading and the reference sun into signed differences, after bringing both to
 * the same units and azimuth convention.
 */
#include "comparison.h"

#include <cmath>

namespace sunpath {

Difference compare(const FirmwareSun &firmware, const ReferenceSun &reference) {
  constexpr double kDegreesPerRadian = 180.0 / M_PI;
  Difference d;
  d.firmware_declination_deg = static_cast<double>(firmware.D) * kDegreesPerRadian;
  d.reference_azimuth_deg = folded_azimuth(reference.azimuth_deg);
  d.declination_deg = d.firmware_declination_deg - reference.declination_deg;
  d.elevation_deg = static_cast<double>(firmware.H) - reference.elevation_deg;
  // With A at 100 and a reference azimuth of 260, which folds to 100, the error is 0.
  d.azimuth_deg = static_cast<double>(firmware.A) - d.reference_azimuth_deg;
  d.daylight = reference.elevation_deg > 0;
  d.firmware_below_horizon = firmware.H < 0;
  return d;
}

}  // namespace sunpath
