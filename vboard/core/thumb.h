// Thumb-2 instruction lengths, for counting the instructions of a translated block: a
// halfword whose top five bits are 0b11101, 0b11110 or 0b11111 starts a 32-bit instruction.
#pragma once

#include <cstdint>
#include <cstring>

namespace vboard {

constexpr bool thumb_is_32bit(uint16_t first_halfword) {
  return (first_halfword >> 11) >= 0x1D;
}

// IT: 0xBFxy with a non-zero mask y (a zero mask is one of the hints).
constexpr bool thumb_is_it(uint16_t h) {
  return (h & 0xFF00U) == 0xBF00U && (h & 0x000FU) != 0;
}

// Number of instructions in the `size` bytes of code at `code`, and the index of the
// instruction at byte offset `stop` (the instructions before it) when stop < size.
inline uint32_t thumb_count(const uint8_t *code, uint32_t size, uint32_t stop = UINT32_MAX) {
  uint32_t count = 0;
  uint32_t at = 0;
  while (at < size && at < stop) {
    uint16_t h;
    std::memcpy(&h, code + at, 2);
    at += thumb_is_32bit(h) ? 4 : 2;
    ++count;
  }
  return count;
}

// Whether the code holds an instruction that may unmask exceptions (CPSIE, or MSR to
// PRIMASK, BASEPRI, BASEPRI_MAX or FAULTMASK) or change privilege (MSR to CONTROL): after
// it, pending exceptions and what the core may reach are looked at.
inline bool thumb_may_unmask(const uint8_t *code, uint32_t size) {
  uint32_t at = 0;
  while (at + 2 <= size) {
    uint16_t h;
    std::memcpy(&h, code + at, 2);
    if (thumb_is_32bit(h)) {
      if (at + 4 > size) break;
      uint16_t h2;
      std::memcpy(&h2, code + at + 2, 2);
      const uint32_t sysm = h2 & 0xFFU;
      if ((h & 0xFFF0U) == 0xF380U && (h2 & 0xFF00U) == 0x8800U && sysm >= 16 && sysm <= 20) {
        return true;
      }
      at += 4;
    } else {
      if ((h & 0xFFF8U) == 0xB660U) return true;  // CPSIE
      at += 2;
    }
  }
  return false;
}

// The hint instructions the board carries out itself, in their 16-bit (BFx0) and 32-bit
// (F3AF 80xx) forms. Unicorn returns from a run after WFI, WFE and YIELD, and runs SEV as a
// NOP, so the board sees the event register change only by looking for it.
enum class ThumbHint : uint8_t { None, Yield, Wfe, Wfi, Sev };

// The hint that the instruction at `code` (of which `size` bytes are readable) is, if any.
inline ThumbHint thumb_hint(const uint8_t *code, uint32_t size) {
  if (size < 2) return ThumbHint::None;
  uint16_t h;
  std::memcpy(&h, code, 2);
  uint32_t op = 0;
  if (thumb_is_32bit(h)) {
    uint16_t h2 = 0;
    if (size >= 4) std::memcpy(&h2, code + 2, 2);
    if (h != 0xF3AFU || (h2 & 0xFF00U) != 0x8000U) return ThumbHint::None;
    op = h2 & 0xFFU;
  } else {
    if ((h & 0xFF0FU) != 0xBF00U) return ThumbHint::None;  // an IT has a non-zero mask
    op = (h >> 4) & 0xFU;
  }
  switch (op) {
    case 1:
      return ThumbHint::Yield;
    case 2:
      return ThumbHint::Wfe;
    case 3:
      return ThumbHint::Wfi;
    case 4:
      return ThumbHint::Sev;
    default:
      return ThumbHint::None;
  }
}

// Whether the code holds one of the hints above before byte offset `stop`; `only` narrows
// it to one kind.
inline bool thumb_has_hint(const uint8_t *code, uint32_t size, uint32_t stop = UINT32_MAX,
                           ThumbHint only = ThumbHint::None) {
  uint32_t at = 0;
  while (at + 2 <= size && at < stop) {
    uint16_t h;
    std::memcpy(&h, code + at, 2);
    const ThumbHint hint = thumb_hint(code + at, size - at);
    if (hint != ThumbHint::None && (only == ThumbHint::None || hint == only)) return true;
    at += thumb_is_32bit(h) ? 4 : 2;
  }
  return false;
}

// The hint that ends the code (its last instruction), if any.
inline ThumbHint thumb_final_hint(const uint8_t *code, uint32_t size) {
  uint32_t at = 0, last = 0;
  while (at + 2 <= size) {
    uint16_t h;
    std::memcpy(&h, code + at, 2);
    last = at;
    at += thumb_is_32bit(h) ? 4 : 2;
  }
  return at == size && size >= 2 ? thumb_hint(code + last, size - last) : ThumbHint::None;
}

// How many of the next `limit` instructions, from byte offset `from` of the code, Unicorn's
// instruction counter can be asked to run so that it stops exactly there: its counter skips
// instructions of an IT block whose condition fails and it never stops inside an IT block,
// so a run ends at the first IT instruction, which the counter sees.
inline uint32_t thumb_countable(const uint8_t *code, uint32_t size, uint32_t from, uint32_t limit) {
  uint32_t n = 0;
  uint32_t at = from;
  while (n < limit && at + 2 <= size) {
    uint16_t h;
    std::memcpy(&h, code + at, 2);
    ++n;
    if (thumb_is_it(h)) break;
    at += thumb_is_32bit(h) ? 4 : 2;
  }
  return n < limit && at + 2 > size ? limit : n;
}

// The IT state (ITSTATE: the base condition and the mask of what is left of an IT block) at
// byte offset `stop` of the code, given the state `it` at its start: each instruction of an
// IT block advances it (ITAdvance), and an IT instruction outside one starts it.
inline uint8_t thumb_it_state_at(const uint8_t *code, uint32_t size, uint32_t stop, uint8_t it) {
  uint32_t at = 0;
  while (at < stop && at + 2 <= size) {
    uint16_t h;
    std::memcpy(&h, code + at, 2);
    if ((it & 0x0FU) != 0) {
      it = (it & 7U) == 0 ? 0 : static_cast<uint8_t>((it & 0xE0U) | ((it << 1) & 0x1FU));
    } else if (thumb_is_it(h)) {
      it = static_cast<uint8_t>(h & 0xFFU);
    }
    at += thumb_is_32bit(h) ? 4 : 2;
  }
  return it;
}

inline bool thumb_holds_it(const uint8_t *code, uint32_t size) {
  for (uint32_t at = 0; at + 2 <= size;) {
    uint16_t h;
    std::memcpy(&h, code + at, 2);
    if (thumb_is_it(h)) return true;
    at += thumb_is_32bit(h) ? 4 : 2;
  }
  return false;
}

// The IT state's place in the xPSR: IT[1:0] in bits 26:25, IT[7:2] in bits 15:10.
constexpr uint32_t kXpsrItBits = 0x0600FC00U;
constexpr uint32_t xpsr_it_bits(uint8_t it) {
  return ((uint32_t{it} & 3U) << 25) | ((uint32_t{it} >> 2) << 10);
}
constexpr uint8_t xpsr_it_state(uint32_t xpsr) {
  return static_cast<uint8_t>(((xpsr >> 25) & 3U) | (((xpsr >> 10) & 0x3FU) << 2));
}

constexpr uint16_t kThumbBranchToSelf = 0xE7FE;        // B .
constexpr uint32_t kThumb2BranchToSelf = 0xBFFEF7FFU;  // B.W . (halfwords F7FF BFFE)

}  // namespace vboard
