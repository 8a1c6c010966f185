// The HAL's millisecond tick: its start values and the counter that every HAL time-out reads.
#include <gtest/gtest.h>

#include "stm32f1xx_hal.h"

namespace {

// Taken during static initialisation, before any test has touched the tick.
const uint32_t kTickAtStart = uwTick;
const uint32_t kTickPrioAtStart = uwTickPrio;
const uint32_t kTickFreqAtStart = uwTickFreq;

// Restores the tick globals that a test changes.
class HalTick : public testing::Test {
 protected:
  void TearDown() override {
    uwTick = 0U;
    uwTickFreq = HAL_TICK_FREQ_DEFAULT;
  }
};

TEST_F(HalTick, StartsAtZeroWithNoPriorityAndOneMillisecondSteps) {
  EXPECT_EQ(kTickAtStart, 0U);
  EXPECT_EQ(kTickPrioAtStart, 16U);  // 1 << __NVIC_PRIO_BITS: no priority set yet
  EXPECT_EQ(kTickFreqAtStart, 1U);   // HAL_TICK_FREQ_1KHZ
}

TEST_F(HalTick, EachTickAdvancesByTheTickPeriod) {
  uwTick = 41U;
  HAL_IncTick();
  EXPECT_EQ(HAL_GetTick(), 42U);
  uwTickFreq = HAL_TICK_FREQ_10HZ;
  HAL_IncTick();
  EXPECT_EQ(HAL_GetTick(), 142U);
}

TEST_F(HalTick, ElapsedTimeStaysRightAcrossTheWrap) {
  uwTick = 0xFFFFFFFEU;
  const uint32_t start = HAL_GetTick();
  for (int i = 0; i < 3; ++i) {
    HAL_IncTick();
  }
  EXPECT_EQ(HAL_GetTick(), 1U);
  EXPECT_EQ(HAL_GetTick() - start, 3U);
}

}  // namespace
