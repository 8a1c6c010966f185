// The firmware's calendar walked through virtual time as a debugger would on a board: the
// core halted while the RTC counts on, woken only for the last few milliseconds before
// chosen times of the RTC's day, long enough for two passes of the tracking loop. The
// wake-ups are placed by the RTC's own count (its counter and divider), half a second into
// the second they aim at, so that they stay on the calendar's grid although every day's fold
// of the counter restarts the prescaler and drops the part of a second it had counted.
#ifndef CALENDAR_WALK_H
#define CALENDAR_WALK_H

#include <cstdint>
#include <string>

#include "firmware_board.h"
#include "literal_tracking.h"

// What one wake-up leaves in the firmware's globals.
struct TrackingSample {
  uint8_t hour, minutes, seconds, day, month;
  uint32_t day_flag, day_of_year;
  float D, H, A;
  uint32_t adc_val[2];
  uint32_t motor_rad_1, motor_rad_2;
  // The platform's date record (hrtc.DateToUpdate).
  uint8_t year, date_month, date_day, weekday;
};

class CalendarWalk {
 public:
  static constexpr uint32_t kSecondsPerDay = 86400;

  // The default wake holds two passes of the tracking loop (about 11,650 instructions, 162 us
  // at 72 MHz, `make bench`): wherever it starts in a pass, one whole pass that read the
  // calendar in the aimed-at second lies in it, and the day latch has seen two passes.
  explicit CalendarWalk(FirmwareBoard &fw, vboard::Ticks awake = 800 * vboard::kTicksPerMicrosecond)
      : fw_(fw), awake_(awake) {}

  // Halts until `awake` before the middle of the next second in which the RTC counter shows
  // `time_of_day` (0..86399; the counter may stand past a day that no read has folded yet),
  // then runs the core for `awake`. The RTC must be running.
  void wake_at(uint32_t time_of_day);

  TrackingSample sample();

 private:
  FirmwareBoard &fw_;
  vboard::Ticks awake_;
};

// The literal reference of the tracking pass (tests/reference) run beside the firmware: each
// sample's calendar and samples go through two literal passes (a wake-up runs many passes
// on one reading, and the day latch settles after two), and the firmware must show what the
// reference computed: the day number, its latch and the shaft angles exactly, the solar
// values up to what the two math libraries' last-bit differences make of them
// (calendar_walk.cpp says how far).
class ReferenceTracking {
 public:
  // Empty when the sample agrees, else what differs.
  std::string check(const TrackingSample &s);
  const literal::Globals &globals() const { return g_; }

 private:
  literal::Globals g_;
};

#endif  // CALENDAR_WALK_H
