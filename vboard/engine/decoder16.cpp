// The 16-bit Thumb encodings of ARMv7-M.
#include "decoder_parts.h"

namespace vboard::engine {

namespace {

// Looks the opcode up in kOps and fills the fields for the common two-register shape, in which Rdn
// is both destination and first operand. The switch then adjusts the opcodes that differ; AND,
// EOR, ADC, SBC, ORR and BIC need no adjustment.
Insn data_processing_16(uint16_t h) {
  // 010000 opcode(4) Rm/Rs Rdn
  static constexpr Op kOps[16] = {
      Op::And, Op::Eor, Op::ShiftReg, Op::ShiftReg, Op::ShiftReg, Op::Adc, Op::Sbc, Op::ShiftReg,
      Op::Tst, Op::Rsb, Op::Cmp,      Op::Cmn,      Op::Orr,      Op::Mul, Op::Bic, Op::Mvn};
  const unsigned opc = bits(h, 6, 4);
  const uint8_t rdn = bits(h, 0, 3), rm = bits(h, 3, 3);
  Insn i;
  i.op = kOps[opc];
  i.set_flags = SetFlags::OutsideIt;
  i.rd = rdn;
  i.rn = rdn;
  i.rm = rm;
  i.operand = Operand::Reg;
  switch (opc) {
    // The four register shifts share Op::ShiftReg, so i.shift is what tells them apart afterwards.
    case 2:
      i.shift = Shift::Lsl;
      break;
    case 3:
      i.shift = Shift::Lsr;
      break;
    case 4:
      i.shift = Shift::Asr;
      break;
    case 7:
      i.shift = Shift::Ror;
      break;
    // TST, CMP and CMN exist for their flags, so they set them inside an IT block too.
    case 8:
    case 10:
    case 11:
      i.set_flags = SetFlags::Yes;
      break;
    case 9:  // RSB Rd, Rn, #0
      // The Rm field holds the register to negate, so it becomes rn and a zero immediate becomes
      // operand2: 0x4251 gives rd = 1, rn = 2, which is r1 = 0 - r2.
      i.rn = rm;
      i.operand = Operand::Imm;
      i.imm = 0;
      break;
    case 13:  // MUL Rdm, Rn, Rdm
      i.rn = rm;
      i.rm = rdn;
      i.operand = Operand::None;
      break;
    // MVN has no first operand, so the copy of Rdn is cleared from rn.
    case 15:
      i.rn = 0;
      break;
    default:
      break;
  }
  return i;
}

// Decodes the forms that can name r8 to r15. The top bit of Rdn sits apart in bit 7, while Rm is
// four bits in a row: 0x4685 has bit 7 set and low bits 5, so it is MOV r13, r0. ADD and MOV leave
// set_flags at No, unlike their low-register counterparts.
Insn special_data_16(uint16_t h) {
  // 010001 op(2) D Rm Rdn
  const unsigned op = bits(h, 8, 2);
  const uint8_t rdn = static_cast<uint8_t>((bit(h, 7) << 3) | bits(h, 0, 3));
  const uint8_t rm = bits(h, 3, 4);
  Insn i;
  i.rd = rdn;
  i.rn = rdn;
  i.rm = rm;
  i.operand = Operand::Reg;
  switch (op) {
    case 0:  // ADD (register), also ADD SP/PC
      if (rdn == 15 && rm == 15) return unpredictable(2);
      i.op = Op::Add;
      return i;
    case 1:
      // A compare of two low registers has its own encoding in data_processing_16, so this one
      // needs at least one high register.
      if (rdn < 8 && rm < 8) return unpredictable(2);
      if (rdn == 15 || rm == 15) return unpredictable(2);
      i.op = Op::Cmp;
      i.set_flags = SetFlags::Yes;
      return i;
    case 2:
      i.op = Op::Mov;
      i.rn = 0;
      return i;
    default:
      // Bit 7 selects BLX or BX here instead of extending Rdn, and the rest of the Rdn field must
      // be zero. The jump target is in rm.
      if (bits(h, 0, 3) != 0) return unpredictable(2);
      i.op = bit(h, 7) ? Op::Blx : Op::Bx;
      if (i.op == Op::Blx && rm == 15) return unpredictable(2);
      return i;
  }
}

// Chooses the form by the top four bits: 5 is a register offset, 6 to 8 an immediate offset, 9 an
// SP-relative one. add, index and writeback keep their defaults, so the address is base plus
// offset and the base stays unchanged.
Insn load_store_16(uint16_t h) {
  Insn i;
  i.rd = bits(h, 0, 3);
  i.rn = bits(h, 3, 3);
  const unsigned top = bits(h, 12, 4);
  if (top == 5) {  // register offset
    // Indexed directly by bits 9 to 11, so the order of the rows is part of the encoding.
    static constexpr struct {
      Op op;
      uint8_t size;
      bool sign;
    } kForms[8] = {{Op::Str, 4, false}, {Op::Str, 2, false}, {Op::Str, 1, false},
                   {Op::Ldr, 1, true},  {Op::Ldr, 4, false}, {Op::Ldr, 2, false},
                   {Op::Ldr, 1, false}, {Op::Ldr, 2, true}};
    const auto &f = kForms[bits(h, 9, 3)];
    i.op = f.op;
    i.mem_size = f.size;
    i.mem_signed = f.sign;
    i.rm = bits(h, 6, 3);
    i.operand = Operand::Reg;
    return i;
  }
  i.operand = Operand::Imm;
  const unsigned imm5 = bits(h, 6, 5);
  const bool load = bit(h, 11);
  i.op = load ? Op::Ldr : Op::Str;
  switch (top) {
    case 6:
      i.mem_size = 4;
      break;
    case 7:
      i.mem_size = 1;
      break;
    case 8:
      i.mem_size = 2;
      break;
    default:  // 9: SP-relative
      i.rd = bits(h, 8, 3);
      i.rn = 13;
      i.imm = bits(h, 0, 8) * 4U;
      return i;
  }
  // The offset counts units of the access size, so mem_size must be set first: imm5 = 3 gives 12
  // for a word, 6 for a halfword and 3 for a byte.
  i.imm = imm5 * i.mem_size;
  return i;
}

// Bit n of op is bit n + 5 of the instruction, so a mask of 0x78 compares bits 11 to 8. Each group
// is tested in turn, and a pattern that matches none ends as undefined.
Insn misc_16(uint16_t h) {
  Insn i;
  const unsigned op = bits(h, 5, 7);
  if ((op & 0x78) == 0x00) {  // ADD/SUB SP, SP, #imm7*4
    i.op = bit(h, 7) ? Op::Sub : Op::Add;
    i.rd = 13;
    i.rn = 13;
    i.operand = Operand::Imm;
    i.imm = bits(h, 0, 7) * 4U;
    return i;
  }
  if ((op & 0x28) == 0x08) {  // CBZ/CBNZ: 1011 o 0 i 1 imm5 Rn
    i.op = bit(h, 11) ? Op::Cbnz : Op::Cbz;
    i.rn = bits(h, 0, 3);
    // The offset is zero-extended, so these branches go forward, by 0 to 126: 0xB148 has i = 0 and
    // imm5 = 9, giving 18.
    i.imm = (bit(h, 9) << 6) | (bits(h, 3, 5) << 1);
    return i;
  }
  if ((op & 0x78) == 0x10) {  // SXTH SXTB UXTH UXTB
    static constexpr Op kOps[4] = {Op::Sxth, Op::Sxtb, Op::Uxth, Op::Uxtb};
    i.op = kOps[bits(h, 6, 2)];
    i.rd = bits(h, 0, 3);
    i.rm = bits(h, 3, 3);
    i.operand = Operand::Reg;
    return i;
  }
  if ((op & 0x70) == 0x20) {  // PUSH
    i.op = Op::Stm;
    i.rn = 13;
    i.index = true;  // decrement before
    i.add = false;
    i.writeback = true;
    // Bit 8 stands for LR, which is bit 14 of the list: 0xB510 gives 0x0010 | 0x4000, that is r4
    // and LR.
    i.reg_list = static_cast<uint16_t>(bits(h, 0, 8) | (bit(h, 8) << 14));
    if (i.reg_list == 0) return unpredictable(2);
    return i;
  }
  if (op == 0x33) {  // CPS: 1011 0110 011 im 0 0 I F
    if (bit(h, 3) || !(bit(h, 0) || bit(h, 1))) return unpredictable(2);
    i.op = Op::Cps;
    i.imm = bits(h, 0, 2);       // bit 1: PRIMASK, bit 0: FAULTMASK
    i.cond = bit(h, 4) ? 1 : 0;  // 1: disable (ID), 0: enable (IE)
    return i;
  }
  if ((op & 0x78) == 0x50) {  // REV REV16 (undefined) REVSH
    static constexpr Op kOps[4] = {Op::Rev, Op::Rev16, Op::Undefined, Op::Revsh};
    i.op = kOps[bits(h, 6, 2)];
    i.rd = bits(h, 0, 3);
    i.rm = bits(h, 3, 3);
    return i;
  }
  if ((op & 0x70) == 0x60) {  // POP
    i.op = Op::Ldm;
    i.rn = 13;
    i.add = true;
    // Reads upwards from SP and raises it afterwards, the mirror of the decrement-before in PUSH.
    i.index = false;
    i.writeback = true;
    // Here bit 8 stands for the PC, bit 15 of the list: 0xBD10 gives 0x8010, which
    // writes_pc_as_data then reports as a jump.
    i.reg_list = static_cast<uint16_t>(bits(h, 0, 8) | (bit(h, 8) << 15));
    if (i.reg_list == 0) return unpredictable(2);
    return i;
  }
  if ((op & 0x78) == 0x70) {  // BKPT
    i.op = Op::Bkpt;
    i.imm = bits(h, 0, 8);
    return i;
  }
  if ((op & 0x78) == 0x78) {  // IT and hints
    const unsigned mask = bits(h, 0, 4);
    const unsigned first = bits(h, 4, 4);
    if (mask != 0) {
      // 15 is not a condition. With AL there can be no else slot: the lowest set bit of the mask
      // ends the block, and any further 1 would mean an else, so mask 0100 passes and 1100 does
      // not.
      if (first == 15 || (first == 14 && __builtin_popcount(mask) != 1)) return unpredictable(2);
      i.op = Op::It;
      i.cond = static_cast<uint8_t>(first);
      i.imm = mask;
      return i;
    }
    static constexpr Op kHints[5] = {Op::Nop, Op::Yield, Op::Wfe, Op::Wfi, Op::Sev};
    i.op = first < 5 ? kHints[first] : Op::Nop;  // unallocated hints execute as NOP
    return i;
  }
  return undefined(2);
}

Insn load_store_multiple_16(uint16_t h) {
  Insn i;
  i.rn = bits(h, 8, 3);
  i.reg_list = bits(h, 0, 8);
  i.add = true;
  i.index = false;
  if (i.reg_list == 0) return unpredictable(2);
  if (bit(h, 11)) {
    i.op = Op::Ldm;
    // When the base is in the list, the loaded value must survive, so there is no write-back: base
    // r1 with list 0x02 clears the flag, with list 0x0C it stays set.
    i.writeback = (i.reg_list & (1U << i.rn)) == 0;
  } else {
    i.op = Op::Stm;
    i.writeback = true;
  }
  return i;
}

}  // namespace

// Dispatches on the top five bits. Simple encodings are filled in here, and the denser groups go
// to the helpers above.
Insn decode16(uint16_t h) {
  Insn i;
  switch (bits(h, 11, 5)) {
    case 0x00:
    case 0x01:
    case 0x02: {  // LSL LSR ASR (immediate), as MOV with a shifted register
      i.op = Op::Mov;
      i.set_flags = SetFlags::OutsideIt;
      i.rd = bits(h, 0, 3);
      i.rm = bits(h, 3, 3);
      i.operand = Operand::Reg;
      const unsigned imm5 = bits(h, 6, 5);
      decode_imm_shift(bits(h, 11, 2), imm5, i);
      return i;
    }
    case 0x03:  // ADD/SUB register or imm3
      i.op = bit(h, 9) ? Op::Sub : Op::Add;
      i.set_flags = SetFlags::OutsideIt;
      i.rd = bits(h, 0, 3);
      i.rn = bits(h, 3, 3);
      if (bit(h, 10)) {
        i.operand = Operand::Imm;
        i.imm = bits(h, 6, 3);
      } else {
        i.operand = Operand::Reg;
        i.rm = bits(h, 6, 3);
      }
      return i;
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07: {  // MOV CMP ADD SUB (imm8)
      static constexpr Op kOps[4] = {Op::Mov, Op::Cmp, Op::Add, Op::Sub};
      i.op = kOps[bits(h, 11, 2)];
      i.set_flags = i.op == Op::Cmp ? SetFlags::Yes : SetFlags::OutsideIt;
      i.rd = bits(h, 8, 3);
      i.rn = i.rd;
      i.operand = Operand::Imm;
      i.imm = bits(h, 0, 8);
      return i;
    }
    case 0x08:
      if (bit(h, 10)) return special_data_16(h);
      return data_processing_16(h);
    case 0x09:  // LDR literal
      i.op = Op::Ldr;
      i.rd = bits(h, 8, 3);
      i.rn = 15;
      i.operand = Operand::Imm;
      i.imm = bits(h, 0, 8) * 4U;
      return i;
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
      return load_store_16(h);
    case 0x14:  // ADR
      i.op = Op::Adr;
      i.rd = bits(h, 8, 3);
      i.imm = bits(h, 0, 8) * 4U;
      return i;
    case 0x15:  // ADD Rd, SP, #imm8*4
      i.op = Op::Add;
      i.rd = bits(h, 8, 3);
      i.rn = 13;
      i.operand = Operand::Imm;
      i.imm = bits(h, 0, 8) * 4U;
      return i;
    case 0x16:
    case 0x17:
      return misc_16(h);
    case 0x18:
    case 0x19:
      return load_store_multiple_16(h);
    case 0x1A:
    case 0x1B: {
      const unsigned cond = bits(h, 8, 4);
      if (cond == 14) return undefined(2);  // UDF
      // Values 14 and 15 are taken out before the branch is built, so a conditional branch leaves
      // here with a cond of 0 to 13.
      if (cond == 15) {
        i.op = Op::Svc;
        i.imm = bits(h, 0, 8);
        return i;
      }
      i.op = Op::B;
      i.cond = static_cast<uint8_t>(cond);
      // The offset is in halfwords and signed: 0xD0FE gives 0xFE << 1 = 0x1FC, which is -4 as a
      // 9-bit number.
      i.imm = sign_extend(bits(h, 0, 8) << 1, 9);
      return i;
    }
    case 0x1C:
      i.op = Op::B;
      // cond keeps its default of 14, which makes this branch unconditional. 0xE7FE gives 0x7FE <<
      // 1 = 0xFFC, or -4 in 12 bits.
      i.imm = sign_extend(bits32(h, 0, 11) << 1, 12);
      return i;
    // The cases above cover 0x00 to 0x1C. The values 0x1D to 0x1F start a 32-bit instruction,
    // which decode() hands to decode32.
    default:
      return undefined(2);
  }
}

}  // namespace vboard::engine
