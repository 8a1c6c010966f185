// The clocks that the chip's clock controller hands out. The board asks its ClockTree for
// the core clock on every slice of execution; peripheral models ask for their bus and kernel
// clocks. The RCC model implements ClockTree and calls Board::clocks_changed() whenever a
// register write changes a frequency. Until it exists, every clock is the 8 MHz HSI.
#pragma once

#include <array>
#include <cstdint>

namespace vboard {

enum class Clock : uint8_t {
  Core,     // HCLK: core, SysTick (processor clock source), AHB, DMA, memories
  Pclk1,    // APB1 bus
  Pclk2,    // APB2 bus
  TimApb1,  // kernel clock of the APB1 timers (2 x PCLK1 when the APB1 divider is not 1)
  TimApb2,  // kernel clock of the APB2 timers
  Adc,      // converter clock
  Rtc,      // RTC counter clock (LSE, LSI or HSE / 128); 0 when no source is selected
  Sysclk,   // SYSCLK, before the AHB divider (the flash interface checks it)
};
constexpr int kClockCount = 8;

constexpr uint32_t kHsiHz = 8'000'000;

class ClockTree {
 public:
  virtual ~ClockTree() = default;
  virtual uint32_t hz(Clock clock) const = 0;
};

// A clock tree whose frequencies are set by hand: the board's default (HSI 8 MHz for every
// clock) and the clock source of tests that need another core clock.
class FixedClockTree : public ClockTree {
 public:
  FixedClockTree() { hz_.fill(kHsiHz); }
  uint32_t hz(Clock clock) const override { return hz_[static_cast<int>(clock)]; }
  void set(Clock clock, uint32_t hz) { hz_[static_cast<int>(clock)] = hz; }

 private:
  std::array<uint32_t, kClockCount> hz_{};
};

}  // namespace vboard
