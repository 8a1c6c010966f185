// Execution coverage as the engine records it: tables its owner provides, which the
// interpreter and the translator add to as instructions complete.
//
// An instruction at offset o (from `base`, or from `alias`: both map onto the same offsets)
// of s bytes that completes adds +1 at ran[o / 2] and -1 at ran[(o + s) / 2], the end held
// to `size`; a straight run of instructions [a, b) may add +1 at a / 2 and -1 at b / 2
// instead, so the times each halfword ran are the prefix sums of `ran`. An instruction an IT
// block makes conditional completes when its condition fails too (it takes its cycle).
// Conditional instructions (B<cond>, CBZ/CBNZ, and every instruction an IT makes conditional)
// add 1 to passed[o / 2] when the branch went to its target or the condition held, to
// failed[o / 2] otherwise. An instruction counts by where it starts: one that starts outside
// both ranges is not recorded. An instruction that faults (does not complete) is not
// recorded; SVC, WFI, WFE and an exception return complete. The two ranges must not overlap
// (an alias that does is ignored).
#pragma once

#include <cstdint>

namespace vboard::engine {

struct CoverageTables {
  uint32_t base = 0;       // guest address the tables start at
  uint32_t alias = 0;      // a second address range mapped onto the same offsets
  uint32_t size = 0;       // bytes covered from either
  int64_t *ran = nullptr;  // difference array by halfword, size / 2 + 1 entries
  uint64_t *passed = nullptr, *failed = nullptr;  // by halfword, size / 2 entries

  static constexpr uint32_t kOutside = ~0U;
  // These tables with an alias that overlaps the base range dropped (set to base): every
  // address then has one offset at most. The engines record through their normalised copy.
  CoverageTables normalised() const {
    CoverageTables t = *this;
    if (alias - base < size || base - alias < size) t.alias = base;
    return t;
  }
  // The offset of `pc` from base or alias, kOutside when it lies in neither range.
  uint32_t offset(uint32_t pc) const {
    if (pc - base < size) return pc - base;
    if (pc - alias < size) return pc - alias;
    return kOutside;
  }
  // The index in `ran` of the end of a run reaching offset `end` (held to `size`).
  uint32_t end_index(uint64_t end) const {
    return static_cast<uint32_t>((end < size ? end : size) / 2);
  }

  // The instruction at `pc` of `bytes` bytes completed.
  void ran_at(uint32_t pc, uint32_t bytes) const {
    const uint32_t o = offset(pc);
    if (o == kOutside) return;
    ++ran[o / 2];
    --ran[end_index(uint64_t{o} + bytes)];
  }
  // The conditional instruction at `pc` completed, its condition held or not.
  void outcome_at(uint32_t pc, bool held) const {
    const uint32_t o = offset(pc);
    if (o != kOutside) ++(held ? passed : failed)[o / 2];
  }
};

}  // namespace vboard::engine
