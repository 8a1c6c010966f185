// Thumb-2 decoding for coverage: the conditional branches that end a block (B<cond>, CBZ,
// CBNZ) with their targets, the IT instruction and the conditions of the instructions it
// makes conditional, which instructions may write the condition flags, and the ARM
// condition test on NZCV.
#pragma once

#include <cstdint>
#include <cstring>

#include "thumb.h"

namespace vboard {

inline uint16_t thumb_halfword(const uint8_t *code, uint32_t at) {
  uint16_t h;
  std::memcpy(&h, code + at, 2);
  return h;
}

// The branch target of a conditional branch instruction at `pc`, when the instruction at
// `code` (4 readable bytes, or 2 for a 16-bit one) is B<cond> (T1, T3), CBZ or CBNZ.
inline bool thumb_conditional_branch(const uint8_t *code, uint32_t size, uint32_t pc,
                                     uint32_t *target) {
  if (size < 2) return false;
  const uint16_t h = thumb_halfword(code, 0);
  if ((h & 0xF000U) == 0xD000U && ((h >> 8) & 0xFU) < 0xEU) {  // B<cond> T1
    const int32_t imm = static_cast<int8_t>(h & 0xFFU) * 2;
    *target = pc + 4 + static_cast<uint32_t>(imm);
    return true;
  }
  if ((h & 0xF500U) == 0xB100U) {  // CBZ, CBNZ
    const uint32_t imm = (((h >> 9) & 1U) << 6) | (((h >> 3) & 0x1FU) << 1);
    *target = pc + 4 + imm;
    return true;
  }
  if (thumb_is_32bit(h) && size >= 4) {
    const uint16_t h2 = thumb_halfword(code, 2);
    if ((h & 0xF800U) == 0xF000U && (h2 & 0xD000U) == 0x8000U && ((h >> 6) & 0xFU) < 0xEU) {
      // B<cond> T3: S:J2:J1:imm6:imm11:'0', sign-extended from 21 bits.
      const uint32_t s = (h >> 10) & 1U, j1 = (h2 >> 13) & 1U, j2 = (h2 >> 11) & 1U;
      uint32_t imm =
          (s << 20) | (j2 << 19) | (j1 << 18) | ((h & 0x3FU) << 12) | ((h2 & 0x7FFU) << 1);
      if (s != 0) imm |= 0xFFE00000U;
      *target = pc + 4 + imm;
      return true;
    }
  }
  return false;
}

// The number of instructions an IT instruction makes conditional (1..4), and the condition
// of the k-th of them (k from 0).
inline uint32_t thumb_it_length(uint16_t it) {
  const uint32_t mask = it & 0xFU;
  return mask & 1U ? 4 : mask & 2U ? 3 : mask & 4U ? 2 : 1;
}
inline uint32_t thumb_it_condition(uint16_t it, uint32_t k) {
  const uint32_t first = (it >> 4) & 0xFU;
  if (k == 0) return first;
  const uint32_t bit = ((it & 0xFU) >> (4 - k)) & 1U;
  return (first & 0xEU) | bit;
}

// Whether the instruction at `code` may write N, Z, C or V. `in_it`: inside an IT block,
// where the 16-bit data-processing instructions other than CMP, CMN and TST leave the
// flags alone. Anything not known to leave them is taken to write them.
inline bool thumb_writes_flags(const uint8_t *code, uint32_t size, bool in_it) {
  const uint16_t h = thumb_halfword(code, 0);
  if (!thumb_is_32bit(h)) {
    const uint32_t top = h >> 10;
    if (h < 0x4000U) {                     // shifts, add, subtract, move, compare (immediate)
      return !in_it || (h >> 11) == 0x5U;  // CMP imm8
    }
    if (top == 0x10U) {  // data processing (register)
      const uint32_t op = (h >> 6) & 0xFU;
      return !in_it || op == 0x8U || op == 0xAU || op == 0xBU;  // TST, CMP, CMN
    }
    if (top == 0x11U) return ((h >> 8) & 3U) == 1U;  // special data: CMP (high registers)
    return false;  // loads, stores, ADR, SP arithmetic, misc, branches, IT, hints
  }
  if (size < 4) return true;
  const uint16_t h2 = thumb_halfword(code, 2);
  const uint32_t op1 = (h >> 11) & 3U;
  if (op1 == 1U) {
    if ((h & 0x0600U) == 0x0200U) return (h & 0x10U) != 0;  // data processing (shifted reg)
    if ((h & 0x0400U) == 0x0000U) return false;             // load/store multiple, dual
    return true;                                            // coprocessor
  }
  if (op1 == 2U) {
    if ((h2 & 0x8000U) == 0) {
      if ((h & 0x0200U) == 0) return (h & 0x10U) != 0;  // data processing (modified immediate)
      return false;                                     // plain binary immediate
    }
    return (h & 0xFFE0U) == 0xF380U;  // MSR may write APSR; other branches and controls do not
  }
  // op1 == 3: loads and stores, data processing (register), multiplies, coprocessor.
  if ((h & 0x0600U) == 0) return false;  // loads and stores
  if ((h & 0x0700U) == 0x0200U) {
    // LSL, LSR, ASR, ROR (register) may set flags; extends, REV, CLZ and the like do not.
    return (h & 0x80U) == 0 && (h2 & 0xF0U) == 0 && (h & 0x10U) != 0;
  }
  if ((h & 0x0700U) == 0x0300U) return false;  // multiplies and divides
  return true;
}

// The ARM condition `cond` (0..14) on the flags of xPSR.
inline bool condition_passes(uint32_t cond, uint32_t xpsr) {
  const bool n = (xpsr >> 31) & 1U, z = (xpsr >> 30) & 1U, c = (xpsr >> 29) & 1U,
             v = (xpsr >> 28) & 1U;
  bool r = false;
  switch (cond >> 1) {
    case 0:
      r = z;
      break;
    case 1:
      r = c;
      break;
    case 2:
      r = n;
      break;
    case 3:
      r = v;
      break;
    case 4:
      r = c && !z;
      break;
    case 5:
      r = n == v;
      break;
    case 6:
      r = !z && n == v;
      break;
    default:
      return true;
  }
  return (cond & 1U) != 0 ? !r : r;
}

}  // namespace vboard
