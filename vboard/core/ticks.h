// Virtual time of the board. One tick is 1/4,608,000,000 s: every clock this chip derives
// from the 8 MHz crystal, the 8 MHz HSI or the 32.768 kHz watch crystal divides it, so
// clock periods are whole numbers of ticks. A uint64_t of ticks lasts about 127 years.
#pragma once

#include <cstdint>

namespace vboard {

using Ticks = uint64_t;
constexpr Ticks kTicksPerSecond = 4'608'000'000;
constexpr Ticks kTicksPerMillisecond = kTicksPerSecond / 1000;
constexpr Ticks kTicksPerMicrosecond = kTicksPerSecond / 1'000'000;

// Conversions between cycles of a clock of `hz` and ticks. Every clock of the chip divides
// kTicksPerSecond, so a cycle is a whole number of ticks and 64-bit arithmetic serves (the
// models convert on every register access); other clocks take the 128-bit path, whose error
// stays below one tick because the product is formed before the division.

// Ticks taken by `cycles` cycles, rounded down.
constexpr Ticks cycles_to_ticks(uint64_t cycles, uint64_t hz) {
  if (kTicksPerSecond % hz == 0 && cycles <= UINT64_MAX / (kTicksPerSecond / hz)) {
    return cycles * (kTicksPerSecond / hz);
  }
  return static_cast<Ticks>(static_cast<unsigned __int128>(cycles) * kTicksPerSecond / hz);
}

// The first tick at which `cycles` cycles have passed: ticks taken, rounded up.
constexpr Ticks cycles_to_ticks_ceil(uint64_t cycles, uint64_t hz) {
  if (kTicksPerSecond % hz == 0 && cycles <= UINT64_MAX / (kTicksPerSecond / hz)) {
    return cycles * (kTicksPerSecond / hz);
  }
  const unsigned __int128 num = static_cast<unsigned __int128>(cycles) * kTicksPerSecond;
  return static_cast<Ticks>((num + hz - 1) / hz);
}

// Whole cycles within `span`, rounded down (none of a clock that stands, hz 0).
constexpr uint64_t ticks_to_cycles(Ticks span, uint64_t hz) {
  if (hz == 0) return 0;
  if (kTicksPerSecond % hz == 0) return span / (kTicksPerSecond / hz);
  return static_cast<uint64_t>(static_cast<unsigned __int128>(span) * hz / kTicksPerSecond);
}

// The smallest number of whole cycles that lasts at least `span` (none of a clock that stands).
constexpr uint64_t ticks_to_cycles_ceil(Ticks span, uint64_t hz) {
  if (hz == 0) return 0;
  if (kTicksPerSecond % hz == 0) {
    const uint64_t per = kTicksPerSecond / hz;
    return span / per + (span % per != 0 ? 1 : 0);
  }
  const unsigned __int128 num = static_cast<unsigned __int128>(span) * hz;
  return static_cast<uint64_t>((num + kTicksPerSecond - 1) / kTicksPerSecond);
}

static_assert(cycles_to_ticks(3, 72'000'000) == 192 && ticks_to_cycles(191, 72'000'000) == 2);
static_assert(cycles_to_ticks(1, 7) == 658'285'714 && cycles_to_ticks_ceil(1, 7) == 658'285'715);
static_assert(ticks_to_cycles_ceil(65, 72'000'000) == 2 && ticks_to_cycles(658'285'715, 7) == 1);

}  // namespace vboard
