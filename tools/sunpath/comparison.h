// One sample of the firmware's sun against the reference sun, in the firmware's conventions:
// its elevation H and azimuth A in its own degrees (radians x 57.29), A from north, 0..180,
// east and west alike; its declination D in radians, shown in degrees as D x 180/pi.
// Every difference is firmware minus reference.
#pragma once

#include "sun_reference.h"

namespace sunpath {

// The firmware's globals D (radians), H and A (degrees), as it stores them.
struct FirmwareSun {
  float D = 0;
  float H = 0;
  float A = 0;
};

struct Difference {
  double firmware_declination_deg = 0;  // D x 180/pi
  double reference_azimuth_deg = 0;     // the reference azimuth folded like A (0..180)
  double declination_deg = 0;
  double elevation_deg = 0;
  double azimuth_deg = 0;               // NaN when A is NaN
  bool daylight = false;                // the reference sun above the horizon (elevation > 0)
  bool firmware_below_horizon = false;  // H < 0
};

Difference compare(const FirmwareSun &firmware, const ReferenceSun &reference);

}  // namespace sunpath
