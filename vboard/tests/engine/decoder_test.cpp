// The decoder against encodings assembled and disassembled with the GNU tools: the
// operation, the length and the operands that matter for each form, and the encodings that
// must come out undefined, unpredictable or as coprocessor space.
#include <gtest/gtest.h>

#include "decoder.h"

namespace vboard::engine {
namespace {

// One encoding and its expected fields. A 16-bit form has hw2 = 0, size is in bytes, and a field
// the form does not use is expected to be 0: bx lr has only rm = 14.
struct Case {
  const char *text;
  uint16_t hw1, hw2;
  Op op;
  uint8_t size, rd, rn, rm;
  uint32_t imm;
};

TEST(Decoder, FormsOfTheWorkloadAndTheirOperands) {
  // Immediates are expected fully expanded. In 0xD1F7 the low byte 0xF7 is -9 halfwords, so imm is
  // -18, or 0xFFFFFFEE, relative to the PC and not yet added to it. In 0xF04F 0x517C the constant
  // is 0xFC rotated right by 10, which gives 0x3F000000. The clz row has 3 in both rn and rm
  // because the encoding carries its source register twice. For mrs and msr, imm is the special
  // register's number.
  const Case cases[] = {
      {"movs r0, #24", 0x2018, 0, Op::Mov, 2, 0, 0, 0, 24},
      {"adds r1, r2, #3", 0x1CD1, 0, Op::Add, 2, 1, 2, 0, 3},
      {"subs r3, r4, r5", 0x1B63, 0, Op::Sub, 2, 3, 4, 5, 0},
      {"ldr r1, [pc, #4]", 0x4901, 0, Op::Ldr, 2, 1, 15, 0, 4},
      {"str r3, [sp, #12]", 0x9303, 0, Op::Str, 2, 3, 13, 0, 12},
      {"sub sp, #84", 0xB095, 0, Op::Sub, 2, 13, 13, 0, 84},
      {"mov ip, r0", 0x4684, 0, Op::Mov, 2, 12, 0, 0, 0},
      {"bx lr", 0x4770, 0, Op::Bx, 2, 0, 0, 14, 0},
      {"b.n -2", 0xE7FF, 0, Op::B, 2, 0, 0, 0, 0xFFFFFFFEU},
      {"bne.n -18", 0xD1F7, 0, Op::B, 2, 0, 0, 0, 0xFFFFFFEEU},
      {"mov.w r8, #0", 0xF04F, 0x0800, Op::Mov, 4, 8, 0, 0, 0},
      {"mov.w r1, #0x3f000000", 0xF04F, 0x517C, Op::Mov, 4, 1, 0, 0, 0x3F000000U},
      {"mul.w r3, r0, r3", 0xFB00, 0xF303, Op::Mul, 4, 3, 0, 3, 0},
      {"eor.w r0, r3, r0, lsl #7", 0xEA83, 0x10C0, Op::Eor, 4, 0, 3, 0, 0},
      {"ldr.w r9, [r8, #8]", 0xF8D8, 0x9008, Op::Ldr, 4, 9, 8, 0, 8},
      {"str.w r0, [r2], #4", 0xF842, 0x0B04, Op::Str, 4, 0, 2, 0, 4},
      {"bl +0x49c", 0xF000, 0xFA4E, Op::Bl, 4, 0, 0, 0, 0x49C},
      {"mvns.w ip, r3, asr #24", 0xEA7F, 0x6C23, Op::Mvn, 4, 12, 0, 3, 0},
      {"umull r2, r3, r0, r1", 0xFBA0, 0x2301, Op::Umull, 4, 2, 0, 1, 0},
      {"clz r2, r3", 0xFAB3, 0xF283, Op::Clz, 4, 2, 3, 3, 0},
      {"udiv r0, r1, r2", 0xFBB1, 0xF0F2, Op::Udiv, 4, 0, 1, 2, 0},
      {"movw r0, #0x1234", 0xF241, 0x2034, Op::Mov, 4, 0, 0, 0, 0x1234},
      {"movt r0, #0x5678", 0xF2C5, 0x6078, Op::Movt, 4, 0, 0, 0, 0x5678},
      {"tbb [pc, r1]", 0xE8DF, 0xF001, Op::Tbb, 4, 0, 15, 1, 0},
      {"ldrd r2, r3, [r0, #8]", 0xE9D0, 0x2302, Op::Ldrd, 4, 2, 0, 0, 8},
      {"wfi", 0xBF30, 0, Op::Wfi, 2, 0, 0, 0, 0},
      {"svc #5", 0xDF05, 0, Op::Svc, 2, 0, 0, 0, 5},
      {"bkpt #0xab", 0xBEAB, 0, Op::Bkpt, 2, 0, 0, 0, 0xAB},
      {"mrs r0, primask", 0xF3EF, 0x8010, Op::Mrs, 4, 0, 0, 0, 16},
      {"msr basepri, r1", 0xF381, 0x8811, Op::Msr, 4, 0, 1, 0, 17},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const Insn i = decode(c.hw1, c.hw2);
    // Shifts, flag setting and addressing modes are not compared here; the next test covers them
    // on chosen encodings.
    EXPECT_EQ(i.op, c.op);
    EXPECT_EQ(i.size, c.size);
    EXPECT_EQ(i.rd, c.rd);
    EXPECT_EQ(i.rn, c.rn);
    EXPECT_EQ(i.rm, c.rm);
    EXPECT_EQ(i.imm, c.imm);
  }
}

// Checks the fields that the table above leaves out, each on an encoding where it matters.
TEST(Decoder, ShiftsWritebackListsAndItState) {
  const Insn eor = decode(0xEA80, 0x00D1);  // eor.w r0, r0, r1, lsr #3
  EXPECT_EQ(eor.shift, Shift::Lsr);
  // The amount is split over bits 14:12 and 7:6 of the second halfword: 0x00D1 has 000 and 11,
  // which make 3.
  EXPECT_EQ(eor.shift_amount, 3);
  const Insn lsr32 = decode(0x0808, 0);  // lsrs r0, r1, #32
  EXPECT_EQ(lsr32.shift, Shift::Lsr);
  // The 5-bit amount field is 0 here, which for LSR stands for 32; taking it literally would lose
  // the shift.
  EXPECT_EQ(lsr32.shift_amount, 32);
  // This 16-bit form sets the flags only outside an IT block. The decoder sees no IT state, so it
  // records the condition instead of a yes or no.
  EXPECT_EQ(lsr32.set_flags, SetFlags::OutsideIt);
  const Insn rrx = decode(0xEA4F, 0x0030);  // rrx r0, r0
  // RRX shares its type bits with ROR and is told apart by an amount of 0.
  EXPECT_EQ(rrx.shift, Shift::Rrx);
  const Insn post = decode(0xF842, 0x0B04);  // str.w r0, [r2], #4
  // Post-indexed: the access uses the unchanged base, and the offset is added to it afterwards.
  EXPECT_FALSE(post.index);
  EXPECT_TRUE(post.writeback);
  EXPECT_TRUE(post.add);
  const Insn push = decode(0xB50F, 0);  // push {r0-r3, lr}
  EXPECT_EQ(push.op, Op::Stm);
  // Bit 8 of the halfword stands for lr and has to move to bit 14: 0x4000 with 0x0F for r0-r3
  // gives 0x400F.
  EXPECT_EQ(push.reg_list, 0x400F);
  EXPECT_FALSE(push.add);
  const Insn pop = decode(0xBD10, 0);  // pop {r4, pc}
  EXPECT_EQ(pop.op, Op::Ldm);
  // In a pop the same bit 8 stands for pc, so it goes to bit 15.
  EXPECT_EQ(pop.reg_list, 0x8010);
  const Insn ldm = decode(0xC803, 0);  // ldm r0, {r0, r1}: no writeback, r0 in the list
  EXPECT_FALSE(ldm.writeback);
  const Insn ite = decode(0xBF0C, 0);  // ite eq
  EXPECT_EQ(ite.op, Op::It);
  EXPECT_EQ(ite.cond, 0);
  // The immediate carries the IT mask, the low four bits of 0xBF0C.
  EXPECT_EQ(ite.imm, 0xC);
  const Insn ror_imm = decode(0xF04F, 0x4180);  // mov.w r1, #0x40000000 (rotated: carry)
  EXPECT_EQ(ror_imm.imm, 0x40000000U);
  // Expected true although bit 31 of 0x40000000 is 0, so this field is not simply the top bit of
  // the constant.
  EXPECT_TRUE(ror_imm.imm_carry);
  const Insn ubfx = decode(0xF3C1, 0x1004);  // ubfx r0, r1, #4, #5
  EXPECT_EQ(ubfx.op, Op::Ubfx);
  EXPECT_EQ(ubfx.lsb, 4);
  // The encoding stores the width less one: the field holds 4 and the decoded width is 5.
  EXPECT_EQ(ubfx.width, 5);
}

TEST(Decoder, EncodingsTheCoreRefuses) {
  // Undefined, unpredictable and coprocessor encodings must stay distinct results. One row is no
  // refusal: the halfword load into pc without writeback is a hint and decodes as Pld, while the
  // byte load into pc with writeback is unpredictable. The expression 0x4588 & 0xFF00 gives
  // 0x4500, the high-register compare with two low registers.
  const struct {
    const char *text;
    uint16_t hw1, hw2;
    Op op;
  } cases[] = {
      {"udf #0", 0xDE00, 0, Op::Undefined},
      {"udf.w #0", 0xF7F0, 0xA000, Op::Undefined},
      {"blx #imm (no ARM state)", 0xF000, 0xE800, Op::Undefined},
      {"rev16 encoding gap 1011 1010 10", 0xBA80, 0, Op::Undefined},
      {"sxtab (DSP)", 0xFA41, 0xF080, Op::Undefined},
      {"smlabb (DSP)", 0xFB11, 0x0002, Op::Undefined},
      {"ldm 32-bit, one register", 0xE890, 0x0002, Op::Unpredictable},
      {"stm with pc in the list", 0xE880, 0x8003, Op::Unpredictable},
      {"cmp r0, r1 as hi-register form", 0x4588 & 0xFF00, 0, Op::Unpredictable},
      {"add pc, pc", 0x44FF, 0, Op::Unpredictable},
      {"pop {} (empty list)", 0xBC00, 0, Op::Unpredictable},
      {"it with cond 1111", 0xBFF8, 0, Op::Unpredictable},
      {"mul.w with sp", 0xFB0D, 0xF000, Op::Unpredictable},
      {"ldr.w with writeback into its base", 0xF850, 0x0F04, Op::Unpredictable},
      {"strexb with should-be-one bits clear", 0xE8CA, 0x8740, Op::Unpredictable},
      {"isb with should-be-one bits clear", 0xF3B7, 0x8766, Op::Unpredictable},
      {"hint with should-be-zero bit 11 set", 0xF3AF, 0x8811, Op::Unpredictable},
      {"nop.w with should-be-zero bit 13 set", 0xF3AF, 0xA000, Op::Unpredictable},
      {"dsb with should-be-zero bit 13 set", 0xF3BF, 0xAF4F, Op::Unpredictable},
      {"clrex with should-be-one bits 3:0 clear", 0xF3BF, 0x8F2C, Op::Unpredictable},
      {"ldrb pc, [r0], #-97 (PC with writeback)", 0xF810, 0xFB61, Op::Unpredictable},
      {"ldrsh pc, [r4, #3474] (unallocated hint)", 0xF9B4, 0xFD92, Op::Pld},
      {"ldr.w r5, [r5], #-217 (Rt == Rn with writeback)", 0xF855, 0x59D9, Op::Unpredictable},
      {"ldr.w with bits 11:6 neither 000000 nor 1xxxxx", 0xF85B, 0xE4DB, Op::Undefined},
      {"strexd (not in ARMv7-M)", 0xE8C1, 0x4F7B, Op::Undefined},
      {"mrc p15 (coprocessor)", 0xEE10, 0x0F10, Op::NoCoprocessor},
      {"vadd.f32 (no FPU)", 0xEE30, 0x0A20, Op::NoCoprocessor},
      {"ldc", 0xED90, 0x0500, Op::NoCoprocessor},
      {"mcrr", 0xEC41, 0x0F10, Op::NoCoprocessor},
      {"coprocessor space, op1 000000", 0xEC01, 0x0F10, Op::Undefined},
      {"coprocessor space, op1 000001", 0xFC11, 0x0F10, Op::Undefined},
      {"coprocessor space, op1 11xxxx (Advanced SIMD on A profile)", 0xEF00, 0x0F10, Op::Undefined},
      {"coprocessor space, all ones", 0xFFFF, 0xFFFF, Op::Undefined},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Only the operation is pinned; the operand fields of these encodings are left open.
    EXPECT_EQ(decode(c.hw1, c.hw2).op, c.op);
  }
}

TEST(Decoder, EveryHalfwordDecodesWithoutLeavingTheTable) {
  // Every 16-bit encoding, and every first halfword of a 32-bit one with a spread of
  // second halfwords: the decoder must return for all of them with a sane length.
  for (uint32_t h1 = 0; h1 <= 0xFFFF; ++h1) {
    // The counter is 32 bits wide because a uint16_t would wrap from 0xFFFF to 0 and never end the
    // loop; the narrowing here loses nothing.
    const uint16_t first = static_cast<uint16_t>(h1);
    const uint16_t seconds[] = {0x0000, 0xFFFF, 0x8000, 0x0F0F, 0xF0F0, 0x5A5A, 0xA5A5};
    for (uint16_t h2 : seconds) {
      const Insn i = decode(first, h2);
      // Fatal assertions stop at the first bad encoding instead of reporting thousands. The length
      // must agree with is_32bit, which looks at the first halfword alone.
      ASSERT_EQ(i.size, is_32bit(first) ? 4 : 2) << std::hex << h1 << " " << h2;
      // Register numbers must stay within 0 to 15 even for encodings that decode as undefined.
      ASSERT_LT(i.rd, 16);
      ASSERT_LT(i.rn, 16);
      ASSERT_LT(i.rm, 16);
      ASSERT_LT(i.ra, 16);
      // The second halfword means nothing to a 16-bit encoding, so one pass is enough. Thumb's
      // 32-bit encodings start at 0xE800, which leaves 6144 first halfwords to try with all seven
      // values.
      if (!is_32bit(first)) break;
    }
  }
}

}  // namespace
}  // namespace vboard::engine
