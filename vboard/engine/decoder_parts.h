// Helpers shared by the 16-bit and 32-bit halves of the Thumb decoder.
#pragma once

#include "decoder.h"

namespace vboard::engine {

constexpr uint8_t bits(uint32_t v, unsigned lo, unsigned n) {
  return static_cast<uint8_t>((v >> lo) & ((1U << n) - 1U));
}
constexpr uint32_t bits32(uint32_t v, unsigned lo, unsigned n) {
  return (v >> lo) & ((n >= 32 ? 0U : (1U << n)) - 1U);
}
constexpr unsigned bit(uint32_t v, unsigned n) {
  return (v >> n) & 1U;
}
constexpr uint32_t sign_extend(uint32_t v, unsigned width) {
  const uint32_t m = 1U << (width - 1);
  return (v ^ m) - m;
}

inline Insn undefined(uint8_t size) {
  Insn i;
  i.op = Op::Undefined;
  i.size = size;
  return i;
}
inline Insn unpredictable(uint8_t size) {
  Insn i;
  i.op = Op::Unpredictable;
  i.size = size;
  return i;
}

// DecodeImmShift: type(2) and imm5 into the shift of a register operand.
inline void decode_imm_shift(unsigned type, unsigned imm5, Insn &i) {
  switch (type) {
    case 0:
      i.shift = Shift::Lsl;
      i.shift_amount = static_cast<uint8_t>(imm5);
      break;
    case 1:
      i.shift = Shift::Lsr;
      i.shift_amount = static_cast<uint8_t>(imm5 ? imm5 : 32);
      break;
    case 2:
      i.shift = Shift::Asr;
      i.shift_amount = static_cast<uint8_t>(imm5 ? imm5 : 32);
      break;
    default:
      if (imm5 == 0) {
        i.shift = Shift::Rrx;
        i.shift_amount = 1;
      } else {
        i.shift = Shift::Ror;
        i.shift_amount = static_cast<uint8_t>(imm5);
      }
      break;
  }
}

// Whether SYSm names a special register of ARMv7-M (APSR..xPSR views, MSP, PSP, PRIMASK,
// BASEPRI, BASEPRI_MAX, FAULTMASK, CONTROL).
bool valid_sysm(uint32_t sysm);

Insn decode16(uint16_t h);
Insn decode32(uint16_t h1, uint16_t h2);

}  // namespace vboard::engine
