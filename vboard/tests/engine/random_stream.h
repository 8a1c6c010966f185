// Random ARMv7-M Thumb instruction streams for the differential test: straight-line code
// (no writes to the PC; MRS/MSR and the exclusives included) with IT blocks, and the same
// with forward branches between its instructions, so that two engines can be compared
// register for register at the end of the stream.
#pragma once

#include <cstdint>
#include <random>
#include <optional>
#include <utility>
#include <vector>

#include "decoder.h"

namespace vboard::engine::test {

struct Stream {
  std::vector<uint16_t> halfwords;
  uint32_t instructions = 0;
  // Per instruction: it belongs to the one before it (no branch may come between them).
  std::vector<bool> glued;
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
    case Op::Cps:    // and on CPS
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

// ISB (any option): Unicorn 2.0.1 ends an IT block there, where the Cortex-M3 (and QEMU
// 7.2) go on with the block's next member, so the streams hold no ISB inside an IT block.
inline bool is_isb(uint16_t hw1, uint16_t hw2) {
  return hw1 == 0xF3BFU && (hw2 & 0xFFF0U) == 0x8F60U;
}

// Instructions random halfwords hardly ever hit: MRS or MSR of a special register, an
// LDREX/STREX pair, CLREX (no SP or PC among the registers). LDREX and STREX come as a pair
// on [r0], which neither writes: Unicorn's monitor compares the STREX address with the LDREX
// one, the Cortex-M3's local monitor need not (the architecture leaves it to the
// implementation, and ours does not), so the streams keep the two addresses equal.
inline std::vector<uint16_t> random_system_instructions(std::mt19937 &rng) {
  static constexpr uint32_t kSysm[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20};
  const auto reg = [&] { return static_cast<uint32_t>(rng() % 13); };
  const auto not_r0 = [&] { return static_cast<uint32_t>(1 + rng() % 12); };
  const uint32_t sysm = kSysm[rng() % (sizeof kSysm / sizeof kSysm[0])];
  switch (rng() % 4) {
    case 0:
      return {0xF3EFU, static_cast<uint16_t>(0x8000U | (reg() << 8) | sysm)};
    case 1: {
      // Unicorn keeps the bits MSR writes to CONTROL above SPSEL and to bits 1:0 of a stack
      // pointer, the Cortex-M3 has none: an AND or BIC clears them first.
      const uint32_t rn = reg();
      std::vector<uint16_t> out;
      if (sysm == 20)
        out = {static_cast<uint16_t>(0xF000U | rn), static_cast<uint16_t>((rn << 8) | 3U)};
      if (sysm == 8 || sysm == 9)
        out = {static_cast<uint16_t>(0xF020U | rn), static_cast<uint16_t>((rn << 8) | 3U)};
      out.push_back(static_cast<uint16_t>(0xF380U | rn));
      out.push_back(static_cast<uint16_t>(0x8800U | sysm));
      return out;
    }
    case 2: {
      const uint32_t value = reg();
      uint32_t status = not_r0();
      while (status == value) status = not_r0();  // STREX's status and value must differ
      return {0xE850U, static_cast<uint16_t>((not_r0() << 12) | 0xF00U), 0xE840U,
              static_cast<uint16_t>((value << 12) | (status << 8))};
    }
    default:
      return {0xF3BFU, 0x8F2FU};
  }
}

// A stream of `count` instructions; IT blocks are completed before the end.
inline Stream random_stream(std::mt19937 &rng, uint32_t count) {
  Stream s;
  unsigned it_left = 0;
  while (s.instructions < count || it_left > 0) {
    if (it_left == 0 && rng() % 12 == 0) {
      const std::vector<uint16_t> system = random_system_instructions(rng);
      s.halfwords.insert(s.halfwords.end(), system.begin(), system.end());
      for (size_t k = 0; k < system.size() / 2; ++k) s.glued.push_back(k > 0);
      s.instructions += static_cast<uint32_t>(system.size() / 2);
      continue;
    }
    const auto hw1 = static_cast<uint16_t>(rng());
    const auto hw2 = static_cast<uint16_t>(rng());
    const Insn i = decode(hw1, hw2);
    if (!fits_straight_line(i)) continue;
    if (i.op == Op::It) {
      if (it_left > 0) continue;
      it_left = 4U - static_cast<unsigned>(__builtin_ctz(i.imm));
      s.halfwords.push_back(hw1);
      s.glued.push_back(false);
      ++s.instructions;
      continue;
    }
    // Exclusives and MSR only as random_system_instructions() makes them.
    if (i.op == Op::Ldrex || i.op == Op::Strex || i.op == Op::Msr) continue;
    if (it_left > 0 && is_isb(hw1, hw2)) continue;
    s.halfwords.push_back(hw1);
    if (i.size == 4) s.halfwords.push_back(hw2);
    s.glued.push_back(false);
    ++s.instructions;
    if (it_left > 0) --it_left;
  }
  return s;
}

// A member of an IT block that the translator hands to the interpreter: CLREX, MRS, MSR of
// the APSR, UDIV/SDIV (by a register a MOV.W before the IT block clears, when `divisor` is
// set), SSAT/USAT, RBIT, LDRD/STRD on the stack, an LDREX/STREX pair on [r0] (two members).
// Not ISB (is_isb). `divisor` is the register to clear, or 16 for none.
inline std::vector<uint16_t> random_stepped_member(std::mt19937 &rng, unsigned &divisor) {
  static constexpr uint32_t kSysm[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20};
  const auto reg = [&] { return static_cast<uint32_t>(rng() % 13); };
  const auto not_r0 = [&] { return static_cast<uint32_t>(1 + rng() % 12); };
  divisor = 16;
  switch (rng() % 9) {
    case 0:
      return {0xF3BFU, 0x8F2FU};
    case 1:
      return {0xF3EFU, static_cast<uint16_t>(0x8000U | (reg() << 8) |
                                             kSysm[rng() % (sizeof kSysm / sizeof kSysm[0])])};
    case 2:
      return {static_cast<uint16_t>(0xF380U | reg()), 0x8800U};  // MSR APSR_nzcvq
    case 3: {
      divisor = reg();
      const uint16_t op = rng() % 2 == 0 ? 0xFBB0U : 0xFB90U;
      return {static_cast<uint16_t>(op | reg()),
              static_cast<uint16_t>(0xF0F0U | (reg() << 8) | divisor)};
    }
    case 4:  // SSAT or USAT, LSL #0
      return {static_cast<uint16_t>((rng() % 2 == 0 ? 0xF300U : 0xF380U) | reg()),
              static_cast<uint16_t>((reg() << 8) | (rng() % 32))};
    case 5: {
      const uint32_t rm = reg();
      return {static_cast<uint16_t>(0xFA90U | rm),
              static_cast<uint16_t>(0xF0A0U | (reg() << 8) | rm)};
    }
    case 6:
    case 7: {  // LDRD or STRD rt, rt2, [sp, #imm] (rt and rt2 differ for LDRD)
      const uint32_t rt = reg();
      uint32_t rt2 = reg();
      while (rt2 == rt) rt2 = reg();
      return {rng() % 2 == 0 ? uint16_t{0xE9DDU} : uint16_t{0xE9CDU},
              static_cast<uint16_t>((rt << 12) | (rt2 << 8) | (rng() % 64))};
    }
    default: {
      const uint32_t value = reg();
      uint32_t status = not_r0();
      while (status == value) status = not_r0();
      return {0xE850U, static_cast<uint16_t>((not_r0() << 12) | 0xF00U), 0xE840U,
              static_cast<uint16_t>((value << 12) | (status << 8))};
    }
  }
}

// An instruction for an IT block from random halfwords (not an IT, not a branch).
inline std::vector<uint16_t> random_it_member(std::mt19937 &rng) {
  for (;;) {
    const auto hw1 = static_cast<uint16_t>(rng());
    const auto hw2 = static_cast<uint16_t>(rng());
    const Insn i = decode(hw1, hw2);
    if (!fits_straight_line(i) || i.op == Op::It || i.op == Op::Ldrex || i.op == Op::Strex ||
        i.op == Op::Msr || is_isb(hw1, hw2))
      continue;
    if (i.size == 4) return {hw1, hw2};
    return {hw1};
  }
}

// The forward branches a stream may hold: B<cond> and B (16 and 32 bits), CBZ/CBNZ, BL.
enum class Branch : uint8_t { BCond16, B16, BCond32, B32, Cbz, Bl };

// Encodes a branch of `kind` at `at` to `target` (both byte offsets, target after at).
inline std::vector<uint16_t> encode_branch(Branch kind, uint32_t at, uint32_t target,
                                           std::mt19937 &rng) {
  const uint32_t offset = target - (at + 4);  // even, may be -2 (to the next instruction)
  const uint32_t cond = rng() % 14;
  switch (kind) {
    case Branch::BCond16:
      return {static_cast<uint16_t>(0xD000U | (cond << 8) | ((offset >> 1) & 0xFFU))};
    case Branch::B16:
      return {static_cast<uint16_t>(0xE000U | ((offset >> 1) & 0x7FFU))};
    case Branch::Cbz: {  // offset 0..126 only: CBZ cannot branch to the next instruction
      const uint32_t rn = rng() % 8, nonzero = rng() % 2;
      return {static_cast<uint16_t>(0xB100U | (nonzero << 11) | (((offset >> 6) & 1U) << 9) |
                                    (((offset >> 1) & 0x1FU) << 3) | rn)};
    }
    case Branch::BCond32: {  // S:J2:J1:imm6:imm11:0
      const uint32_t sign = (offset >> 20) & 1U, j1 = (offset >> 18) & 1U, j2 = (offset >> 19) & 1U;
      return {
          static_cast<uint16_t>(0xF000U | (sign << 10) | (cond << 6) | ((offset >> 12) & 0x3FU)),
          static_cast<uint16_t>(0x8000U | (j1 << 13) | (j2 << 11) | ((offset >> 1) & 0x7FFU))};
    }
    default: {  // B.W and BL: S:I1:I2:imm10:imm11:0 with J = NOT(I XOR S)
      const uint32_t sign = (offset >> 24) & 1U;
      const uint32_t j1 = (((offset >> 23) & 1U) ^ sign) ^ 1U;
      const uint32_t j2 = (((offset >> 22) & 1U) ^ sign) ^ 1U;
      const uint16_t second = kind == Branch::Bl ? 0xD000U : 0x9000U;
      return {static_cast<uint16_t>(0xF000U | (sign << 10) | ((offset >> 12) & 0x3FFU)),
              static_cast<uint16_t>(second | (j1 << 13) | (j2 << 11) | ((offset >> 1) & 0x7FFU))};
    }
  }
}

// A straight-line stream with forward branches put between its instructions, each to a later
// instruction boundary (outside IT blocks) or to the end; and IT blocks of their own that end
// in a branch (B, B.W or BL) after a member the translator steps (random_stepped_member).
inline Stream random_stream_with_branches(std::mt19937 &rng, uint32_t count) {
  const Stream body = random_stream(rng, count);
  // Split the body into instructions, noting where IT blocks are.
  struct Piece {
    std::vector<uint16_t> halfwords;
    bool in_it;  // or glued to the instruction before: no branch before it, none to it
    std::optional<Branch> branch;
  };
  std::vector<Piece> pieces;
  // An IT block of 2-4 instructions whose last is a branch and one before it stepped.
  const auto add_it_block_ending_in_branch = [&] {
    const unsigned length = 2 + rng() % 3;
    unsigned divisor = 16;  // the first division's divisor
    std::vector<std::vector<uint16_t>> members;
    while (members.size() + 1 < length) {
      if (members.empty() || rng() % 2 == 0) {
        unsigned d = 16;
        const std::vector<uint16_t> stepped = random_stepped_member(rng, d);
        if (divisor == 16) divisor = d;
        if (stepped.size() == 4) {  // the exclusive pair: two members
          if (members.size() + 3 > length) continue;
          members.push_back({stepped[0], stepped[1]});
          members.push_back({stepped[2], stepped[3]});
        } else {
          members.push_back(stepped);
        }
      } else {
        members.push_back(random_it_member(rng));
      }
    }
    if (divisor < 16) {  // mov.w rN, #0: the division is by zero
      pieces.push_back(Piece{{0xF04FU, static_cast<uint16_t>(divisor << 8)}, false, std::nullopt});
    }
    // ITxyz: each member after the first then (firstcond's low bit) or else (its inverse),
    // and the 1 that ends the mask.
    const uint32_t cond = rng() % 14;
    uint32_t mask = 0;
    for (unsigned k = 1; k < length; ++k) {
      const uint32_t then = rng() % 2;
      mask |= ((then != 0 ? cond & 1U : (cond & 1U) ^ 1U) << (4 - k));
    }
    mask |= 1U << (4 - length);
    pieces.push_back(
        Piece{{static_cast<uint16_t>(0xBF00U | (cond << 4) | mask)}, false, std::nullopt});
    for (auto &m : members) pieces.push_back(Piece{std::move(m), true, std::nullopt});
    static constexpr Branch kLast[3] = {Branch::B16, Branch::B32, Branch::Bl};
    pieces.push_back(Piece{{}, true, kLast[rng() % 3]});
  };
  unsigned it_left = 0;
  size_t pieces_of_body = 0;
  for (size_t at = 0; at < body.halfwords.size();) {
    const uint16_t hw1 = body.halfwords[at];
    const unsigned n = is_32bit(hw1) ? 2 : 1;
    Piece p{{body.halfwords.begin() + static_cast<long>(at),
             body.halfwords.begin() + static_cast<long>(at + n)},
            it_left > 0 || body.glued[pieces_of_body],
            std::nullopt};
    ++pieces_of_body;
    const Insn i = decode(hw1, n == 2 ? body.halfwords[at + 1] : 0);
    if (it_left > 0) --it_left;
    if (i.op == Op::It) it_left = 4U - static_cast<unsigned>(__builtin_ctz(i.imm));
    if (!p.in_it && i.op != Op::It && rng() % 3 == 0) {
      static constexpr Branch kKinds[6] = {Branch::BCond16, Branch::B16, Branch::BCond32,
                                           Branch::B32,     Branch::Cbz, Branch::Bl};
      pieces.push_back(Piece{{}, false, kKinds[rng() % 6]});
    }
    if (!p.in_it && i.op != Op::It && rng() % 6 == 0) add_it_block_ending_in_branch();
    pieces.push_back(std::move(p));
    at += n;
  }
  // Lay out, then point each branch at a random later boundary.
  std::vector<uint32_t> offsets;
  uint32_t end = 0;
  for (const Piece &p : pieces) {
    offsets.push_back(end);
    end += p.branch ? ((*p.branch == Branch::BCond16 || *p.branch == Branch::B16 ||
                        *p.branch == Branch::Cbz)
                           ? 2U
                           : 4U)
                    : static_cast<uint32_t>(p.halfwords.size() * 2);
  }
  offsets.push_back(end);
  Stream out;
  for (size_t k = 0; k < pieces.size(); ++k) {
    Piece &p = pieces[k];
    if (p.branch) {
      // Targets: boundaries after this branch that do not enter an IT block.
      std::vector<uint32_t> targets;
      for (size_t t = k + 1; t <= pieces.size(); ++t) {
        if (t < pieces.size() && pieces[t].in_it) continue;
        if (*p.branch == Branch::Cbz && offsets[t] == offsets[k] + 2) continue;
        if (*p.branch == Branch::Cbz && offsets[t] > offsets[k] + 4 + 126) continue;
        targets.push_back(offsets[t]);
      }
      if (targets.empty()) {  // a CBZ with no boundary in reach: a B of its size instead
        p.branch = Branch::B16;
        targets.push_back(end);
      }
      p.halfwords = encode_branch(*p.branch, offsets[k], targets[rng() % targets.size()], rng);
    }
    out.halfwords.insert(out.halfwords.end(), p.halfwords.begin(), p.halfwords.end());
    out.glued.push_back(false);
    ++out.instructions;
  }
  return out;
}

}  // namespace vboard::engine::test
