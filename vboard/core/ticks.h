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

// Ticks taken by `cycles` cycles of a clock of `hz`, rounded down. Exact for every clock
// that divides kTicksPerSecond; for others the error stays below one tick because the
// product is formed before the division.
constexpr Ticks cycles_to_ticks(uint64_t cycles, uint32_t hz) {
  return static_cast<Ticks>(static_cast<unsigned __int128>(cycles) * kTicksPerSecond / hz);
}

// The smallest number of whole cycles of a clock of `hz` that lasts at least `span`.
constexpr uint64_t ticks_to_cycles_ceil(Ticks span, uint32_t hz) {
  const unsigned __int128 num = static_cast<unsigned __int128>(span) * hz;
  return static_cast<uint64_t>((num + kTicksPerSecond - 1) / kTicksPerSecond);
}

}  // namespace vboard
