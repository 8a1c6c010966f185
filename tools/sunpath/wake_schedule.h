// When the report wakes the core. The firmware's loop runs without pause on the chip; the
// report lets it run only for a short while around each reading and halts the core between,
// so it must also wake it wherever a continuously running loop does something that matters
// later: at midnight, its first calendar read after 00:00:00 folds the RTC counter into the
// next date, and the minute 00:00 opens its day latch. So every day gets one wake across
// 00:00:00, read by nothing. (Folding later, at the next reading, would lose the fraction of a
// second that the counter write takes from the RTC's divider, every day.) The readings fall in
// the middle of each step of the day (at 00:07:30, 00:22:30, ... for 15 minutes), where
// nothing in the firmware's results changes, so each stands for its step. The firmware's first
// minute of the hours 13 to 23, whose hour angle is that of the hour 24 - hh, is not sampled.
//
// Times are calendar seconds of the reference clock (utc_time.h). The report reads half a
// second after a reading's second, in the middle of that clock second, so the firmware's
// reading of its clock and the report's fall in the same second; a midnight wake runs the
// core from a little before its second to a little after.
#pragma once

#include <cstdint>
#include <vector>

namespace sunpath {

struct Wake {
  int64_t second = 0;
  bool record = false;  // a reading of the report, else a midnight wake
};

// The wakes in [from, until), in time order. `step_seconds` divides a day into whole minutes
// (a divisor of 1440 minutes).
std::vector<Wake> wake_schedule(int64_t from, int64_t until, int64_t step_seconds);

// Whether `step_seconds` is a step the schedule takes.
bool valid_step(int64_t step_seconds);

}  // namespace sunpath
