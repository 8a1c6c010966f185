// Tracking core: the computations of one pass of the tracking loop, as pure functions of
// explicit inputs. `main` applies them to the application globals; the host tests call them
// directly. Nothing here touches hardware or keeps state between calls.
#ifndef TRACKING_H
#define TRACKING_H

#include <cstdint>

namespace tracking {

// Shaft angle in whole degrees (0..300 for a 12-bit sample) of a raw converter sample:
// the sample divided by 13.65 counts per degree, truncated toward zero. Computed in integer
// arithmetic as floor(sample * 20 / 273), which gives the same result as the double-precision
// division by 13.65 for every 32-bit sample.
uint32_t shaft_angle(uint32_t sample);

// One successful pair of calendar reads, plain binary numbers.
struct CalendarReading {
  uint8_t hour;     // 0..23
  uint8_t minutes;  // 0..59
  uint8_t seconds;  // 0..59, enters no result
  uint8_t day;      // day of month, 1..31
  uint8_t month;    // 1..12
};

// Approximate day number: floor((month - 1) * 30.4) + day, plus 1 from 12:00 on, equal to the
// rule's double-precision arithmetic (each operation rounded to nearest, truncated at the end)
// for every month and day a calendar record can hold. month 1..12 in use.
uint32_t day_number(uint8_t month, uint8_t day, uint8_t hour);

// The day latch and the day number it guards.
struct DayLatch {
  uint32_t day_flag;     // 1 while day_of_year is current, 0 when it is to be recomputed
  uint32_t day_of_year;  // 1..366 once computed
};

// One pass of the latch over a calendar reading: an open latch computes the day number and
// sets; the minute 00:00 opens it again.
DayLatch day_latch_step(DayLatch latch, const CalendarReading &now);

// What the calendar sampling publishes: the calendar of the last good reading and the latch.
struct CalendarState {
  CalendarReading calendar;
  DayLatch latch;
};

// One pass of the calendar sampling. A good reading (both reads succeeded) replaces the
// calendar and steps the latch; after a failed read the previous state is kept whole, so no
// undefined or out-of-range value reaches the day number.
CalendarState calendar_pass(const CalendarState &previous, bool read_ok,
                            const CalendarReading &read);

// Solar position of one pass. Angles in radians except A and H (degrees); ST in hours.
struct SolarPosition {
  float ST;      // hour shifted by 12
  float D;       // declination
  float Height;  // elevation
  float A;       // azimuth, 0..179.98
  float H;       // elevation in degrees
};

// Declination, elevation and azimuth for the calendar hour and minute, the day number and the
// site latitude W (radians), in single precision with the fixed order of operations of the
// tracking core. The arccosine argument of the azimuth is clamped to [-1, 1], so the sun on
// the meridian (hour 0) gives 179.98 degrees rather than NaN.
SolarPosition solar_position(uint8_t hour, uint8_t minutes, uint32_t day_of_year, float W);

}  // namespace tracking

#endif  // TRACKING_H
