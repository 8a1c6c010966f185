// The sampling chain of the finished firmware on the board with the chip's models: a TIM3
// update every 50.5 ms from the start of the timer, a scan of PA1..PA4 on each, two DMA
// interrupts per scan, adc_val and the shaft angles following inputs that change, and the
// motor control lines PA8..PA11 never driven high.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "firmware_board.h"
#include "gpio_port.h"
#include "stm32f103_registers.h"

namespace {

using vboard::kTicksPerMicrosecond;
using vboard::kTicksPerMillisecond;
using vboard::kTicksPerSecond;
using vboard::Ticks;

constexpr Ticks kScanPeriod = 50500 * kTicksPerMicrosecond;  // 101 counts of 0.5 ms
constexpr int kDmaChannel1 = 16 + DMA1_Channel1_IRQn;        // its exception number

std::unique_ptr<FirmwareBoard> load(const vboard::BoardOptions &options) {
  std::string error;
  auto fw = FirmwareBoard::load(options, true, &error);
  EXPECT_TRUE(fw) << error;
  return fw;
}

// Runs in steps of `step` until the RTC handle is ready (the RTC set-up has run and TIM3's is
// next), then instruction by instruction to the timer's start.
bool run_to_timer_start(FirmwareBoard &fw) {
  vboard::Board &b = fw.board();
  for (Ticks t = 0; t < 10 * kTicksPerSecond && fw.value("hrtc.State") != 1U;
       t += 10 * kTicksPerMicrosecond) {
    b.run_for(10 * kTicksPerMicrosecond);
  }
  return fw.run_to("HAL_TIM_Base_Start", 1'000'000);
}

TEST(Acquisition, AScanEvery50_5MsFromTheTimersStartWithTwoDmaInterruptsEach) {
  auto fw = load({});
  ASSERT_TRUE(fw);
  ASSERT_TRUE(run_to_timer_start(*fw));
  vboard::Board &b = fw->board();
  const Ticks start = b.now();
  const auto dma_interrupts_at = [&](Ticks t) {
    b.run_for(start + t - b.now());
    return b.exception_entries(kDmaChannel1);
  };
  for (uint64_t scan = 1; scan <= 3; ++scan) {
    SCOPED_TRACE(testing::Message() << "scan " << scan);
    const Ticks update = scan * kScanPeriod;
    EXPECT_EQ(dma_interrupts_at(update - 5 * kTicksPerMicrosecond), 2 * (scan - 1));
    // Half transfer after two conversions of 21 us, transfer complete after four.
    EXPECT_EQ(dma_interrupts_at(update + 60 * kTicksPerMicrosecond), 2 * scan - 1);
    EXPECT_EQ(dma_interrupts_at(update + 100 * kTicksPerMicrosecond), 2 * scan);
  }
  EXPECT_EQ(b.exception_entries(16 + RTC_IRQn), 0U) << "the RTC line has no source enabled";
}

// Inputs that change every 100 ms: after each scan adc_val holds the new counts (12 bits,
// right-aligned) and the next passes of the loop turn elements 0 and 1 into shaft angles.
TEST(Acquisition, SamplesAndShaftAnglesFollowTheInputs) {
  vboard::BoardOptions options;
  const uint16_t steps[][4] = {
      {0, 4095, 13, 14}, {2048, 4094, 1, 2}, {4095, 0, 4000, 100}, {1365, 2730, 7, 3000}};
  for (size_t i = 0; i < 4; ++i) {
    options.analog_series.push_back(
        {static_cast<Ticks>(i) * 100 * kTicksPerMillisecond,
         {{1, steps[i][0]}, {2, steps[i][1]}, {3, steps[i][2]}, {4, steps[i][3]}}});
  }
  auto fw = load(options);
  ASSERT_TRUE(fw);
  ASSERT_TRUE(run_to_timer_start(*fw));
  vboard::Board &b = fw->board();
  const Ticks start = b.now();
  for (uint64_t scan = 1; scan <= 7; ++scan) {
    // Just before the next update: the scan before it has long completed.
    b.run_for(start + (scan + 1) * kScanPeriod - 100 * kTicksPerMicrosecond - b.now());
    const Ticks sampled = start + scan * kScanPeriod;
    size_t step = 0;
    while (step + 1 < 4 && options.analog_series.time(step + 1) <= sampled) ++step;
    SCOPED_TRACE(testing::Message() << "scan " << scan << ", inputs of step " << step);
    for (int i = 0; i < 4; ++i) {
      const uint64_t sample = fw->value("adc_val[" + std::to_string(i) + "]");
      EXPECT_EQ(sample, steps[step][i]) << "adc_val[" << i << "]";
      EXPECT_EQ(sample >> 12, 0U);
    }
    EXPECT_EQ(fw->value("motor_rad_1"), steps[step][0] * 20U / 273U);
    EXPECT_EQ(fw->value("motor_rad_2"), steps[step][1] * 20U / 273U);
  }
}

// From power-on through bring-up and a second of the loop, PA8..PA11 are first floating
// inputs, then push-pull outputs at 2 MHz driving low, and never drive high, not even for an
// instant; the analog inputs PA1..PA4 end up analog.
TEST(Acquisition, TheMotorControlLinesNeverDriveHigh) {
  auto fw = load({});
  ASSERT_TRUE(fw);
  fw->chip().port('A').record_pin_changes(true);
  ASSERT_TRUE(fw->run_through_bring_up(10 * kTicksPerSecond));
  fw->board().run_for(kTicksPerSecond);
  const vboard::GpioPort &port_a = fw->chip().port('A');
  for (int pin = 8; pin <= 11; ++pin) {
    SCOPED_TRACE(testing::Message() << "PA" << pin);
    int changes = 0;
    for (const vboard::PinChange &c : port_a.timeline()) {
      if (c.pin != pin) continue;
      ++changes;
      EXPECT_NE(c.level, vboard::PinLevel::High) << "at tick " << c.at;
    }
    EXPECT_GE(changes, 1);
    const vboard::PinChange now = port_a.current(pin);
    EXPECT_EQ(now.mode, vboard::PinMode::OutputPushPull);
    EXPECT_EQ(now.level, vboard::PinLevel::Low);
    EXPECT_EQ(now.speed_mhz, 2U);
  }
  for (int pin = 1; pin <= 4; ++pin) {
    EXPECT_EQ(port_a.current(pin).mode, vboard::PinMode::Analog) << "PA" << pin;
  }
  EXPECT_FALSE(port_a.configured(12)) << "PA12 is left alone";
}

}  // namespace
