// Random starting states for the engines' random-stream tests, and the number of streams a
// test runs (VBOARD_ENGINE_STREAMS overrides it, for longer runs by hand).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>

#include "cpu_state.h"
#include "flat_bus.h"

namespace vboard::engine::test {

// Registers mostly pointing into the middle of FlatBus's RAM (loads and stores land there),
// some small values (the code) and some anywhere (faults); random flags.
inline CpuState random_start(std::mt19937 &rng) {
  CpuState s;
  for (unsigned k = 0; k < 13; ++k) {
    const uint32_t kind = rng() % 5;
    if (kind < 3) {
      s.r[k] = FlatBus::kRamBase + 0x1000U + (rng() % 0x2000U & ~3U);
    } else if (kind == 3) {
      s.r[k] = rng() % 64 & ~3U;
    } else {
      s.r[k] = static_cast<uint32_t>(rng());
    }
  }
  s.r[13] = FlatBus::kRamBase + 0x2000U;
  s.r[14] = static_cast<uint32_t>(rng());
  s.set_apsr(static_cast<uint32_t>(rng()) & 0xF8000000U);
  return s;
}

inline int streams_or(int fallback) {
  const char *n = std::getenv("VBOARD_ENGINE_STREAMS");
  return n != nullptr ? std::atoi(n) : fallback;
}

}  // namespace vboard::engine::test
