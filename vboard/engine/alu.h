// The ARM pseudocode's shift and add primitives, with their carry and overflow outputs.
#pragma once

#include <cstdint>

#include "decoder.h"

namespace vboard::engine {

struct ShiftResult {
  uint32_t value;
  bool carry;
};

// Shift_C for an amount of 0..255 (register shifts) or an immediate amount.
inline ShiftResult shift_c(uint32_t v, Shift type, unsigned amount, bool carry_in) {
  if (type == Shift::Rrx) return {(v >> 1) | (carry_in ? 1U << 31 : 0), (v & 1U) != 0};
  if (amount == 0) return {v, carry_in};
  switch (type) {
    case Shift::Lsl:
      if (amount < 32) return {v << amount, ((v >> (32 - amount)) & 1U) != 0};
      return {0, amount == 32 && (v & 1U)};
    case Shift::Lsr:
      if (amount < 32) return {v >> amount, ((v >> (amount - 1)) & 1U) != 0};
      return {0, amount == 32 && (v >> 31)};
    case Shift::Asr: {
      // Spelled out with unsigned shifts: a right shift of a negative value is
      // implementation-defined before C++20.
      const uint32_t fill = (v >> 31) != 0 ? 0xFFFFFFFFU : 0U;
      if (amount < 32)
        return {(v >> amount) | (fill << (31 - amount) << 1), ((v >> (amount - 1)) & 1U) != 0};
      return {fill, fill != 0};
    }
    default: {
      const unsigned r = amount & 31U;
      const uint32_t out = r == 0 ? v : (v >> r) | (v << (32 - r));
      return {out, (out >> 31) != 0};
    }
  }
}

struct AddResult {
  uint32_t value;
  bool carry, overflow;
};

inline AddResult add_with_carry(uint32_t x, uint32_t y, bool carry_in) {
  const uint64_t unsigned_sum = uint64_t{x} + y + (carry_in ? 1 : 0);
  const auto result = static_cast<uint32_t>(unsigned_sum);
  const bool overflow = ((~(x ^ y) & (x ^ result)) >> 31) != 0;
  return {result, (unsigned_sum >> 32) != 0, overflow};
}

}  // namespace vboard::engine
