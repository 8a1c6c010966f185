// Shaft angle of a converter sample: integer rule floor(sample * 20 / 273) against the
// double-precision division by 13.65 that it replaces.
#include <gtest/gtest.h>

#include <cstdint>

#include "literal_tracking.h"
#include "tracking.h"

namespace {

TEST(ShaftAngle, EveryTwelveBitSampleIsSampleTimes20Over273) {
  for (uint32_t sample = 0; sample <= 4095u; ++sample) {
    const uint32_t expected = static_cast<uint32_t>(uint64_t{sample} * 20u / 273u);
    ASSERT_EQ(tracking::shaft_angle(sample), expected) << "sample " << sample;
    ASSERT_EQ(literal::shaft_angle(sample), expected) << "sample " << sample;
  }
}

TEST(ShaftAngle, ListedSamples) {
  struct Case {
    uint32_t sample;
    uint32_t degrees;
  };
  const Case cases[] = {{0, 0}, {13, 0}, {14, 1}, {2048, 150}, {4094, 299}, {4095, 300}};
  for (const Case &c : cases) {
    EXPECT_EQ(tracking::shaft_angle(c.sample), c.degrees) << "sample " << c.sample;
  }
}

// The integer rule equals the double rule for every 32-bit sample. With 20 * sample =
// 273 k + r, the exact quotient is k + r / 273. The double quotient differs from it by a
// relative error below 2^-51 (divisor rounded, quotient rounded), which for any 32-bit sample
// is below 2e-7 in absolute terms. When r != 0 the exact quotient lies at least 1/273 away from
// both neighbouring integers, so truncation agrees. Only r == 0, that is sample a multiple of
// 273, can disagree: there the exact quotient is the integer k itself. So checking every
// multiple of 273 (and, against slips in the integer arithmetic, both its neighbours) covers
// all 2^32 samples.
TEST(ShaftAngle, MatchesDoubleRuleForEvery32BitSample) {
  uint64_t mismatches = 0;
  uint32_t first_mismatch = 0;
  for (uint64_t multiple = 0; multiple <= UINT32_MAX; multiple += 273u) {
    for (uint64_t s = multiple == 0 ? 0 : multiple - 1; s <= multiple + 1 && s <= UINT32_MAX; ++s) {
      const auto sample = static_cast<uint32_t>(s);
      if (tracking::shaft_angle(sample) != literal::shaft_angle(sample)) {
        if (mismatches++ == 0) {
          first_mismatch = sample;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0u) << "first at sample " << first_mismatch;
  EXPECT_EQ(tracking::shaft_angle(UINT32_MAX), literal::shaft_angle(UINT32_MAX));
}

}  // namespace
