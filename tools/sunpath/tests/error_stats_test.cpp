// Statistics of an error series, on series small enough to work out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "error_stats.h"

namespace sunpath {
namespace {

ErrorStats stats_of(std::initializer_list<double> errors) {
  ErrorSeries series;
  size_t i = 0;
  for (double e : errors) series.add(e, i++);
  return series.stats();
}

TEST(ErrorStats, LargestKeepsItsSignAndSampleNanIsCountedApart) {
  const ErrorStats s = stats_of({3, -4, 1, std::nan(""), 2});
  EXPECT_EQ(s.count, 4U);
  EXPECT_EQ(s.nan_count, 1U);
  EXPECT_EQ(s.largest, -4);
  EXPECT_EQ(s.largest_at, 1U);
  EXPECT_DOUBLE_EQ(s.rms, std::sqrt((9.0 + 16 + 1 + 4) / 4));
  EXPECT_DOUBLE_EQ(s.median_abs, 2.5);  // of 1, 2, 3, 4
}

TEST(ErrorStats, MedianOfAnOddCountAndOfNothing) {
  EXPECT_DOUBLE_EQ(stats_of({-1, 5, -2}).median_abs, 2);
  const ErrorStats none = stats_of({std::nan("")});
  EXPECT_EQ(none.count, 0U);
  EXPECT_EQ(none.rms, 0);
}

}  // namespace
}  // namespace sunpath
