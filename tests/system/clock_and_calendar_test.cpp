// The finished firmware's clock tree and calendar on the board with the chip's models: the
// frequencies bring-up leaves, the slow tick before the switch, the chip without its main
// crystal, the first pass's solar values, the calendar through its first midnight in virtual
// time, and a system reset that presets the calendar again on the RTC source it keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "clock_controller.h"
#include "firmware_board.h"
#include "real_time_clock.h"
#include "stm32f103_registers.h"

namespace {

using vboard::Clock;
using vboard::kTicksPerMillisecond;
using vboard::kTicksPerSecond;
using vboard::Ticks;

constexpr uint32_t kPresetCounter = 14U * 3600U + 59U * 60U + 20U;

class FirmwareClocks : public FirmwareTest {
 protected:
  uint32_t hz(Clock c) { return fw_->chip().rcc->hz(c); }
  float real(const std::string &name) {
    const auto bits = static_cast<uint32_t>(fw_->value(name));
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // Ticks counted over `span` of running.
  uint64_t ticks_over(Ticks span) {
    const uint64_t before = fw_->value("uwTick");
    board().run_for(span);
    return fw_->value("uwTick") - before;
  }
};

TEST_F(FirmwareClocks, BringUpLeavesTheClockTreeOfTheBoard) {
  load();
  bring_up();
  const struct {
    Clock clock;
    uint32_t expected;
  } table[] = {
      {Clock::Sysclk, 72000000U}, {Clock::Core, 72000000U},    {Clock::Pclk1, 36000000U},
      {Clock::Pclk2, 72000000U},  {Clock::TimApb1, 72000000U}, {Clock::Adc, 12000000U},
      {Clock::Rtc, 32768U},
  };
  for (const auto &row : table) {
    EXPECT_EQ(hz(row.clock), row.expected) << "clock " << static_cast<int>(row.clock);
  }
  EXPECT_EQ(board().core_clock_hz(), 72000000U);
  EXPECT_EQ(fw_->value("SystemCoreClock"), 72000000U);
  EXPECT_EQ(fw_->value("uwTickPrio"), 0U);
  EXPECT_EQ(ticks_over(100 * kTicksPerMillisecond), 100U) << "SysTick at 1 kHz";
}

// Until the switch the same reload of 71999 counts cycles of the 8 MHz HSI: a tick every 9 ms.
TEST_F(FirmwareClocks, TheTickComesEvery9MsBeforeTheSwitch) {
  load();
  ASSERT_TRUE(fw_->run_to("SystemClock_Config"));
  EXPECT_EQ(fw_->word(SysTick_BASE + offsetof(SysTick_Type, LOAD)), 71999U);
  EXPECT_EQ(ticks_over(90 * kTicksPerMillisecond), 10U);
}

// Without the 8 MHz crystal the oscillator step gives up after 100 slow ticks, before it
// starts the watch crystal, the switch is refused, and the loop still starts: HSI at 8 MHz,
// both APB buses at 500 kHz (TIM3's clock 1 MHz), the tick every 9 ms, SystemCoreClock saying
// 72 MHz. The RTC is set to the LSE, which nobody started: it has no clock, its set-up times
// out, and the calendar stands at 00:00:00 on the preset date.
TEST_F(FirmwareClocks, WithoutTheMainCrystalBringUpGoesOnSlow) {
  vboard::BoardOptions no_crystal;
  no_crystal.hse_present = false;
  load(no_crystal);
  bring_up();
  EXPECT_EQ(hz(Clock::Core), 8000000U);
  EXPECT_EQ(hz(Clock::Pclk1), 500000U);
  EXPECT_EQ(hz(Clock::Pclk2), 500000U);
  EXPECT_EQ(hz(Clock::TimApb1), 1000000U);
  EXPECT_EQ(hz(Clock::Rtc), 0U);
  EXPECT_EQ(fw_->word(RCC_BASE + offsetof(RCC_TypeDef, BDCR)) & (RCC_BDCR_RTCSEL | RCC_BDCR_LSEON),
            RCC_BDCR_RTCSEL_LSE);
  EXPECT_EQ(fw_->value("SystemCoreClock"), 72000000U);
  EXPECT_EQ(fw_->word(RCC_BASE + offsetof(RCC_TypeDef, CFGR)) & RCC_CFGR_ADCPRE,
            RCC_CFGR_ADCPRE_DIV6);
  EXPECT_EQ(ticks_over(90 * kTicksPerMillisecond), 10U);
  EXPECT_EQ(fw_->word(RTC_BASE + offsetof(RTC_TypeDef, CRL)) & RTC_CRL_RTOFF, 0U)
      << "the counter write of the preset never completes";
  EXPECT_EQ(fw_->value("day"), 31U);
  EXPECT_EQ(fw_->value("hour"), 0U);
  EXPECT_EQ(fw_->value("day_of_year"), 213U) << "the loop runs on the calendar it reads";
}

// The first pass after a reset reads 14:59 on 31 July: day number 214 and the solar values
// of that hour (declination 0.3506 rad, elevation -12.98 degrees, azimuth 23.60 degrees).
TEST_F(FirmwareClocks, TheFirstPassGivesThePresetsSolarPosition) {
  load();
  bring_up();
  EXPECT_EQ(fw_->value("day_of_year"), 214U);
  EXPECT_EQ(fw_->value("hour"), 14U);
  EXPECT_EQ(fw_->value("minutes"), 59U);
  EXPECT_FLOAT_EQ(real("ST"), 26.0f);
  EXPECT_NEAR(real("D"), 0.3506f, 0.00005f);
  EXPECT_NEAR(real("Height"), -0.2266f, 0.00005f);
  EXPECT_NEAR(real("H"), -12.98f, 0.005f);
  EXPECT_NEAR(real("A"), 23.60f, 0.005f);
}

// 32440 s (9 h 0 min 40 s) after the preset the calendar reads 1 August 00:00:00; through the
// minute 00:00 the day number is recomputed without the afternoon 1, and stays at 213.
TEST_F(FirmwareClocks, TheCalendarReachesItsFirstMidnightIn32440Seconds) {
  load();
  bring_up();
  const uint32_t counted = fw_->chip().rtc->counter_now() - kPresetCounter;
  // Halted most of the way (the RTC counts on), then running across midnight.
  board().halt_for((32440U - counted - 2U) * kTicksPerSecond);
  EXPECT_EQ(fw_->chip().rtc->counter_now(), 86398U);
  board().run_for(1 * kTicksPerSecond);
  EXPECT_EQ(fw_->value("day"), 31U);
  EXPECT_EQ(fw_->value("hour"), 23U);
  EXPECT_EQ(fw_->value("seconds"), 59U);
  EXPECT_EQ(fw_->value("day_of_year"), 214U);
  board().run_for(1 * kTicksPerSecond);
  EXPECT_EQ(fw_->value("month"), 8U);
  EXPECT_EQ(fw_->value("day"), 1U);
  EXPECT_EQ(fw_->value("hour"), 0U);
  EXPECT_EQ(fw_->value("minutes"), 0U);
  EXPECT_EQ(fw_->value("seconds"), 0U);
  EXPECT_EQ(fw_->value("day_of_year"), 213U);
  EXPECT_EQ(fw_->value("day_flag"), 0U) << "open for the whole minute 00:00";
  EXPECT_EQ(fw_->chip().rtc->counter_now(), 0U) << "the read folded the counter";
  board().halt_for(59 * kTicksPerSecond);
  board().run_for(2 * kTicksPerSecond);
  EXPECT_EQ(fw_->value("minutes"), 1U);
  EXPECT_EQ(fw_->value("day_flag"), 1U);
  EXPECT_EQ(fw_->value("day_of_year"), 213U);
}

// A system reset keeps the backup domain: the RTC stays on the running LSE (so bring-up does
// not wait for the crystal again), nothing in the backup domain is reset, and the calendar is
// preset once more.
TEST_F(FirmwareClocks, ASystemResetPresetsTheCalendarAgainOnTheRtcSourceItKeeps) {
  load();
  bring_up();
  board().run_for(5 * kTicksPerSecond);
  EXPECT_GE(fw_->chip().rtc->counter_now(), kPresetCounter + 5U);
  const uint32_t mark = 0xBEEFU;
  ASSERT_TRUE(board().debug_write(BKP_BASE + offsetof(BKP_TypeDef, DR2), &mark, sizeof mark));

  board().system_reset();
  const Ticks reset_at = board().now();
  ASSERT_TRUE(fw_->run_to("main"));  // RAM is kept over the reset: start afresh from main
  bring_up();
  EXPECT_LT(board().now() - reset_at, kTicksPerSecond) << "no wait for the watch crystal";
  EXPECT_EQ(fw_->word(RCC_BASE + offsetof(RCC_TypeDef, BDCR)) & (RCC_BDCR_RTCSEL | RCC_BDCR_LSERDY),
            RCC_BDCR_RTCSEL_LSE | RCC_BDCR_LSERDY);
  EXPECT_EQ(fw_->word(BKP_BASE + offsetof(BKP_TypeDef, DR2)) & 0xFFFFU, mark);
  EXPECT_EQ(fw_->word(BKP_BASE + offsetof(BKP_TypeDef, DR1)) & 0xFFFFU, 0x32F2U);
  EXPECT_LT(fw_->chip().rtc->counter_now(), kPresetCounter + 2U) << "preset again";
  EXPECT_EQ(fw_->value("day_of_year"), 214U);
}

}  // namespace
