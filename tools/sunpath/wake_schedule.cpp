#include "wake_schedule.h"

#include "utc_time.h"

namespace sunpath {
namespace {

// The first s >= from with s mod period == offset (offset in [0, period)).
int64_t first_at_or_after(int64_t from, int64_t period, int64_t offset) {
  int64_t phase = (from - offset) % period;
  if (phase < 0) phase += period;
  return phase == 0 ? from : from + (period - phase);
}

}  // namespace

bool valid_step(int64_t step_seconds) {
  return step_seconds >= 60 && step_seconds % 60 == 0 && kSecondsPerDay % step_seconds == 0;
}

std::vector<Wake> wake_schedule(int64_t from, int64_t until, int64_t step_seconds) {
  std::vector<Wake> wakes;
  if (!valid_step(step_seconds) || until <= from) return wakes;
  // Readings fall on half minutes, midnights on whole ones: the two never coincide.
  int64_t reading = first_at_or_after(from, step_seconds, step_seconds / 2);
  int64_t midnight = first_at_or_after(from, kSecondsPerDay, 0);
  while (reading < until || midnight < until) {
    if (midnight < reading) {
      wakes.push_back({midnight, false});
      midnight += kSecondsPerDay;
    } else {
      wakes.push_back({reading, true});
      reading += step_seconds;
    }
  }
  return wakes;
}

}  // namespace sunpath
