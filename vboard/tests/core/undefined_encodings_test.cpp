// Encodings the Cortex-M3 does not have raise the UsageFault the chip raises (UNDEFINSTR, or
// NOCP for the coprocessor instructions), with the stacked PC at the instruction; CCR's
// DIV_0_TRP and UNALIGN_TRP trap as on the chip, and LDRD/STRD/LDM/STM fault when not word
// aligned whatever the trap says. The image (tests/images/undefined_encodings.s) runs the
// cases in a row, its handler stepping over each faulting instruction.
#include <unicorn/unicorn.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "board_fixture.h"
#include "stm32f103_core_registers.h"

namespace vboard {
namespace {

constexpr Ticks kMs = kTicksPerMillisecond;

// Every case starts with these in r4 and r5; an instruction that faults leaves them.
constexpr uint32_t kR4 = 0x44444444U, kR5 = 0x55555555U;
constexpr uint32_t kUndef = SCB_CFSR_UNDEFINSTR, kNocp = SCB_CFSR_NOCP,
                   kUnaligned = SCB_CFSR_UNALIGNED, kDiv0 = SCB_CFSR_DIVBYZERO;
// ITSTATE of the first instruction after ITTE EQ.
constexpr uint32_t kItteEq = 0x06U;

struct Case {
  const char *label;  // the instruction under test
  uint32_t cfsr;      // the fault it raises, 0 for none
  uint32_t r4, r5;    // what the case leaves in r4 and r5
  uint32_t itstate = 0;
};

// In the image's order. Store cases read the two scratch words (zero before the case) back
// into r4 and r5.
constexpr Case kCases[] = {
    {"case_blx_imm", kUndef, kR4, kR5},
    {"case_ldrexd", kUndef, kR4, kR5},
    {"case_strexd", kUndef, 0, 0},
    {"case_ssat16", kUndef, kR4, kR5},
    {"case_usat16", kUndef, kR4, kR5},
    {"case_sxtb16", kUndef, kR4, kR5},
    {"case_uxtb16", kUndef, kR4, kR5},
    {"case_sxtab16", kUndef, kR4, kR5},
    {"case_uxtab16", kUndef, kR4, kR5},
    {"case_sxtah", kUndef, kR4, kR5},
    {"case_pkhbt", kUndef, kR4, kR5},
    {"case_pkhtb", kUndef, kR4, kR5},
    {"case_smlad", kUndef, kR4, kR5},
    {"case_smuad", kUndef, kR4, kR5},
    {"case_smlsd", kUndef, kR4, kR5},
    {"case_smmul", kUndef, kR4, kR5},
    {"case_smulbb", kUndef, kR4, kR5},
    {"case_umaal", kUndef, kR4, kR5},
    {"case_sadd16", kUndef, kR4, kR5},
    {"case_uqadd8", kUndef, kR4, kR5},
    {"case_shsub16", kUndef, kR4, kR5},
    {"case_sel", kUndef, kR4, kR5},
    {"case_qadd", kUndef, kR4, kR5},
    {"case_coproc_op1_0", kUndef, kR4, kR5},
    {"case_coproc_op1_3", kUndef, kR4, kR5},
    // The rest of the IT block runs after the handler: its THEN move, not its ELSE move.
    {"case_b_in_it", kUndef, 1, kR5, kItteEq},
    {"case_vadd", kNocp, kR4, kR5},
    {"case_vldr", kNocp, kR4, kR5},
    {"case_mrc", kNocp, kR4, kR5},
    {"case_cdp", kNocp, kR4, kR5},
    {"case_ldc", kNocp, kR4, kR5},
    // 100 / 0 without the trap; with it; 100 / 7 and INT_MIN / -1 with it.
    {"case_udiv0", 0, 0, kR5},
    {"case_sdiv0", 0, 0, kR5},
    {"case_udiv0_trap", kDiv0, kR4, kR5},
    {"case_sdiv0_trap", kDiv0, kR4, kR5},
    {"case_udiv_trap", 0, 14, kR5},
    {"case_sdiv_overflow_trap", 0, 0x80000000U, kR5},
    // `data` holds the bytes 0x00, 0x01, ... 0x0F; the stores write 0xA1B2C3D4.
    {"case_ldr_unaligned", 0, 0x04030201U, kR5},
    {"case_ldrh_unaligned", 0, 0x0403U, kR5},
    {"case_str_unaligned", 0, 0xB2C3D400U, 0xA1U},
    {"case_strh_unaligned", 0, 0xD4000000U, 0xC3U},
    {"case_ldrd_unaligned", kUnaligned, kR4, kR5},
    {"case_strd_unaligned", kUnaligned, 0, 0},
    {"case_ldm_unaligned", kUnaligned, kR4, kR5},
    {"case_stm_unaligned", kUnaligned, 0, 0},
    {"case_ldrd_word_aligned", 0, 0x07060504U, 0x0B0A0908U},
    {"case_ldr_unaligned_trap", kUnaligned, kR4, kR5},
    {"case_ldr_reg_unaligned_trap", kUnaligned, kR4, kR5},
    {"case_ldrh_unaligned_trap", kUnaligned, kR4, kR5},
    {"case_str_unaligned_trap", kUnaligned, 0, 0},
    {"case_strh_reg_unaligned_trap", kUnaligned, 0, 0},
    {"case_ldrb_trap", 0, 0x03U, kR5},
    {"case_ldrh_aligned_trap", 0, 0x0302U, kR5},
    {"case_ldr_aligned_trap", 0, 0x07060504U, kR5},
};

// A case's record in the image: CFSR, stacked PC, stacked xPSR, faults taken, r4, r5.
struct Record {
  uint32_t cfsr = 0, pc = 0, xpsr = 0, faults = 0, r4 = 0, r5 = 0;
};
constexpr uint32_t kRecordWords = 6;

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// A record as one line, the stacked PC relative to the case's instruction, so that a
// mismatch reads at a glance.
std::string describe(const Record &r, uint32_t at) {
  std::string s;
  if (r.faults == 0 && r.cfsr == 0) {
    s = "no fault";
  } else {
    static const struct {
      uint32_t bit;
      const char *name;
    } kNames[] = {{SCB_CFSR_UNDEFINSTR, "UNDEFINSTR"}, {SCB_CFSR_INVSTATE, "INVSTATE"},
                  {SCB_CFSR_INVPC, "INVPC"},           {SCB_CFSR_NOCP, "NOCP"},
                  {SCB_CFSR_UNALIGNED, "UNALIGNED"},   {SCB_CFSR_DIVBYZERO, "DIVBYZERO"}};
    uint32_t rest = r.cfsr;
    for (const auto &n : kNames) {
      if (rest & n.bit) s += std::string(n.name) + " ";
      rest &= ~n.bit;
    }
    if (rest != 0) s += "CFSR " + hex(rest) + " ";
    s += std::to_string(r.faults) + "x at ";
    s += r.pc >= at ? "+" + std::to_string(r.pc - at) : hex(r.pc);
    const uint32_t it = ((r.xpsr >> 25) & 3U) | (((r.xpsr >> 10) & 0x3FU) << 2);
    s += (r.xpsr & (1U << 24)) ? " T" : " not T";
    s += " IT " + hex(it);
  }
  return s + ", r4 " + hex(r.r4) + " r5 " + hex(r.r5);
}

void runs_every_case_as_the_chip(BoardOptions options) {
  ImageBoard b("undefined_encodings", std::move(options));
  b.board.run_for(5 * kMs);
  EXPECT_FALSE(b.board.stopped()) << b.board.stop_report().text;
  EXPECT_EQ(b.word("done"), 1U);
  const uint32_t finished = b.address("finished") & ~1U;
  EXPECT_EQ(b.board.core_register(UC_ARM_REG_PC), finished);

  // The table of the test is the image's, case for case.
  ASSERT_EQ((b.address("case_table_end") - b.address("case_table")) / 4, std::size(kCases));
  EXPECT_EQ(b.word("case_count"), std::size(kCases));
  for (uint32_t i = 0; i < std::size(kCases); ++i) {
    const Case &c = kCases[i];
    const uint32_t at = b.address(c.label) & ~1U;
    ASSERT_EQ(b.word("case_table", i) & ~1U, at) << c.label;
    const auto field = [&](uint32_t k) { return b.word("records", kRecordWords * i + k); };
    const Record actual{field(0), field(1), field(2), field(3), field(4), field(5)};
    Record expected{c.cfsr, 0, 0, 0, c.r4, c.r5};
    if (c.cfsr != 0) {
      expected.pc = at;
      expected.faults = 1;
      // Thread mode, Thumb state, the IT state of the faulting instruction.
      expected.xpsr = (1U << 24) | ((c.itstate & 3U) << 25) | ((c.itstate >> 2) << 10);
    }
    EXPECT_EQ(describe(actual, at), describe(expected, at)) << c.label;
    if (c.cfsr != 0) {
      EXPECT_EQ(actual.xpsr & 0x1FFU, 0U) << c.label << ": from Thread mode";
    }
  }
}

TEST(UndefinedEncodings, FaultAsOnTheChip) {
  runs_every_case_as_the_chip({});
}

TEST(UndefinedEncodings, FaultAsOnTheChipOnTheCountedEngine) {
  BoardOptions o;
  o.counted_engine_only = true;
  runs_every_case_as_the_chip(o);
}

}  // namespace
}  // namespace vboard
