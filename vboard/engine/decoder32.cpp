// The 32-bit Thumb-2 encodings of ARMv7-M (without the DSP and floating-point extensions).
#include "decoder_parts.h"

namespace vboard::engine {

namespace {

// True for SP (13) and PC (15), the two registers that many 32-bit encodings refuse as operands.
// Encodings that accept one of them test the numbers separately instead of calling this.
constexpr bool bad(uint8_t r) {
  return r == 13 || r == 15;
}

// ThumbExpandImm_C: the 12-bit modified immediate into its value; `carry` is set when the
// value was rotated (the carry flag then comes from bit 31).
bool expand_imm(uint32_t imm12, uint32_t &value, bool &carry) {
  // Returns false for a repeated pattern of a zero byte, which the caller turns into
  // Unpredictable. For imm8 0xAB the selectors 1, 2 and 3 give 0x00AB00AB, 0xAB00AB00 and
  // 0xABABABAB.
  const uint32_t imm8 = imm12 & 0xFFU;
  carry = false;
  if ((imm12 >> 10) == 0) {
    switch ((imm12 >> 8) & 3U) {
      case 0:
        value = imm8;
        return true;
      case 1:
        value = (imm8 << 16) | imm8;
        return imm8 != 0;
      case 2:
        value = (imm8 << 24) | (imm8 << 8);
        return imm8 != 0;
      default:
        value = imm8 * 0x01010101U;
        return imm8 != 0;
    }
  }
  // The top bit of the rotated byte is implied, so only seven bits are stored. Some bit of
  // imm12[11:10] is set here, so rot is 8 to 31 and neither shift reaches 32. Example: 0x4FF gives
  // 0xFF rotated right by 9, which is 0x7F800000.
  const uint32_t unrotated = 0x80U | (imm12 & 0x7FU);
  const unsigned rot = (imm12 >> 7) & 0x1FU;
  value = (unrotated >> rot) | (unrotated << (32 - rot));
  carry = true;
  return true;
}

// The data-processing operation codes shared by the modified-immediate and shifted-register
// forms. Rd == 15 with S turns AND/EOR/ADD/SUB into TST/TEQ/CMN/CMP; Rn == 15 turns ORR/ORN
// into MOV/MVN.
Insn data_processing_common(unsigned opc, bool s, uint8_t rn, uint8_t rd, bool reg_form,
                            uint8_t rm) {
  // Picks the operation first, since the register rules below depend on it, then checks rd, rn
  // and, in the register form only, rm. Callers add the second operand afterwards and must pass
  // Undefined and Unpredictable results through.
  Insn i;
  i.size = 4;
  i.rd = rd;
  i.rn = rn;
  i.rm = rm;
  i.set_flags = s ? SetFlags::Yes : SetFlags::No;
  bool compare = false;
  bool move = false;
  switch (opc) {
    case 0:
      i.op = (rd == 15 && s) ? Op::Tst : Op::And;
      break;
    case 1:
      i.op = Op::Bic;
      break;
    case 2:
      i.op = rn == 15 ? Op::Mov : Op::Orr;
      break;
    case 3:
      i.op = rn == 15 ? Op::Mvn : Op::Orn;
      break;
    case 4:
      i.op = (rd == 15 && s) ? Op::Teq : Op::Eor;
      break;
    case 8:
      i.op = (rd == 15 && s) ? Op::Cmn : Op::Add;
      break;
    case 10:
      i.op = Op::Adc;
      break;
    case 11:
      i.op = Op::Sbc;
      break;
    case 13:
      i.op = (rd == 15 && s) ? Op::Cmp : Op::Sub;
      break;
    case 14:
      i.op = Op::Rsb;
      break;
    default:
      return undefined(4);
  }
  // Taken from the chosen op rather than from rd == 15, so that a form such as AND with rd 15 and
  // no S is no compare and is refused below.
  compare = i.op == Op::Tst || i.op == Op::Teq || i.op == Op::Cmn || i.op == Op::Cmp;
  move = i.op == Op::Mov || i.op == Op::Mvn;
  // ADD, SUB, CMP and CMN are the operations here that may take SP as their first operand.
  const bool sp_arith =
      (i.op == Op::Add || i.op == Op::Sub || i.op == Op::Cmp || i.op == Op::Cmn) && rn == 13;
  // The 15 in rd only selected the compare. It is cleared so that the result does not name the PC
  // as a destination.
  if (compare) {
    i.rd = 0;
    if (rn == 15 || (rn == 13 && !sp_arith)) return unpredictable(4);
  } else {
    if (rd == 15) return unpredictable(4);
    // SP can be written by arithmetic that also starts from SP, or by a register move that leaves
    // the flags alone. A modified-immediate move to SP is therefore unpredictable.
    if (rd == 13 && !sp_arith && !(move && reg_form && !s)) return unpredictable(4);
    if (!move && (rn == 15 || (rn == 13 && !sp_arith))) return unpredictable(4);
  }
  // For a move the 15 in rn was part of the opcode and not a source register.
  if (move) i.rn = 0;
  if (reg_form) {
    if (rm == 15) return unpredictable(4);
    // SP as the second operand is accepted just for a plain move to another register: MOV r0, SP
    // passes, while MOV SP, SP and ADD r0, r1, SP do not.
    if (rm == 13 && !(move && !s && rd != 13)) return unpredictable(4);
  }
  return i;
}

Insn data_processing_immediate(uint16_t h1, uint16_t h2) {
  // The immediate is scattered as i:imm3:imm8. Example: 0xF04F 0x33FF has opc 2 with rn 15, so
  // Mov, rd 3 and imm12 0x3FF, which expands to 0xFFFFFFFF. The rm passed as 0 is a filler that
  // the immediate form does not check.
  const uint32_t imm12 = (bit(h1, 10) << 11) | (bits(h2, 12, 3) << 8) | bits(h2, 0, 8);
  Insn i =
      data_processing_common(bits(h1, 5, 4), bit(h1, 4), bits(h1, 0, 4), bits(h2, 8, 4), false, 0);
  if (i.op == Op::Undefined || i.op == Op::Unpredictable) return i;
  i.operand = Operand::Imm;
  bool carry = false;
  if (!expand_imm(imm12, i.imm, carry)) return unpredictable(4);
  i.imm_carry = carry;
  return i;
}

Insn data_processing_shifted_register(uint16_t h1, uint16_t h2) {
  if (bit(h2, 15)) return undefined(4);
  Insn i = data_processing_common(bits(h1, 5, 4), bit(h1, 4), bits(h1, 0, 4), bits(h2, 8, 4), true,
                                  bits(h2, 0, 4));
  if (i.op == Op::Undefined || i.op == Op::Unpredictable) return i;
  i.operand = Operand::Reg;
  // The five-bit shift amount is split into imm3 and imm2. It has to be decoded before the SP
  // checks below, which read i.shift and i.shift_amount.
  decode_imm_shift(bits(h2, 4, 2), (bits(h2, 12, 3) << 2) | bits(h2, 6, 2), i);
  if (i.rd == 13 && i.op == Op::Mov && i.shift_amount != 0) return unpredictable(4);
  // An ADD or SUB that writes SP may shift its operand left by 0 to 3 places and in no other way.
  if (i.rd == 13 && (i.op == Op::Add || i.op == Op::Sub) &&
      (i.shift != Shift::Lsl || i.shift_amount > 3))
    return unpredictable(4);
  return i;
}

Insn plain_immediate(uint16_t h1, uint16_t h2) {
  // Five opcode bits select the operation. Unlike the modified immediates, the constants here are
  // used as encoded, without expand_imm, and the flags are not touched.
  const unsigned op = bits(h1, 4, 5);
  const uint8_t rn = bits(h1, 0, 4), rd = bits(h2, 8, 4);
  const uint32_t imm12 = (bit(h1, 10) << 11) | (bits(h2, 12, 3) << 8) | bits(h2, 0, 8);
  const unsigned imm5 = (bits(h2, 12, 3) << 2) | bits(h2, 6, 2);
  Insn i;
  i.size = 4;
  i.rd = rd;
  i.rn = rn;
  // SP is allowed as destination just for ADDW and SUBW with SP as the base too. PC is refused for
  // every operation here.
  if (bad(rd) && !((op == 0 || op == 10) && rd == 13 && rn == 13)) return unpredictable(4);
  // The saturate and bitfield forms have bit 10 of the first halfword and bit 5 of the
  // second as should-be-zero.
  if (op >= 16 && (bit(h1, 10) || bit(h2, 5))) return unpredictable(4);
  switch (op) {
    case 0:   // ADDW / ADR (add)
    case 10:  // SUBW / ADR (subtract)
      // With PC as base this is an address calculation, so the direction goes into i.add and a
      // single op covers both forms. The offset is 0 to 4095.
      if (rn == 15) {
        i.op = Op::Adr;
        i.add = op == 0;
        i.imm = imm12;
        return i;
      }
      if (rd == 13 && rn != 13) return unpredictable(4);
      i.op = op == 0 ? Op::Add : Op::Sub;
      i.operand = Operand::Imm;
      i.imm = imm12;
      return i;
    case 4:   // MOVW
    case 12:  // MOVT
      i.op = op == 4 ? Op::Mov : Op::Movt;
      i.operand = Operand::Imm;
      // The rn field holds the top four bits of a 16-bit constant: 0xF241 0x2334 has rn 1 and
      // imm12 0x234, giving 0x1234. No register is read through it, hence the clearing of rn.
      i.imm = (static_cast<uint32_t>(rn) << 12) | imm12;
      i.rn = 0;
      return i;
    case 16:
    case 18:
    case 24:
    case 26: {  // SSAT / USAT (the forms without a shift but with sh set are the DSP *16)
      if (bad(rn)) return unpredictable(4);
      const bool sh = bit(h1, 5);
      if (sh && imm5 == 0) return undefined(4);
      i.op = op >= 24 ? Op::Usat : Op::Ssat;
      // The source goes into rm because it is the shifted operand, as in the other Reg forms. sh
      // chooses between a left shift (0) and an arithmetic right shift (2).
      i.rm = rn;
      i.operand = Operand::Reg;
      decode_imm_shift(sh ? 2 : 0, imm5, i);
      // SSAT stores its width minus one, so the field 7 means 8 bits (-128 to 127) and the range
      // is 1 to 32. USAT stores the width itself, 0 to 31.
      i.width = op >= 24 ? bits(h2, 0, 5) : static_cast<uint8_t>(bits(h2, 0, 5) + 1);
      return i;
    }
    case 20:
    case 28: {  // SBFX / UBFX
      if (bad(rn)) return unpredictable(4);
      i.op = op == 20 ? Op::Sbfx : Op::Ubfx;
      i.lsb = static_cast<uint8_t>(imm5);
      // The field holds the width minus one. With lsb 8 and field 7 the result is bits 15:8; with
      // lsb 28 the same field would reach past bit 31 (28 + 8 > 32) and is refused.
      i.width = static_cast<uint8_t>(bits(h2, 0, 5) + 1);
      if (i.lsb + i.width > 32) return unpredictable(4);
      return i;
    }
    case 22: {  // BFI / BFC
      if (rn == 13) return unpredictable(4);
      i.op = rn == 15 ? Op::Bfc : Op::Bfi;
      i.lsb = static_cast<uint8_t>(imm5);
      // Inserts encode the top bit instead of the width: lsb 4 and msb 11 give width 8. The order
      // check must come before the subtraction, because msb 2 with lsb 4 would wrap to a width of
      // 255 in the uint8_t.
      const unsigned msb = bits(h2, 0, 5);
      if (msb < i.lsb) return unpredictable(4);
      i.width = static_cast<uint8_t>(msb - i.lsb + 1);
      return i;
    }
    default:
      break;
  }
  return undefined(4);
}

Insn branches_and_control(uint16_t h1, uint16_t h2) {
  // Bits 14 and 12 of the second halfword separate the conditional branches and system
  // instructions (both clear) from the long branches below.
  const unsigned op1 = bits(h2, 12, 3);
  const unsigned op = bits(h1, 4, 7);
  Insn i;
  i.size = 4;
  const uint32_t s = bit(h1, 10), j1 = bit(h2, 13), j2 = bit(h2, 11);
  if ((op1 & 5U) == 0) {
    // Condition values 14 and 15 do not mean a branch here but open the system space handled
    // below, so i.cond is 0 to 13 in this form.
    if ((op & 0x38U) != 0x38U) {  // B<cond> T3
      i.op = Op::B;
      i.cond = bits(h1, 6, 4);
      // J1 and J2 are plain offset bits in this form, with J2 the higher one. The byte offset has
      // 21 bits and is even, -1048576 to 1048574.
      i.imm = sign_extend(
          (s << 20) | (j2 << 19) | (j1 << 18) | (bits(h1, 0, 6) << 12) | (bits32(h2, 0, 11) << 1),
          21);
      return i;
    }
    if ((op & 0x7EU) == 0x38U) {  // MSR
      i.op = Op::Msr;
      i.rn = bits(h1, 0, 4);
      i.imm = bits(h2, 0, 8);                               // SYSm
      i.ra = bits(h2, 10, 2);                               // mask
      if (bad(i.rn) || i.ra != 2) return unpredictable(4);  // only nzcvq / the whole register
      if (bit(h1, 4) || bit(h2, 13) || bits(h2, 8, 2) != 0) return unpredictable(4);  // (0) bits
      return valid_sysm(i.imm) ? i : unpredictable(4);
    }
    // Hints and barriers have should-be-one bits in both halfwords, and should-be-zero bit 13
    // (hints bit 11 too).
    if ((op == 0x3AU || op == 0x3BU) && (bits(h1, 0, 4) != 15 || bit(h2, 13)))
      return unpredictable(4);
    if (op == 0x3BU && bits(h2, 8, 4) != 15) return unpredictable(4);
    if (op == 0x3AU) {  // hints
      // The remaining checks run from undefined to unpredictable, so a nonzero bits 10:8 field
      // gives Undefined even when bit 11 is set as well.
      if (bits(h2, 8, 3) != 0) return undefined(4);
      if (bit(h2, 11)) return unpredictable(4);
      static constexpr Op kHints[5] = {Op::Nop, Op::Yield, Op::Wfe, Op::Wfi, Op::Sev};
      const unsigned hint = bits(h2, 0, 8);
      // Unallocated hint numbers, 5 to 255, run as Nop instead of faulting.
      i.op = hint < 5 ? kHints[hint] : Op::Nop;
      return i;
    }
    if (op == 0x3BU) {  // misc control
      switch (bits(h2, 4, 4)) {
        case 2:  // bits 3:0 should be one
          if (bits(h2, 0, 4) != 15) return unpredictable(4);
          i.op = Op::Clrex;
          return i;
        // DSB, DMB and ISB share one op. The barrier's option bits are not kept.
        case 4:
        case 5:
        case 6:
          i.op = Op::Barrier;
          return i;
        default:
          return undefined(4);
      }
    }
    if ((op & 0x7EU) == 0x3EU) {  // MRS
      i.op = Op::Mrs;
      i.rd = bits(h2, 8, 4);
      i.imm = bits(h2, 0, 8);
      if (bad(i.rd)) return unpredictable(4);
      if (bit(h1, 4) || bits(h1, 0, 4) != 15 || bit(h2, 13)) return unpredictable(4);
      return valid_sysm(i.imm) ? i : unpredictable(4);
    }
    return undefined(4);
  }
  if (op1 == 2 && op == 0x7FU) return undefined(4);  // UDF.W
  if ((op1 & 5U) == 4) return undefined(4);          // BLX (immediate): no ARM state
  // J1 and J2 are stored combined with the sign, so that short offsets in either direction have
  // both set. With s = 0 and j1 = j2 = 1, i1 and i2 come out as 0.
  const uint32_t i1 = (j1 ^ s) ^ 1U, i2 = (j2 ^ s) ^ 1U;
  // The unconditional B keeps the Insn default cond of 14, always. Both forms reach 16 MiB either
  // way.
  i.op = (op1 & 4U) ? Op::Bl : Op::B;
  i.imm = sign_extend(
      (s << 24) | (i1 << 23) | (i2 << 22) | (bits32(h1, 0, 10) << 12) | (bits32(h2, 0, 11) << 1),
      25);
  return i;
}

Insn load_store_multiple(uint16_t h1, uint16_t h2) {
  // 1 is increment-after and 2 is decrement-before; i.add and i.index below express the same two
  // modes.
  const unsigned op = bits(h1, 7, 2);
  if (op == 0 || op == 3) return undefined(4);  // SRS / RFE
  Insn i;
  i.size = 4;
  i.rn = bits(h1, 0, 4);
  i.writeback = bit(h1, 5);
  i.reg_list = h2;
  i.add = op == 1;
  i.index = op == 2;
  const bool load = bit(h1, 4);
  i.op = load ? Op::Ldm : Op::Stm;
  // The list needs at least two registers and cannot hold SP. The next checks refuse loading LR
  // together with PC, storing PC, and writing back a base that is itself in the list.
  if (i.rn == 15 || __builtin_popcount(h2) < 2 || bit(h2, 13)) return unpredictable(4);
  if (load && bit(h2, 15) && bit(h2, 14)) return unpredictable(4);
  if (!load && bit(h2, 15)) return unpredictable(4);
  if (i.writeback && (h2 & (1U << i.rn))) return unpredictable(4);
  return i;
}

Insn load_store_dual_exclusive(uint16_t h1, uint16_t h2) {
  // op1 is P:U and op2 is W:L. With P and W both clear, the four tests below return for every
  // combination, so whatever reaches the LDRD/STRD part has indexing, writeback or both.
  const unsigned op1 = bits(h1, 7, 2), op2 = bits(h1, 4, 2), op3 = bits(h2, 4, 4);
  const uint8_t rn = bits(h1, 0, 4), rt = bits(h2, 12, 4), rt2 = bits(h2, 8, 4);
  Insn i;
  i.size = 4;
  i.rn = rn;
  i.rd = rt;
  if (op1 == 0 && op2 == 0) {  // STREX Rd(status)=rt2 field, Rt, [Rn, #imm8*4]
    i.op = Op::Strex;
    i.ra = rt2;
    // The offset counts words: an imm8 of 3 means 12 bytes. The status register must differ from
    // both the base and the stored register.
    i.imm = bits(h2, 0, 8) * 4U;
    if (bad(i.ra) || bad(rt) || rn == 15 || i.ra == rn || i.ra == rt) return unpredictable(4);
    return i;
  }
  if (op1 == 0 && op2 == 1) {  // LDREX
    i.op = Op::Ldrex;
    i.imm = bits(h2, 0, 8) * 4U;
    if (bad(rt) || rn == 15 || rt2 != 15) return unpredictable(4);
    return i;
  }
  if (op1 == 1 && op2 == 0) {  // STREXB / STREXH
    if (op3 != 4 && op3 != 5) return undefined(4);
    i.op = Op::Strex;
    // The byte and halfword forms carry no offset, so i.imm stays 0 and the status register moves
    // to bits 3:0.
    i.mem_size = op3 == 4 ? 1 : 2;
    i.ra = bits(h2, 0, 4);
    if (bits(h2, 8, 4) != 15) return unpredictable(4);  // should-be-one
    if (bad(i.ra) || bad(rt) || rn == 15 || i.ra == rn || i.ra == rt) return unpredictable(4);
    return i;
  }
  if (op1 == 1 && op2 == 1) {  // TBB / TBH / LDREXB / LDREXH
    if (op3 == 0 || op3 == 1) {
      i.op = op3 == 0 ? Op::Tbb : Op::Tbh;
      // For a table branch the rt field is a fixed 1111, so the value copied into rd above is
      // dropped. PC is a valid base, for a table that directly follows the instruction.
      i.rd = 0;
      i.rm = bits(h2, 0, 4);
      if (rn == 13 || bad(i.rm) || bits(h2, 8, 8) != 0xF0) return unpredictable(4);
      return i;
    }
    if (op3 == 4 || op3 == 5) {
      i.op = Op::Ldrex;
      i.mem_size = op3 == 4 ? 1 : 2;
      if (bad(rt) || rn == 15 || rt2 != 15 || bits(h2, 0, 4) != 15) return unpredictable(4);
      return i;
    }
    return undefined(4);
  }
  // LDRD / STRD (immediate): P U 1 W L
  i.op = bit(h1, 4) ? Op::Ldrd : Op::Strd;
  i.ra = rt2;
  i.index = bit(h1, 8);
  i.add = bit(h1, 7);
  i.writeback = bit(h1, 5);
  i.imm = bits(h2, 0, 8) * 4U;
  i.operand = Operand::Imm;
  // Writeback needs a base distinct from both data registers. A load must also name two different
  // destinations, while a store may repeat one register.
  if (i.writeback && (rn == rt || rn == rt2)) return unpredictable(4);
  if (i.op == Op::Ldrd) {
    if (bad(rt) || bad(rt2) || rt == rt2) return unpredictable(4);
    if (rn == 15 && i.writeback) return unpredictable(4);
  } else if (rn == 15 || bad(rt) || bad(rt2)) {
    return unpredictable(4);
  }
  return i;
}

// Single loads and stores: 1111 100 S? U? size L Rn.
Insn load_store_single(uint16_t h1, uint16_t h2) {
  const bool load = bit(h1, 4);
  const unsigned size_code = bits(h1, 5, 2);  // 0 byte, 1 halfword, 2 word
  const bool sign = bit(h1, 8);
  // In the literal form this same bit is the add/subtract direction, which is why rn == 15 has to
  // be tested before it.
  const bool imm12 = bit(h1, 7);
  const uint8_t rn = bits(h1, 0, 4), rt = bits(h2, 12, 4);
  Insn i;
  i.size = 4;
  i.rn = rn;
  i.rd = rt;
  i.mem_size = static_cast<uint8_t>(1U << size_code);
  i.mem_signed = sign;
  i.op = load ? Op::Ldr : Op::Str;
  if (size_code == 3) return undefined(4);
  if (!load && (sign || rn == 15)) return undefined(4);
  if (sign && size_code == 2) return undefined(4);
  if (rn == 15) {  // literal
    i.operand = Operand::Imm;
    i.add = imm12;
    i.imm = bits32(h2, 0, 12);
  } else if (imm12) {
    // The 12-bit offset form relies on the Insn defaults: offset added, applied before the access,
    // no writeback.
    i.operand = Operand::Imm;
    i.imm = bits32(h2, 0, 12);
  } else if (bit(h2, 11)) {  // imm8 with P U W
    i.operand = Operand::Imm;
    i.imm = bits(h2, 0, 8);
    i.index = bit(h2, 10);
    i.add = bit(h2, 9);
    i.writeback = bit(h2, 8);
    if (!i.index && !i.writeback) return undefined(4);
    // A positive 8-bit offset without writeback is already covered by the 12-bit form, so that
    // combination marks the unprivileged accesses.
    i.unprivileged = i.index && i.add && !i.writeback;  // 1110: the T forms
  } else if (bits(h2, 6, 5) == 0) {                     // register, LSL #imm2
    i.operand = Operand::Reg;
    i.rm = bits(h2, 0, 4);
    i.shift_amount = bits(h2, 4, 2);
    if (bad(i.rm)) return unpredictable(4);
  } else {
    return undefined(4);
  }
  // Must come before the Rt checks below, which would refuse every hint. A word load with Rt == PC
  // is left out because it is a real jump.
  if (load && rt == 15 && size_code != 2) {
    // Preload hints (and unallocated hints for halfwords) in the forms without writeback
    // and not unprivileged; Rt == PC is unpredictable in the others.
    const bool hint_form =
        rn == 15 || imm12 || i.operand == Operand::Reg || (i.index && !i.add && !i.writeback);
    if (!hint_form) return unpredictable(4);
    i.op = Op::Pld;
    return i;
  }
  if (i.writeback && (rn == rt || rn == 15)) return unpredictable(4);
  if (i.unprivileged && (rt == 13 || rt == 15)) return unpredictable(4);
  if (rt == 15 && (!load || size_code != 2)) return unpredictable(4);
  // SP can be loaded or stored as a whole word only.
  if (rt == 13 && size_code != 2) return unpredictable(4);
  return i;
}

Insn data_processing_register(uint16_t h1, uint16_t h2) {
  if (bits(h2, 12, 4) != 15) return undefined(4);
  const unsigned op1 = bits(h1, 4, 4), op2 = bits(h2, 4, 4);
  const uint8_t rn = bits(h1, 0, 4), rd = bits(h2, 8, 4), rm = bits(h2, 0, 4);
  Insn i;
  i.size = 4;
  i.rd = rd;
  i.rn = rn;
  i.rm = rm;
  // The flag bit and the shift type both sit in op1. The amount is read from rm at run time, so
  // shift_amount stays 0.
  if ((op1 & 8U) == 0 && op2 == 0) {  // LSL LSR ASR ROR (register)
    static constexpr Shift kShifts[4] = {Shift::Lsl, Shift::Lsr, Shift::Asr, Shift::Ror};
    i.op = Op::ShiftReg;
    i.shift = kShifts[bits(h1, 5, 2)];
    i.set_flags = bit(h1, 4) ? SetFlags::Yes : SetFlags::No;
    i.operand = Operand::Reg;
    if (bad(rd) || bad(rn) || bad(rm)) return unpredictable(4);
    return i;
  }
  if ((op1 & 8U) == 0 && (op2 & 8U)) {  // SXTH UXTH SXTB UXTB with rotation
    if (rn != 15) return undefined(4);  // the accumulating forms belong to the DSP extension
    // op1 is below 8 here, so the index stays in range. The Undefined entries are the slots of the
    // dual-byte DSP forms.
    static constexpr Op kOps[8] = {Op::Sxth, Op::Uxth, Op::Undefined, Op::Undefined,
                                   Op::Sxtb, Op::Uxtb, Op::Undefined, Op::Undefined};
    i.op = kOps[op1];
    if (i.op == Op::Undefined) return undefined(4);
    if (bit(h2, 6)) return undefined(4);
    i.rn = 0;
    i.operand = Operand::Reg;
    i.shift = Shift::Ror;
    // The rotation is stored in bytes: a field of 2 rotates by 16 bits before the extension.
    i.shift_amount = static_cast<uint8_t>(bits(h2, 4, 2) * 8U);
    if (bad(rd) || bad(rm)) return unpredictable(4);
    return i;
  }
  if ((op1 & 0xCU) == 0x8U && (op2 & 0xCU) == 0x8U) {  // miscellaneous
    // Joins the low two bits of op1 and op2 into one key. CLZ has op1 1011 and op2 1000, so its
    // key is 0xC.
    switch (((op1 & 3U) << 2) | (op2 & 3U)) {
      case 0x4:
        i.op = Op::Rev;
        break;
      case 0x5:
        i.op = Op::Rev16;
        break;
      case 0x6:
        i.op = Op::Rbit;
        break;
      case 0x7:
        i.op = Op::Revsh;
        break;
      case 0xC:
        i.op = Op::Clz;
        break;
      default:
        return undefined(4);
    }
    // These encodings hold the source register twice, and the two copies must agree.
    if (rn != rm || bad(rd) || bad(rm)) return unpredictable(4);
    return i;
  }
  return undefined(4);
}

Insn multiply(uint16_t h1, uint16_t h2) {
  const unsigned op1 = bits(h1, 4, 3), op2 = bits(h2, 4, 2);
  if (op1 != 0 || bits(h2, 6, 2) != 0 || op2 > 1) return undefined(4);
  Insn i;
  i.size = 4;
  i.rn = bits(h1, 0, 4);
  i.ra = bits(h2, 12, 4);
  i.rd = bits(h2, 8, 4);
  i.rm = bits(h2, 0, 4);
  if (op2 == 0) {
    // An accumulator field of 15 means no accumulator and turns MLA into MUL. MLS has no such
    // form, so the check below refuses 15 for it.
    i.op = i.ra == 15 ? Op::Mul : Op::Mla;
  } else {
    i.op = Op::Mls;
  }
  if (bad(i.rd) || bad(i.rn) || bad(i.rm) || i.ra == 13 || (i.op == Op::Mls && i.ra == 15))
    return unpredictable(4);
  return i;
}

Insn long_multiply_divide(uint16_t h1, uint16_t h2) {
  const unsigned op1 = bits(h1, 4, 3), op2 = bits(h2, 4, 4);
  Insn i;
  i.size = 4;
  i.rn = bits(h1, 0, 4);
  i.rd = bits(h2, 12, 4);  // RdLo (or Rd of a division, below)
  i.ra = bits(h2, 8, 4);   // RdHi
  i.rm = bits(h2, 0, 4);
  if (op1 == 1 || op1 == 3) {
    if (op2 != 15) return undefined(4);
    i.op = op1 == 1 ? Op::Sdiv : Op::Udiv;
    // A quotient goes where a long multiply has RdHi, so rd is replaced. The field read into rd
    // before must be all ones for a division.
    i.rd = bits(h2, 8, 4);
    if (bits(h2, 12, 4) != 15 || bad(i.rd) || bad(i.rn) || bad(i.rm)) return unpredictable(4);
    return i;
  }
  if (op2 != 0) return undefined(4);
  switch (op1) {
    case 0:
      i.op = Op::Smull;
      break;
    case 2:
      i.op = Op::Umull;
      break;
    case 4:
      i.op = Op::Smlal;
      break;
    case 6:
      i.op = Op::Umlal;
      break;
    default:
      return undefined(4);
  }
  // The 64-bit result needs two distinct registers, since RdLo and RdHi are both written.
  if (bad(i.rd) || bad(i.ra) || bad(i.rn) || bad(i.rm) || i.rd == i.ra) return unpredictable(4);
  return i;
}

// The coprocessor space (hw1 111x 11xx): STC, LDC, MCRR, MRRC, CDP, MCR and MRC raise NOCP
// on a core without coprocessors; its op1 values 00000x and 11xxxx are no instruction at all
// (UNDEFINED).
Insn coprocessor(uint16_t h1) {
  // Starts as a four-byte Undefined and changes only the op. The coprocessor number is not looked
  // at, so every coprocessor raises the same fault.
  Insn i = undefined(4);
  const unsigned op1 = bits(h1, 4, 6);
  if ((op1 & 0x3EU) != 0 && (op1 & 0x30U) != 0x30U) i.op = Op::NoCoprocessor;
  return i;
}

}  // namespace

bool valid_sysm(uint32_t sysm) {
  // The special-register numbers MRS and MSR accept: 0 to 3 and 5 to 7 are views of the xPSR, 8
  // and 9 are MSP and PSP, and 16 to 20 are the mask registers and CONTROL. The gaps, such as 4
  // and 10 to 15, make the instruction unpredictable.
  return sysm <= 3 || (sysm >= 5 && sysm <= 9 && sysm != 4) || (sysm >= 16 && sysm <= 20);
}

Insn decode32(uint16_t h1, uint16_t h2) {
  // Expects a first halfword for which is_32bit holds, so op1 is 1 to 3; the code after the first
  // two groups takes 3 for granted. The masks on op2 test bits 10:4 of that halfword.
  const unsigned op1 = bits(h1, 11, 2), op2 = bits(h1, 4, 7);
  if (op1 == 1) {
    if ((op2 & 0x64U) == 0x00U) return load_store_multiple(h1, h2);
    if ((op2 & 0x64U) == 0x04U) return load_store_dual_exclusive(h1, h2);
    if ((op2 & 0x60U) == 0x20U) return data_processing_shifted_register(h1, h2);
    return coprocessor(h1);
  }
  if (op1 == 2) {
    // Tested first, since bit 15 of the second halfword alone tells branches and control from the
    // immediates, whatever op2 holds.
    if (bit(h2, 15)) return branches_and_control(h1, h2);
    if ((op2 & 0x20U) == 0) return data_processing_immediate(h1, h2);
    return plain_immediate(h1, h2);
  }
  // op1 == 3
  if ((op2 & 0x71U) == 0x00U) return load_store_single(h1, h2);  // stores 000xxx0
  // Loads of a byte, a halfword and a word, in that order; the signed forms match as well because
  // the masks leave the sign bit out.
  if ((op2 & 0x67U) == 0x01U || (op2 & 0x67U) == 0x03U || (op2 & 0x67U) == 0x05U)
    return load_store_single(h1, h2);
  if ((op2 & 0x67U) == 0x07U) return undefined(4);
  if ((op2 & 0x70U) == 0x20U) return data_processing_register(h1, h2);
  if ((op2 & 0x78U) == 0x30U) return multiply(h1, h2);
  if ((op2 & 0x78U) == 0x38U) return long_multiply_divide(h1, h2);
  // The groups above all need this bit clear, so the rest of the space divides into coprocessor
  // instructions and undefined encodings.
  if (op2 & 0x40U) return coprocessor(h1);
  return undefined(4);
}

Insn decode(uint16_t hw1, uint16_t hw2) {
  // For a 16-bit instruction hw2 is ignored, so it may be anything, including the start of the
  // next instruction.
  return is_32bit(hw1) ? decode32(hw1, hw2) : decode16(hw1);
}

}  // namespace vboard::engine
