// Random ARMv7-M Thumb instruction streams for the differential test: straight-line code
// (no branches, no writes to the PC, no system or exclusive instructions) with IT blocks,
// so that two engines can be compared register for register at the end of the stream.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "decoder.h"

namespace vboard::engine::test {

struct Stream {
  std::vector<uint16_t> halfwords;
  uint32_t instructions = 0;
};

inline bool fits_straight_line(const Insn &i) {
  switch (i.op) {
    case Op::Undefined:
    case Op::Unpredictable:
    case Op::NoCoprocessor:
    case Op::B:
    case Op::Bl:
    case Op::Bx:
    case Op::Blx:
    case Op::Cbz:
    case Op::Cbnz:
    case Op::Tbb:
    case Op::Tbh:
    case Op::Bkpt:
    case Op::Svc:
    case Op::Wfi:
    case Op::Wfe:
    case Op::Sev:
    case Op::Yield:  // Unicorn leaves its run loop on YIELD
    case Op::Mrs:
    case Op::Msr:
    case Op::Cps:
    case Op::Ldrex:
    case Op::Strex:
    case Op::Clrex:
      return false;
    case Op::Ldm:
      return (i.reg_list & 0x8000U) == 0;
    case Op::Ldr:
    case Op::Mov:
    case Op::Add:
      return i.rd != 15;
    default:
      return true;
  }
}

// A stream of `count` instructions; IT blocks are completed before the end.
inline Stream random_stream(std::mt19937 &rng, uint32_t count) {
  Stream s;
  unsigned it_left = 0;
  while (s.instructions < count || it_left > 0) {
    const auto hw1 = static_cast<uint16_t>(rng());
    const auto hw2 = static_cast<uint16_t>(rng());
    const Insn i = decode(hw1, hw2);
    if (!fits_straight_line(i)) continue;
    if (i.op == Op::It) {
      if (it_left > 0) continue;
      it_left = 4U - static_cast<unsigned>(__builtin_ctz(i.imm));
      s.halfwords.push_back(hw1);
      ++s.instructions;
      continue;
    }
    s.halfwords.push_back(hw1);
    if (i.size == 4) s.halfwords.push_back(hw2);
    ++s.instructions;
    if (it_left > 0) --it_left;
  }
  return s;
}

}  // namespace vboard::engine::test
