// Ten minutes of virtual time fully awake at 72 MHz on the real image: about 11,880 scans of
// the four inputs, which change every few seconds. Every scan must raise its two DMA
// interrupts (none lost), SysTick its one a millisecond, and the sample buffer and the
// shaft angles must follow the inputs. The short form runs 15 seconds.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "firmware_board.h"
#include "run_length.h"
#include "stm32f103_registers.h"

namespace {

using vboard::kTicksPerMicrosecond;
using vboard::kTicksPerMillisecond;
using vboard::kTicksPerSecond;
using vboard::Ticks;

constexpr Ticks kScanPeriod = 50500 * kTicksPerMicrosecond;
constexpr Ticks kAwake = soak_or<Ticks>(600, 15) * kTicksPerSecond;
constexpr uint64_t kScansPerCheck = 20;  // about a second
constexpr int kDmaChannel1 = 16 + DMA1_Channel1_IRQn;
constexpr int kSysTick = 15;

// Inputs from 5 s on, a new set every 2.9 s (never in step with the scans), from a
// linear congruential sequence over the converter's range.
std::vector<vboard::AnalogStep> changing_inputs(Ticks until) {
  std::vector<vboard::AnalogStep> series;
  uint32_t x = 12345;
  for (Ticks at = 5 * kTicksPerSecond; at < until; at += 2900 * kTicksPerMillisecond) {
    vboard::AnalogStep step{at, {}};
    for (int channel = 1; channel <= 4; ++channel) {
      x = x * 1103515245U + 12345U;
      step.counts[channel] = static_cast<uint16_t>((x >> 16) % 4096U);
    }
    series.push_back(step);
  }
  return series;
}

// The count on `channel` at time t, as the series holds it (0 before its first step).
uint16_t input_at(const std::vector<vboard::AnalogStep> &series, int channel, Ticks t) {
  uint16_t counts = 0;
  for (const vboard::AnalogStep &s : series) {
    if (s.at > t) break;
    counts = s.counts.at(channel);
  }
  return counts;
}

bool step_near(const std::vector<vboard::AnalogStep> &series, Ticks t) {
  for (const vboard::AnalogStep &s : series) {
    if (s.at + 10 * kTicksPerMicrosecond > t && s.at < t + 100 * kTicksPerMicrosecond) return true;
  }
  return false;
}

TEST(LongRun, TenMinutesAwakeLoseNoScanAndNoInterrupt) {
  vboard::BoardOptions options;
  const std::vector<vboard::AnalogStep> inputs = changing_inputs(kAwake + 10 * kTicksPerSecond);
  options.analog_series = inputs;
  std::string error;
  auto fw = FirmwareBoard::load(options, true, &error);
  ASSERT_TRUE(fw) << error;
  vboard::Board &b = fw->board();
  // Bring-up ends right after the trigger timer starts, before its first update 50.5 ms
  // later; the first scan's half-transfer interrupt, after two conversions of 21 us, dates
  // the first trigger (to within the 5 us steps that look for it).
  ASSERT_TRUE(fw->run_through_bring_up(10 * kTicksPerSecond));
  ASSERT_EQ(b.exception_entries(kDmaChannel1), 0U);
  while (b.exception_entries(kDmaChannel1) == 0 && !b.stopped()) {
    b.run_for(5 * kTicksPerMicrosecond);
  }
  const Ticks start = b.now() - 42 * kTicksPerMicrosecond - kScanPeriod;  // trigger k at k periods

  uint64_t scans = 0, checks = 0, changes_followed = 0;
  uint64_t systick_before = b.exception_entries(kSysTick);
  Ticks checked_at = b.now();
  uint16_t last_input = 0;
  while (start + (scans + kScansPerCheck) * kScanPeriod < start + kAwake && !b.stopped()) {
    scans += kScansPerCheck;
    // Half a period after the trigger of the last scan: long done, the next not begun.
    const Ticks trigger = start + scans * kScanPeriod;
    b.run_for(trigger + kScanPeriod / 2 - b.now());
    ++checks;
    ASSERT_EQ(b.exception_entries(kDmaChannel1), 2 * scans) << "after scan " << scans;
    const uint64_t ms = (b.now() - checked_at) / kTicksPerMillisecond;
    const uint64_t ticks = b.exception_entries(kSysTick) - systick_before;
    EXPECT_GE(ticks + 1, ms) << "after scan " << scans;
    EXPECT_LE(ticks, ms + 1) << "after scan " << scans;
    systick_before = b.exception_entries(kSysTick);
    checked_at = b.now();
    if (!step_near(inputs, trigger)) {
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fw->value("adc_val[" + std::to_string(i) + "]"), input_at(inputs, i + 1, trigger))
            << "element " << i << " after scan " << scans;
      }
    }
    EXPECT_EQ(fw->value("motor_rad_1"), fw->value("adc_val[0]") * 20U / 273U);
    EXPECT_EQ(fw->value("motor_rad_2"), fw->value("adc_val[1]") * 20U / 273U);
    const uint16_t input = input_at(inputs, 1, trigger);
    if (input != last_input) ++changes_followed;
    last_input = input;
    if (HasFailure()) break;
  }
  EXPECT_GE(scans, (kAwake - kScanPeriod) / kScanPeriod - kScansPerCheck);
  EXPECT_EQ(fw->value("hadc1.State"), 0x300U);
  EXPECT_EQ(fw->value("hdma_adc1.ErrorCode"), 0U);
  EXPECT_FALSE(b.stopped()) << b.stop_report().text;
  EXPECT_TRUE(b.unmodelled_accesses().empty());
  std::cout << "awake run: " << (b.now() - start) / kTicksPerMillisecond << " ms awake, " << scans
            << " scans, " << b.exception_entries(kDmaChannel1) << " DMA interrupts, "
            << b.exception_entries(kSysTick) << " SysTick interrupts, " << changes_followed
            << " input changes followed in " << checks << " checks\n";
}

}  // namespace
