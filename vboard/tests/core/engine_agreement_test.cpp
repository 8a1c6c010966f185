// Where the architecture leaves a choice (code rewritten without a barrier, a load multiple
// abandoned part-way), the board makes one and keeps it on every engine; the IT state of a
// fault inside an IT block is stacked on every engine.
#include "board_fixture.h"

namespace vboard {
namespace {

constexpr Ticks kMs = kTicksPerMillisecond;

struct EngineChoice {
  const char *name;
  BoardOptions options;
};

std::vector<EngineChoice> every_engine() {
  std::vector<EngineChoice> engines;
  BoardOptions unicorn;
  unicorn.fast_engine = BoardOptions::FastEngineKind::Unicorn;
  engines.push_back({"Unicorn", unicorn});
  unicorn.counted_engine_only = true;
  engines.push_back({"Unicorn's counted engine", unicorn});
#ifdef VBOARD_HAS_TRANSLATOR
  engines.push_back({"own engine", BoardOptions{}});
  BoardOptions interpreter;
  interpreter.counted_engine_only = true;
  engines.push_back({"own interpreter", interpreter});
#endif
  return engines;
}

// A store over the next instruction (and over one three further on) in SRAM code takes
// effect for those instructions: the new ones run, on the first call as on the second.
TEST(EngineAgreement, AStoreOverCodeAheadTakesEffectForTheInstructionsAfterIt) {
  for (const EngineChoice &engine : every_engine()) {
    SCOPED_TRACE(engine.name);
    ImageBoard b("code_in_sram", engine.options);
    b.board.run_for(kMs);
    ASSERT_EQ(b.word("done"), 1U) << b.board.stop_report().text;
    EXPECT_EQ(b.words("results", 4), (std::vector<uint32_t>{2, 3, 4, 5}));
  }
}

// The architecture lets an abandoned load multiple (LDM, POP, LDRD) leave the registers
// before the faulting word loaded or not; the board loads none: a transfer that faults
// leaves every register as it was (no write-back either), so the handler may restart it. A
// store leaves the words before the faulting one written.
TEST(EngineAgreement, ATransferThatFaultsPartWayLeavesTheSameRegistersAndMemory) {
  constexpr uint32_t kEnd = SRAM_BASE + SRAM_SIZE;
  constexpr uint32_t kStackFrame = 0x20004F00U - 32;  // the frame on the cases' own stack
  // Each case's r0 (its base, or SP's value), and the frame's address: the SP at the fault.
  const struct {
    uint32_t r0, frame;
    const char *what;
  } cases[] = {
      {kEnd - 8, kStackFrame, "LDM r0!, {r1-r5}"},
      {kEnd - 8, kStackFrame, "LDM r0, {r0-r3}"},
      {kEnd - 8, kEnd - 8 - 32, "POP {r4-r7}"},
      {kEnd - 12, kEnd - 12 - 32, "POP {r4-r6, pc}"},
      {kEnd - 4, kStackFrame, "LDRD r1, r2, [r0]"},
      {kEnd - 4, kStackFrame, "LDR r1, [r0, #4]!"},
      {kEnd - 12, kStackFrame, "LDRD r1, r2, [r0, #8]!"},
      {kEnd - 4, kStackFrame, "LDRD r0, r1, [r0]"},
      {0x40000BF8, kStackFrame, "LDM r0!, {r1-r3} from TIM4's window"},
      {kEnd - 8, kStackFrame, "STM r0!, {r1-r3}"},
      {kEnd - 4, kStackFrame, "STRD r1, r2, [r0]"},
  };
  for (const EngineChoice &engine : every_engine()) {
    SCOPED_TRACE(engine.name);
    ImageBoard b("partial_transfers", engine.options);
    b.board.run_for(kMs);
    ASSERT_EQ(b.word("done"), 1U) << b.board.stop_report().text;
    ASSERT_EQ(b.word("faults"), std::size(cases));
    const auto regs = b.words("regs", 9 * static_cast<uint32_t>(std::size(cases)));
    for (size_t c = 0; c < std::size(cases); ++c) {
      SCOPED_TRACE(cases[c].what);
      const std::vector<uint32_t> expected = {cases[c].r0, 0xA1, 0xA2, 0xA3,          0xA4,
                                              0xA5,        0xA6, 0xA7, cases[c].frame};
      EXPECT_EQ(std::vector<uint32_t>(regs.begin() + 9 * c, regs.begin() + 9 * (c + 1)), expected);
    }
    // The last case, STRD, wrote its first word (the one before the end) and then faulted.
    uint32_t last_words[4] = {};
    ASSERT_TRUE(b.board.debug_read(kEnd - 16, last_words, sizeof last_words));
    EXPECT_EQ(last_words[2], 0x5A5A0003U);
    EXPECT_EQ(last_words[3], 0xA1U);
  }
}

// A fault inside an IT block stacks the IT state with the flags, and the retried instruction
// and those after it run under their own conditions.
TEST(EngineAgreement, AFaultInsideAnItBlockStacksItsItState) {
  for (const EngineChoice &engine : every_engine()) {
    SCOPED_TRACE(engine.name);
    ImageBoard b("it_block_fault", engine.options);
    b.board.run_for(kMs);
    ASSERT_EQ(b.word("done"), 1U) << b.board.stop_report().text;
    ASSERT_EQ(b.word("faults"), 2U);
    EXPECT_EQ(b.words("results", 8), (std::vector<uint32_t>{1, 0x77, 1, 0, 0, 0x77, 0, 0}));
    EXPECT_EQ(b.word("stacked_pc", 0), b.address("fault_in_ittte") & ~1U);
    EXPECT_EQ(b.word("stacked_pc", 1), b.address("fault_in_itet") & ~1U);
    // Z and C from the compare, Thumb, and the IT state at the faulting instruction
    // (IT[1:0] in bits 26:25, IT[7:2] in bits 15:10): ITTTE EQ is 0x03 and 0x06 after its
    // first instruction, ITET NE is 0x16 and 0x0C after its first.
    EXPECT_EQ(b.word("stacked_xpsr", 0), 0x65000400U) << std::hex << b.word("stacked_xpsr", 0);
    EXPECT_EQ(b.word("stacked_xpsr", 1), 0x61000C00U) << std::hex << b.word("stacked_xpsr", 1);
  }
}

}  // namespace
}  // namespace vboard

namespace vboard {
namespace {

// A breakpoint on an instruction inside an IT block stops before it, on every engine: the
// one after the retried load, where the core arrives inside the IT block from the fault
// handler's return, and one in the second IT block, reached from its IT instruction.
TEST(EngineAgreement, ABreakpointInsideAnItBlockStopsBeforeItsInstruction) {
  for (const char *label : {"fault_in_ittte", "fault_in_itet"}) {
    SCOPED_TRACE(label);
    std::vector<std::vector<uint64_t>> at_halt;
    for (const EngineChoice &engine : every_engine()) {
      SCOPED_TRACE(engine.name);
      ImageBoard b("it_block_fault", engine.options);
      const uint32_t address = (b.address(label) & ~1U) + 2;
      b.board.add_breakpoint(address);
      b.board.run_for(kMs);
      ASSERT_EQ(b.board.debug_halt().reason, DebugHalt::Reason::Breakpoint);
      EXPECT_EQ(b.board.core_register(UC_ARM_REG_PC), address);
      at_halt.push_back(snapshot(b.board));
    }
    for (const auto &s : at_halt) EXPECT_EQ(s, at_halt.front());
  }
}

}  // namespace
}  // namespace vboard
