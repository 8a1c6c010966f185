/*
 * Accumulates the count, the extreme and the sum of squares as errors arrive, and keeps the
 * magnitudes so that stats() can find the median later.
 */
#include "error_stats.h"

#include <algorithm>
#include <cmath>

namespace sunpath {

void ErrorSeries::add(double error, size_t sample) {
  if (std::isnan(error)) {
    ++running_.nan_count;
    return;
  }
  const double magnitude = std::fabs(error);
  // The first error is taken even when it is 0; on a tie the earlier sample stays.
  if (running_.count == 0 || magnitude > std::fabs(running_.largest)) {
    running_.largest = error;
    running_.largest_at = sample;
  }
  ++running_.count;
  sum_of_squares_ += error * error;
  magnitudes_.push_back(magnitude);
}

ErrorStats ErrorSeries::stats() const {
  ErrorStats s = running_;
  if (s.count == 0) return s;
  s.rms = std::sqrt(sum_of_squares_ / static_cast<double>(s.count));
  std::vector<double> sorted = magnitudes_;
  const size_t middle = sorted.size() / 2;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(middle),
                   sorted.end());
  s.median_abs = sorted[middle];
  // nth_element leaves nothing larger before the middle, so the greatest value there is the lower
  // of the middle two: 1, 2, 3, 4 gives (3 + 2) / 2 = 2.5.
  if (sorted.size() % 2 == 0) {
    const double below =
        *std::max_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(middle));
    s.median_abs = (s.median_abs + below) / 2;
  }
  return s;
}

}  // namespace sunpath
