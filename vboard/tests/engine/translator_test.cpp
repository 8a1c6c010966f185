// The translator against the reference interpreter: on the differential test's random
// streams (with and without forward branches, run whole or in small pieces) and on the
// soft-float workload image, stopped at given counts. Registers, flags, the IT state, RAM,
// the instruction count and the stop must agree.
#include "translator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "elf_image.h"
#include "flat_bus.h"
#include "image_bus.h"
#include "interpreter.h"
#include "random_start.h"
#include "random_stream.h"
#include "state_difference.h"

namespace vboard::engine {
namespace {

using test::FlatBus;
using test::ImageBus;
using test::random_start;
using test::streams_or;

using test::HostFlatBus;

::testing::AssertionResult same_state(const CpuState &got, const CpuState &want) {
  const std::string diff = test::state_difference(got, want);
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff;
}

// Runs `streams` random streams on both engines; returns how many stopped early (a fault).
// Odd `pieces` runs the translator in pieces of 1 to 5 instructions.
int compare_streams(uint32_t seed, int streams, bool with_branches, bool pieces) {
  std::mt19937 rng(seed);
  int stopped = 0;
  for (int n = 0; n < streams; ++n) {
    const uint32_t length = 1 + rng() % 12;
    const test::Stream stream = with_branches ? test::random_stream_with_branches(rng, length)
                                              : test::random_stream(rng, length);
    const CpuState start = random_start(rng);
    std::vector<uint8_t> ram(FlatBus::kRamSize);
    for (auto &b : ram) b = static_cast<uint8_t>(rng());

    // The interpreter to the stream's end (or its stop) gives the budget and the reference.
    FlatBus ref_bus;
    ref_bus.load_code(stream.halfwords);
    ref_bus.ram() = ram;
    CpuState ref = start;
    Interpreter interpreter(ref, ref_bus);
    const uint32_t end = static_cast<uint32_t>(stream.halfwords.size() * 2);
    uint64_t budget = 0;
    for (; ref.r[15] != end && budget <= stream.instructions; ++budget) {
      const Step step = interpreter.step();
      if (step.stop != Stop::None) {
        ++budget;  // the stopping instruction is asked for too
        break;
      }
    }
    ref = start;
    ref_bus.ram() = ram;
    Step ref_last;
    const uint64_t ref_ran = interpreter.run(budget, ref_last);

    HostFlatBus bus;
    bus.load_code(stream.halfwords);
    bus.ram() = ram;
    CpuState state = start;
    Translator translator(state, bus);
    Step last;
    uint64_t ran = 0;
    if (pieces) {
      while (ran < budget) {
        const uint64_t piece = std::min<uint64_t>(1 + rng() % 5, budget - ran);
        const uint64_t done = translator.run(piece, last);
        ran += done;
        if (last.stop != Stop::None || done < piece) break;
      }
    } else {
      ran = translator.run(budget, last);
    }
    if (ref_last.stop != Stop::None) ++stopped;

    std::string code;
    for (uint16_t h : stream.halfwords) code += " " + std::to_string(h);
    code += ", from r0-r14";
    for (unsigned k = 0; k < 15; ++k) code += " " + std::to_string(start.r[k]);
    code += " APSR " + std::to_string(start.apsr());
    SCOPED_TRACE("stream " + std::to_string(n) + (pieces ? " in pieces" : "") + ", budget " +
                 std::to_string(budget) + ", halfwords" + code);
    EXPECT_TRUE(same_state(state, ref));
    EXPECT_EQ(ran, ref_ran);
    EXPECT_EQ(last.stop, ref_last.stop);
    EXPECT_EQ(last.address, ref_last.address);
    EXPECT_TRUE(bus.ram() == ref_bus.ram()) << "RAM differs";
    if (::testing::Test::HasFailure()) return stopped;
  }
  return stopped;
}

TEST(Translator, RandomStreamsAgreeWithTheInterpreter) {
  const int streams = streams_or(10000);
  // Some streams stop at an access outside RAM: those compare the fault as well.
  EXPECT_GT(compare_streams(101, streams, false, false), 0);
  compare_streams(102, streams, false, true);
}

TEST(Translator, RandomStreamsWithForwardBranchesAgreeWithTheInterpreter) {
  const int streams = streams_or(10000);
  EXPECT_GT(compare_streams(103, streams, true, false), 0);
  compare_streams(104, streams, true, true);
}

// Every way a run stops, in the middle of a block and at its end, as the interpreter.
// Runs the code from `start` on the interpreter (up to 10 instructions) and on the
// translator, asked for the instructions the interpreter ran and the one it stopped on; their
// counts, stops and states must agree. Gives the interpreter's (and its end state into
// `ref_end` when given).
void expect_same_run(const std::vector<uint16_t> &code, const CpuState &start, Traps traps,
                     Step &ref_last, uint64_t &ref_ran, CpuState *ref_end = nullptr) {
  FlatBus ref_bus;
  ref_bus.load_code(code);
  CpuState ref = start;
  Interpreter interpreter(ref, ref_bus);
  interpreter.set_traps(traps);
  ref_ran = interpreter.run(10, ref_last);

  HostFlatBus bus;
  bus.load_code(code);
  CpuState state = start;
  Translator translator(state, bus);
  translator.set_traps(traps);
  Step last;
  const bool completes = ref_last.stop == Stop::Svc || ref_last.stop == Stop::Wfi ||
                         ref_last.stop == Stop::Wfe || ref_last.stop == Stop::ExceptionReturn ||
                         ref_last.stop == Stop::None;
  EXPECT_EQ(translator.run(ref_ran + (completes ? 0 : 1), last), ref_ran);
  EXPECT_EQ(last.stop, ref_last.stop);
  EXPECT_EQ(last.address, ref_last.address);
  EXPECT_TRUE(same_state(state, ref));
  EXPECT_EQ(bus.ram(), ref_bus.ram());
  if (ref_end != nullptr) *ref_end = ref;
}

TEST(Translator, StopsAsTheInterpreter) {
  struct Case {
    const char *name;
    std::vector<uint16_t> code;
    uint32_t r1, r2, lr, ipsr;
    Traps traps;
    Stop stop;
    uint64_t ran;
  };
  const uint32_t ram = FlatBus::kRamBase + 0x100U;
  const std::vector<Case> cases = {
      {"unaligned load, trapped",
       {0x2001, 0x6808},
       ram + 1,
       0,
       0,
       0,
       {false, true},
       Stop::Unaligned,
       1},
      {"unaligned load", {0x2001, 0x6808, 0xBE00}, ram + 1, 0, 0, 0, {}, Stop::Breakpoint, 2},
      {"load outside the map",
       {0x2001, 0x6810, 0x2002},
       0,
       0x40000000U,
       0,
       0,
       {},
       Stop::DataBusFault,
       1},
      {"store to flash", {0x2001, 0x6008, 0x2002}, 0x10, 0, 0, 0, {}, Stop::DataBusFault, 1},
      {"SVC counts", {0x2001, 0xDF00, 0x2002}, 0, 0, 0, 0, {}, Stop::Svc, 2},
      {"WFI counts", {0x2001, 0xBF30, 0x2002}, 0, 0, 0, 0, {}, Stop::Wfi, 2},
      {"undefined", {0x2001, 0xDE00}, 0, 0, 0, 0, {}, Stop::Undefined, 1},
      {"BX to an even address", {0x2001, 0x4708}, 0x40, 0, 0, 0, {}, Stop::InvalidState, 2},
      {"SDIV by zero, trapped",
       {0x2001, 0xFB91, 0xF0F2},
       7,
       0,
       0,
       0,
       {true, false},
       Stop::DivideByZero,
       1},
      {"exception return", {0x2001, 0x4770}, 0, 0, 0xFFFFFFF9U, 3, {}, Stop::ExceptionReturn, 2},
      {"fetch outside the map", {0x2001, 0x4708}, 0x30000001U, 0, 0, 0, {}, Stop::FetchFault, 2},
      {"BLX to an even address", {0x2001, 0x4788}, 0x40, 0, 0, 0, {}, Stop::InvalidState, 2},
      {"BLX to EXC_RETURN is a branch",
       {0x2001, 0x4788},
       0xFFFFFFF9U,
       0,
       0,
       3,
       {},
       Stop::FetchFault,
       2},
      // ldr pc, [r1], #4
      {"load into the PC, unaligned",
       {0x2001, 0xF851, 0xFB04},
       ram + 2,
       0,
       0,
       0,
       {},
       Stop::Unaligned,
       1},
      {"load into the PC outside the map",
       {0x2001, 0xF851, 0xFB04},
       0x40000000U,
       0,
       0,
       0,
       {},
       Stop::DataBusFault,
       1},
      // str r2, [r1] ; ldr pc, [r1], #4: the value stored
      {"load of EXC_RETURN into the PC",
       {0x600A, 0xF851, 0xFB04},
       ram,
       0xFFFFFFF1U,
       0,
       3,
       {},
       Stop::ExceptionReturn,
       2},
      {"load of an even address into the PC",
       {0x600A, 0xF851, 0xFB04},
       ram,
       0x40,
       0,
       0,
       {},
       Stop::InvalidState,
       2},
      {"UDIV by zero, trapped",
       {0x2001, 0xFBB1, 0xF0F2},
       7,
       0,
       0,
       0,
       {true, false},
       Stop::DivideByZero,
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CpuState start;
    start.r[1] = c.r1;
    start.r[2] = c.r2;
    start.r[13] = FlatBus::kRamBase + 0x2000U;
    start.r[14] = c.lr;
    start.ipsr = c.ipsr;
    Step ref_last;
    uint64_t ref_ran = 0;
    expect_same_run(c.code, start, c.traps, ref_last, ref_ran);
    EXPECT_EQ(ref_last.stop, c.stop);
    EXPECT_EQ(ref_ran, c.ran);
  }
}

// Shifts by a register (flag-setting and not) at the amounts where the result and the carry
// change rule, and divisions at their edges: each followed by a BKPT, so that the flags
// at the block's end are all compared.
TEST(Translator, ShiftsByRegisterAndDivisionsAgreeWithTheInterpreter) {
  const struct {
    const char *name;
    uint16_t h1, h2;  // h2 0: a 16-bit instruction
  } ops[] = {
      {"lsls r0, r1", 0x4088, 0},
      {"lsrs r0, r1", 0x40C8, 0},
      {"asrs r0, r1", 0x4108, 0},
      {"rors r0, r1", 0x41C8, 0},
      {"lsl.w r0, r0, r1", 0xFA00, 0xF001},
      {"lsr.w r0, r0, r1", 0xFA20, 0xF001},
      {"asr.w r0, r0, r1", 0xFA40, 0xF001},
      {"ror.w r0, r0, r1", 0xFA60, 0xF001},
      {"lsls.w r2, r0, r1", 0xFA10, 0xF201},
      {"asrs.w r2, r0, r1", 0xFA50, 0xF201},
      {"udiv r2, r0, r1", 0xFBB0, 0xF2F1},
      {"sdiv r2, r0, r1", 0xFB90, 0xF2F1},
  };
  const uint32_t values[] = {0x80000000U, 0x80000001U, 0x7FFFFFFEU, 0xFFFFFFFFU, 1};
  const uint32_t amounts[] = {0, 1, 7, 31, 32, 33, 255, 256, 0x120, 0xFFFFFFFFU, 0x80000000U};
  for (const auto &op : ops) {
    for (uint32_t value : values) {
      for (uint32_t amount : amounts) {
        for (uint32_t flags : {0U, 0xF0000000U}) {
          SCOPED_TRACE(std::string(op.name) + " of " + std::to_string(value) + " by " +
                       std::to_string(amount) + " flags " + std::to_string(flags >> 28));
          std::vector<uint16_t> code = {op.h1};
          if (op.h2 != 0) code.push_back(op.h2);
          code.push_back(0xBE00);
          CpuState start;
          start.r[0] = value;
          start.r[1] = amount;
          start.set_apsr(flags);
          start.r[13] = FlatBus::kRamBase + 0x2000U;
          Step last;
          uint64_t ran = 0;
          expect_same_run(code, start, {}, last, ran);
          EXPECT_EQ(last.stop, Stop::Breakpoint);
        }
      }
    }
  }
}

// Found by the differential fuzzer: a block that ends at a conditional instruction (a write
// to the PC last in an IT block, or the last instruction a block holds) whose condition
// fails must go on after it, not leave through the budget exit, which restarts the block.
TEST(Translator, BlocksEndingAtAFailedConditionGoOnAfterIt) {
  const struct {
    const char *name;
    std::vector<uint16_t> code;
  } cases[] = {
      // ldr r0, [r0, #0x60] ; lsrs r5, r7, #5 (C = 0) ; itett cs ; nop ; nop ; nop ;
      // pop {pc} ; bkpt: the load runs again on a restart, from the address it loaded
      {"pop {pc} last in an IT block",
       {0x6E00, 0x097D, 0xBF29, 0xBF00, 0xBF00, 0xBF00, 0xBD00, 0xBE00}},
      // the same with bx r1 (written by the interpreter's step) last in the IT block
      {"bx last in an IT block", {0x6E00, 0x097D, 0xBF29, 0xBF00, 0xBF00, 0xBF00, 0x4708}},
      // it cs ; msr basepri, r0: an instruction the interpreter steps, last in its block
      {"a helper's instruction last in an IT block", {0x6E00, 0x097D, 0xBF28, 0xF380, 0x8811}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CpuState start;
    start.r[0] = 0x2C;
    std::vector<uint16_t> code = c.code;
    code.resize(0x100, 0xBE00);
    start.r[7] = 0xFDA00C84U;
    start.r[13] = FlatBus::kRamBase + 0x2000U;
    Step last;
    uint64_t ran = 0;
    expect_same_run(code, start, {}, last, ran);
    EXPECT_EQ(last.stop, Stop::Breakpoint);
  }
}

// Found by the differential fuzzer: what an IT block refuses faults whatever its condition
// (the interpreter's rule), also when the condition fails; the translator skipped it.
TEST(Translator, RefusedInstructionsInItBlocksFaultWhateverTheirCondition) {
  const struct {
    const char *name;
    std::vector<uint16_t> code;
    Stop stop;
  } cases[] = {
      {"it cs ; udf", {0xBF28, 0xDE00, 0xBE00}, Stop::Undefined},
      {"itt cs ; cmp r7, #0xf3 ; undefined 32-bit",
       {0xBF24, 0x2FF3, 0xFA1E, 0x8BB2, 0xBE00},
       Stop::Undefined},
      {"it cs ; mrc p15", {0xBF28, 0xEE10, 0x0F10, 0xBE00}, Stop::NoCoprocessor},
      {"itt cs ; bx r1 ; nop", {0xBF24, 0x4708, 0xBF00, 0xBE00}, Stop::Undefined},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CpuState start;  // C clear: the conditions fail
    start.r[13] = FlatBus::kRamBase + 0x2000U;
    Step last;
    uint64_t ran = 0;
    expect_same_run(c.code, start, {}, last, ran);
    EXPECT_EQ(last.stop, c.stop);
  }
}

// An IT block whose last instruction is a taken branch, after a member the interpreter
// stepped (which leaves the IT state in memory), ends there: the branch's target runs
// outside any IT block, whichever way the block leaves (a chained branch, BL, BX, BLX, a
// load into the PC, LDM with the PC, an exception return).
TEST(Translator, ItBlocksEndingInATakenBranchAfterASteppedMemberEndThere) {
  const uint32_t ram = FlatBus::kRamBase + 0x100U;
  const struct {
    const char *name;
    std::vector<uint16_t> code;
    uint32_t r1, r2, lr, ipsr;
    Stop stop;
    uint32_t r2_end, apsr_end;  // as QEMU ends (after a breakpoint)
  } cases[] = {
      // itet cc ; clrexcc ; clzcs r4, r6 ; bcc 3f ; movw r5, #1 ; 3: movw r2, #4 ; bkpt
      {"clrex, then b",
       {0xBF36, 0xF3BF, 0x8F2F, 0xFAB6, 0xF486, 0xE001, 0xF240, 0x0501, 0xF240, 0x0204, 0xBE00},
       0,
       0,
       0,
       0,
       Stop::Breakpoint,
       4,
       0},
      // the same with 3: b 4f ; movw r5, #2 ; 4: movw r2, #4 (a branch there is no IT member)
      {"clrex, then b to a branch",
       {0xBF36, 0xF3BF, 0x8F2F, 0xFAB6, 0xF486, 0xE001, 0xF240, 0x0501, 0xE001, 0xF240, 0x0502,
        0xF240, 0x0204, 0xBE00},
       0,
       0,
       0,
       0,
       Stop::Breakpoint,
       4,
       0},
      // itt al ; msr apsr_nzcvq, r1 ; b.w 1f ; 1: adds r2, r2, #0 ; bkpt
      {"msr, then b.w",
       {0xBFE4, 0xF381, 0x8800, 0xF000, 0xB800, 0x3200, 0xBE00},
       0,
       0,
       0,
       0,
       Stop::Breakpoint,
       0,
       0x40000000U},
      // movs r0, #0 ; itt eq ; mrseq r3, primask ; bxeq r1 ; movs r5, #1 ; adds r2, r2, #0
      {"mrs, then bx",
       {0x2000, 0xBF04, 0xF3EF, 0x8310, 0x4708, 0x2501, 0x3200, 0xBE00},
       0x0C | 1U,
       5,
       0,
       0,
       Stop::Breakpoint,
       5,
       0},
      // movs r0, #0 ; itt eq ; udiveq r3, r4, r0 (by zero) ; bleq 1f ; movs r5, #1 ;
      // 1: adds r2, r2, #0
      {"udiv by zero, then bl",
       {0x2000, 0xBF04, 0xFBB4, 0xF3F0, 0xF000, 0xF801, 0x2501, 0x3200, 0xBE00},
       0,
       5,
       0,
       0,
       Stop::Breakpoint,
       5,
       0},
      // movs r0, #0 ; itt eq ; blxeq r1 after ssat r3, #8, r4
      {"ssat, then blx",
       {0x2000, 0xBF04, 0xF304, 0x0307, 0x4788, 0x2501, 0x3200, 0xBE00},
       0x0C | 1U,
       5,
       0,
       0,
       Stop::Breakpoint,
       5,
       0},
      // str r1, [sp] ; movs r0, #0 ; itt eq ; rbiteq r3, r4 ; popeq {pc} ; movs r5, #1 ;
      // adds r2, r2, #0
      {"rbit, then pop {pc}",
       {0x9100, 0x2000, 0xBF04, 0xFA94, 0xF3A4, 0xBD00, 0x2501, 0x3200, 0xBE00},
       0x0E | 1U,
       5,
       0,
       0,
       Stop::Breakpoint,
       5,
       0},
      // str r1, [sp, #4] ; movs r0, #0 ; itt eq ; ldrdeq r3, r4, [sp] ;
      // ldmeq sp, {r3, pc} ; movs r5, #1 ; adds r2, r2, #0
      {"ldrd, then ldm with the pc",
       {0x9101, 0x2000, 0xBF04, 0xE9DD, 0x3400, 0xE89D, 0x8008, 0x2501, 0x3200, 0xBE00},
       0x10 | 1U,
       5,
       0,
       0,
       Stop::Breakpoint,
       5,
       0},
      // movs r0, #0 ; itt eq ; clrexeq ; bxeq lr, in Handler mode with lr EXC_RETURN
      {"clrex, then an exception return",
       {0x2000, 0xBF04, 0xF3BF, 0x8F2F, 0x4770},
       0,
       0,
       0xFFFFFFF9U,
       3,
       Stop::ExceptionReturn,
       0,
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CpuState start;
    start.r[1] = c.r1;
    start.r[2] = c.r2;
    start.r[13] = ram;
    start.r[14] = c.lr;
    start.ipsr = c.ipsr;
    Step last;
    uint64_t ran = 0;
    CpuState end;
    expect_same_run(c.code, start, {}, last, ran, &end);
    EXPECT_EQ(last.stop, c.stop);
    EXPECT_EQ(end.itstate, 0U);
    EXPECT_EQ(end.r[5], 0U);  // the instructions branched over did not run
    if (c.stop == Stop::Breakpoint) {
      EXPECT_EQ(end.r[2], c.r2_end);
      EXPECT_EQ(end.apsr(), c.apsr_end);
    }
  }
}

// A return to an even address leaves the Thumb state: the next instruction faults
// (INVSTATE), also when a translated block starts there. Here an LDM through the interpreter
// (its words in flash) returns to the block that ran first, a native branch.
TEST(Translator, AnEvenReturnAddressFaultsAlsoWhereABlockIsTranslated) {
  // 0x00: ldm.w r1, {r2, pc} ; 0x04: bkpt ; 0x08: b 0x0c ; 0x0c: ldm.w r3, {r2, pc}
  // 0x10: the words {0, 0x08}; 0x18: {0, 0x01}
  const std::vector<uint16_t> code = {
      0xE891, 0x8004, 0xBE00, 0xBF00, 0xE000, 0xBF00, 0xE893, 0x8004, 0, 0, 0x08, 0, 0, 0, 0x01, 0};
  CpuState start;
  start.r[15] = 0x08;
  start.r[1] = 0x10;
  start.r[3] = 0x18;
  start.r[13] = FlatBus::kRamBase + 0x2000U;
  Step last;
  uint64_t ran = 0;
  expect_same_run(code, start, {}, last, ran);
  EXPECT_EQ(last.stop, Stop::InvalidState);
  EXPECT_EQ(ran, 3U);
}

// The soft-float workload image from reset.
class TranslatorWorkload : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auto image = ElfImage::load(VBOARD_IMAGE_DIR "/soft_float.elf", &error);
    ASSERT_TRUE(image) << error;
    ASSERT_TRUE(ref_bus_.load(*image));
    ASSERT_TRUE(bus_.load(*image));
    const auto halt = image->symbol("workload_halt");
    const auto checksum = image->symbol("workload_checksum");
    ASSERT_TRUE(halt && checksum);
    halt_ = halt->value & ~1U;
    checksum_ = checksum->value;
    ref_ = ref_bus_.reset_state();
    state_ = bus_.reset_state();
  }
  uint32_t checksum(ImageBus &bus) {
    uint32_t v = 0;
    bus.read(checksum_, 4, v);
    return v;
  }

  ImageBus ref_bus_, bus_;
  CpuState ref_, state_;
  uint32_t halt_ = 0, checksum_ = 0;
};

TEST_F(TranslatorWorkload, RunsToTheBreakpointAsTheInterpreter) {
  Interpreter interpreter(ref_, ref_bus_);
  Step ref_last;
  const uint64_t total = interpreter.run(100000000U, ref_last);
  ASSERT_EQ(ref_last.stop, Stop::Breakpoint);
  ASSERT_EQ(ref_.r[15], halt_);
  ASSERT_NE(checksum(ref_bus_), 0U);

  Translator translator(state_, bus_);
  Step last;
  EXPECT_EQ(translator.run(100000000U, last), total);
  EXPECT_EQ(last.stop, Stop::Breakpoint);
  EXPECT_TRUE(same_state(state_, ref_));
  EXPECT_EQ(checksum(bus_), checksum(ref_bus_));
  EXPECT_TRUE(bus_.sram() == ref_bus_.sram());

  // Asked again, it stops at once without running the BKPT.
  EXPECT_EQ(translator.run(5, last), 0U);
  EXPECT_EQ(last.stop, Stop::Breakpoint);
  EXPECT_EQ(state_.r[15], halt_);
}

TEST_F(TranslatorWorkload, StopsAtTheExactCount) {
  for (uint64_t count : {1U, 2U, 3U, 17U, 1000U, 4321U, 20011U}) {
    SCOPED_TRACE("count " + std::to_string(count));
    SetUp();
    Interpreter interpreter(ref_, ref_bus_);
    Translator translator(state_, bus_);
    Step last, ref_last;
    EXPECT_EQ(translator.run(count, last), interpreter.run(count, ref_last));
    EXPECT_EQ(last.stop, ref_last.stop);
    EXPECT_TRUE(same_state(state_, ref_));
    EXPECT_TRUE(bus_.sram() == ref_bus_.sram());
  }
}

TEST_F(TranslatorWorkload, RunsInPiecesAsInOneRun) {
  Interpreter interpreter(ref_, ref_bus_);
  Step ref_last;
  const uint64_t total = 60000;  // short of the BKPT
  ASSERT_EQ(interpreter.run(total, ref_last), total);
  Translator translator(state_, bus_);
  std::mt19937 rng(7);
  uint64_t ran = 0;
  while (ran < total) {
    const uint64_t piece = std::min<uint64_t>(1 + rng() % 300, total - ran);
    Step last;
    ASSERT_EQ(translator.run(piece, last), piece);
    ran += piece;
    if (rng() % 50 == 0) translator.flush();  // the blocks are translated again
  }
  EXPECT_TRUE(same_state(state_, ref_));
  EXPECT_TRUE(bus_.sram() == ref_bus_.sram());
}

// The bench's engine workload (a few rounds of its orbit maths, merge sort, CRC-32 and
// Euclid: divisions, bitfields, shifts by a register, returns by a load into the PC) to its
// final loop, with the traps and whole IT blocks of the board and without, whole and in
// pieces.
TEST(TranslatorEngineWorkload, RunsToItsFinalLoopAsTheInterpreter) {
  std::string error;
  auto image = ElfImage::load(ENGINE_WORKLOAD_DIR "/engine_workload_stm32f103_short.elf", &error);
  ASSERT_TRUE(image) << error;
  const auto halt = image->symbol("workload_halt");
  const auto checksum = image->symbol("workload_checksum");
  ASSERT_TRUE(halt && checksum);
  ImageBus ref_bus;
  ASSERT_TRUE(ref_bus.load(*image));
  CpuState ref = ref_bus.reset_state();
  Interpreter interpreter(ref, ref_bus);
  interpreter.set_traps({true, true});
  uint64_t total = 0;
  while (ref.r[15] != (halt->value & ~1U) && total < 50000000U) {
    ASSERT_EQ(interpreter.step().stop, Stop::None) << "at " << ref.r[15];
    ++total;
  }
  uint32_t want = 0;
  ref_bus.read(checksum->value, 4, want);
  ASSERT_NE(want, 0U);

  for (const bool board : {false, true}) {
    for (const bool pieces : {false, true}) {
      SCOPED_TRACE(std::string(board ? "the board's settings" : "no traps") +
                   (pieces ? ", in pieces" : ""));
      ImageBus bus;
      ASSERT_TRUE(bus.load(*image));
      CpuState state = bus.reset_state();
      Translator translator(state, bus);
      if (board) {
        translator.set_traps({true, true});
        translator.set_whole_it_blocks(true);
      }
      std::mt19937 rng(11);
      uint64_t ran = 0;
      Step last;
      while (ran < total) {
        // At least an IT block's length: a piece that ends inside one stops before it.
        const uint64_t piece = pieces ? std::min<uint64_t>(5 + rng() % 5000, total - ran) : total;
        const uint64_t done = translator.run(piece, last);
        ran += done;
        if (done == 0 || (done < piece && last.stop != Stop::Boundary)) break;
      }
      EXPECT_EQ(ran, total);
      EXPECT_TRUE(same_state(state, ref));
      EXPECT_TRUE(bus.sram() == ref_bus.sram());
    }
  }
}

}  // namespace
}  // namespace vboard::engine
