// One row of the report: what the firmware showed at one reading and the reference sun then.
#pragma once

#include <cstdint>

#include "comparison.h"
#include "sun_reference.h"

namespace sunpath {

// The firmware's calendar globals as one pass of its loop left them.
struct FirmwareCalendar {
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t hour = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint32_t day_of_year = 0;
};

struct Sample {
  double utc = 0;  // the reference clock at the reading, seconds since 1970 (utc_time.h)
  FirmwareCalendar calendar;
  FirmwareSun sun;
  ReferenceSun reference;
  Difference difference;
  // The firmware's month, day and time of day are the reference clock's, to the second.
  bool calendar_agrees = false;
  // D, H and A are what the firmware's formula gives for the calendar read with them, so they
  // come from one whole pass (not one that the halt cut between its stores).
  bool pass_whole = false;
};

}  // namespace sunpath
