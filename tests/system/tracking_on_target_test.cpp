// The fast tracking core against its literal reference on the emulated chip, with the
// target's own math library (newlib nano): every result bit for bit the same, over passes
// that walk through the days of a year, its hours and the minutes that matter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pass_image.h"

namespace {

TEST(TrackingOnTarget, FastPassGivesTheLiteralResultsBitForBit) {
  std::string error;
  const auto image = bench::PassImage::load(PASS_BENCH_ELF, &error);
  ASSERT_TRUE(image) << error;

  static const uint8_t kDaysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int passes = 0, clamped = 0;
  for (uint8_t month = 1; month <= 12; ++month) {
    for (uint8_t day = 1; day <= kDaysInMonth[month - 1]; day += 4) {
      for (uint8_t hour = 0; hour < 24; ++hour) {
        for (uint8_t minutes : {0, 1}) {
          const uint32_t sample = (passes * 37U) % 4096U;
          const auto r = image->run({{sample, 4095U - sample, 0, 0}, hour, minutes, day, month});
          ASSERT_TRUE(r) << "pass did not return";
          ASSERT_TRUE(bench::same_results(r->literal, r->fast))
              << "differs at " << int{day} << "/" << int{month} << " " << int{hour} << ":"
              << int{minutes} << ": A " << r->literal.A << " vs " << r->fast.A << ", H "
              << r->literal.H << " vs " << r->fast.H;
          clamped += std::isnan(r->literal.A) ? 1 : 0;
          ++passes;
        }
      }
    }
  }
  // The latch opens at 00:00, so the walk computes a fresh day number on every day: the
  // comparison covers the day-number rule as well as the solar position. On some of those
  // days the target's arccosine argument rounds below -1 at hour 0: the clamp is exercised.
  EXPECT_GT(clamped, 0) << "no hour-0 NaN in " << passes << " passes: the clamp went untested";
}

}  // namespace
