// The board's debugger support: breakpoints stop before their instruction, watchpoints right
// after the accessing one, a step runs one instruction; each stop is where a run one
// instruction at a time (one core cycle per run_for) gets to, on either engine, in any slicing.
#include "board_fixture.h"
#include "stm32f103_core_registers.h"

namespace vboard {
namespace {

constexpr Ticks kCycle = kTicksPerSecond / 8'000'000;  // the images run at the reset clock
constexpr Ticks kLong = 100 * kTicksPerMillisecond;
using Reason = DebugHalt::Reason;

BoardOptions counted_only() {
  BoardOptions o;
  o.counted_engine_only = true;
  return o;
}

uint32_t pc(Board &board) {
  return board.core_register(UC_ARM_REG_PC);
}

uint32_t code_address(const ImageBoard &b, const std::string &function) {
  return b.address(function) & ~1U;
}

// Continues from a halt as a debugger does: off a breakpoint at the PC by a step, then runs
// in slices of `slice` until a breakpoint or watchpoint halts it or `span` has passed.
void resume(Board &board, Ticks span, Ticks slice = kLong) {
  if (board.has_breakpoint(pc(board))) {
    board.step();
    if (board.debug_halt().reason != Reason::Step || board.stopped()) return;
  }
  const Ticks end = board.now() + span;
  do {
    board.run_for(std::min(slice, end - board.now()));
  } while (board.debug_halt().reason == Reason::None && !board.stopped() && board.now() < end);
}

// Runs the reference one instruction at a time until its PC next reaches `address`.
void run_to_next_arrival(Board &reference, uint32_t address) {
  do {
    reference.run_for(kCycle);
  } while (pc(reference) != address && !reference.stopped());
}

TEST(Breakpoints, StopBeforeTheirInstructionAtEveryArrivalOnBothEngines) {
  for (const bool fast_engine : {true, false}) {
    SCOPED_TRACE(fast_engine ? "with the fast engine" : "counted engine only");
    ImageBoard debugged("debugger", fast_engine ? BoardOptions{} : counted_only());
    ImageBoard reference("debugger", counted_only());
    // First a stretch without breakpoints, which the fast engine takes its share of.
    debugged.board.run_for(20 * kTicksPerMillisecond);
    reference.board.run_for(20 * kTicksPerMillisecond);
    EXPECT_EQ(debugged.board.fast_engine_instructions() > 0, fast_engine);

    // Hot thread code, rare thread code between long stretches that the fast engine runs,
    // and a function that the SysTick handler calls.
    for (const char *function : {"blend", "milestone", "count_tick"}) {
      SCOPED_TRACE(function);
      const uint32_t address = code_address(debugged, function);
      debugged.board.add_breakpoint(address);
      for (int arrival = 1; arrival <= 25; ++arrival) {
        resume(debugged.board, kLong);
        ASSERT_EQ(debugged.board.debug_halt().reason, Reason::Breakpoint) << arrival;
        EXPECT_EQ(debugged.board.debug_halt().address, address);
        run_to_next_arrival(reference.board, address);
        ASSERT_EQ(snapshot(debugged.board), snapshot(reference.board)) << "arrival " << arrival;
      }
      debugged.board.remove_breakpoint(address);
    }
  }
}

// Breakpoints after a block's first instruction (where gdb puts them, past a prologue): the
// core runs in exact steps up to them. Each instruction of the hot function in turn.
TEST(Breakpoints, InsideABlockStopAtTheirInstructionAtEveryArrival) {
  for (const bool fast_engine : {true, false}) {
    SCOPED_TRACE(fast_engine ? "with the fast engine" : "counted engine only");
    ImageBoard debugged("debugger", fast_engine ? BoardOptions{} : counted_only());
    ImageBoard reference("debugger", counted_only());
    const uint32_t entry = code_address(debugged, "blend");
    uint32_t address = entry;
    for (int instruction = 0; instruction < 10; ++instruction) {
      SCOPED_TRACE(instruction);
      debugged.board.add_breakpoint(address);
      for (int arrival = 1; arrival <= 3; ++arrival) {
        resume(debugged.board, kLong);
        ASSERT_EQ(debugged.board.debug_halt().reason, Reason::Breakpoint) << arrival;
        ASSERT_EQ(pc(debugged.board), address);
        run_to_next_arrival(reference.board, address);
        ASSERT_EQ(snapshot(debugged.board), snapshot(reference.board)) << "arrival " << arrival;
      }
      debugged.board.remove_breakpoint(address);
      uint16_t halfword = 0;
      debugged.board.debug_read(address, &halfword, 2);
      address += (halfword >> 11) >= 0x1D ? 4 : 2;
    }
  }
}

// Many breakpoints where the core never goes cost nothing of the run's result, and one among
// them in the hot loop still stops at every arrival.
TEST(Breakpoints, ManyElsewhereLeaveTheRunAsItWas) {
  ImageBoard debugged("debugger");
  ImageBoard reference("debugger");
  for (uint32_t i = 0; i < 1000; ++i) debugged.board.add_breakpoint(0x30000000U + 4 * i);
  debugged.board.run_for(kLong);
  reference.board.run_for(kLong);
  EXPECT_EQ(debugged.board.debug_halt().reason, Reason::None);
  EXPECT_EQ(snapshot(debugged.board), snapshot(reference.board));
  EXPECT_GT(debugged.board.fast_engine_instructions(), 0U);
}

TEST(Breakpoints, ARunToOneGivesTheSameTimeAndStateInAnySlicing) {
  std::vector<std::vector<uint64_t>> at_hit;
  for (const Ticks slice : {kLong, 37 * kTicksPerMicrosecond, 3 * kCycle}) {
    for (const bool fast_engine : {true, false}) {
      ImageBoard b("debugger", fast_engine ? BoardOptions{} : counted_only());
      b.board.add_breakpoint(code_address(b, "count_tick"));
      for (int hit = 0; hit < 12; ++hit) {
        resume(b.board, kLong, slice);
        ASSERT_EQ(b.board.debug_halt().reason, Reason::Breakpoint);
      }
      at_hit.push_back(snapshot(b.board));
    }
  }
  for (const auto &s : at_hit) EXPECT_EQ(s, at_hit.front());
}

TEST(Breakpoints, RemovedOnesNoLongerStop) {
  ImageBoard b("debugger");
  b.board.add_breakpoint(code_address(b, "blend"));
  b.board.add_breakpoint(code_address(b, "count_tick"));
  b.board.remove_breakpoint(code_address(b, "blend"));
  for (int hit = 0; hit < 3; ++hit) {
    resume(b.board, kLong);
    ASSERT_EQ(b.board.debug_halt().reason, Reason::Breakpoint);
    EXPECT_EQ(pc(b.board), code_address(b, "count_tick"));
  }
  b.board.clear_debug_points();
  const Ticks before = b.board.now();
  resume(b.board, kLong);
  EXPECT_EQ(b.board.debug_halt().reason, Reason::None);
  EXPECT_EQ(b.board.now() - before, kLong);
}

TEST(Watchpoints, StopOnTheirKindOfAccessAndReportTheWatchedAddress) {
  const struct {
    const char *symbol;
    uint32_t offset, length;
    WatchKind kind;
    bool hits;
  } cases[] = {
      {"passes", 0, 4, WatchKind::Write, true},
      {"passes", 2, 1, WatchKind::Write, true},  // one byte of a word store
      {"passes", 0, 4, WatchKind::Read, false},  // only ever written
      {"source", 0, 4, WatchKind::Read, true},
      {"source", 0, 4, WatchKind::Write, false},  // only ever read
      {"sink", 0, 4, WatchKind::Access, true},
      {"source", 0, 4, WatchKind::Access, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.symbol) + "+" + std::to_string(c.offset));
    ImageBoard b("debugger");
    b.board.run_for(kTicksPerMillisecond);
    const uint32_t address = b.address(c.symbol) + c.offset;
    b.board.add_watchpoint(address, c.length, c.kind);
    const uint64_t fast_before = b.board.fast_engine_instructions();
    b.board.run_for(5 * kTicksPerMillisecond);
    EXPECT_EQ(b.board.fast_engine_instructions(), fast_before) << "the fast engine ran";
    if (c.hits) {
      ASSERT_EQ(b.board.debug_halt().reason, Reason::Watchpoint);
      EXPECT_EQ(b.board.debug_halt().address, address);
      EXPECT_EQ(b.board.debug_halt().watch, c.kind);
    } else {
      EXPECT_EQ(b.board.debug_halt().reason, Reason::None);
    }
  }
}

TEST(Watchpoints, StopRightAfterTheWritingInstructionAtEveryWrite) {
  ImageBoard debugged("debugger");
  ImageBoard reference("debugger", counted_only());
  debugged.board.run_for(3 * kTicksPerMillisecond);
  reference.board.run_for(3 * kTicksPerMillisecond);
  const uint32_t first = debugged.word("passes");
  debugged.board.add_watchpoint(debugged.address("passes"), 4, WatchKind::Write);
  for (uint32_t n = first + 1; n <= first + 20; ++n) {
    debugged.board.run_for(kLong);
    ASSERT_EQ(debugged.board.debug_halt().reason, Reason::Watchpoint);
    EXPECT_EQ(debugged.word("passes"), n);
    // One instruction earlier the reference has not written it yet.
    const uint64_t at = debugged.board.instructions();
    while (reference.board.instructions() < at - 1) reference.board.run_for(kCycle);
    ASSERT_EQ(reference.board.instructions(), at - 1);
    EXPECT_EQ(reference.word("passes"), n - 1);
    reference.board.run_for(kCycle);
    ASSERT_EQ(snapshot(debugged.board), snapshot(reference.board)) << "write " << n;
  }
  debugged.board.remove_watchpoint(debugged.address("passes"), 4, WatchKind::Write);
  debugged.board.run_for(kTicksPerMillisecond);
  EXPECT_EQ(debugged.board.debug_halt().reason, Reason::None);
}

TEST(Step, RunsOneInstructionEvenFromABreakpoint) {
  ImageBoard stepped("debugger");
  ImageBoard reference("debugger", counted_only());
  for (int i = 0; i < 300; ++i) {
    if (i % 50 == 0) stepped.board.add_breakpoint(pc(stepped.board));
    const uint64_t before = stepped.board.instructions();
    uint16_t halfword = 0;
    stepped.board.debug_read(pc(stepped.board), &halfword, 2);
    const bool it = (halfword & 0xFF00U) == 0xBF00U && (halfword & 0xFU) != 0;
    stepped.board.step();
    ASSERT_EQ(stepped.board.debug_halt().reason, Reason::Step);
    if (!it) {
      ASSERT_EQ(stepped.board.instructions(), before + 1) << "step " << i;
    }
    reference.board.run_for(kCycle);
    ASSERT_EQ(snapshot(stepped.board), snapshot(reference.board)) << "step " << i;
  }
}

TEST(Step, IntoAPendingExceptionHaltsBeforeTheHandlersFirstInstruction) {
  ImageBoard b("debugger");
  const uint32_t handler = code_address(b, "SysTick_Handler");
  bool entered = false;
  for (int i = 0; i < 5000 && !entered; ++i) {
    const uint64_t before = b.board.instructions();
    uint16_t halfword = 0;
    b.board.debug_read(pc(b.board), &halfword, 2);
    const bool it = (halfword & 0xFF00U) == 0xBF00U && (halfword & 0xFU) != 0;
    b.board.step();
    if (pc(b.board) == handler) {
      entered = true;
      // The entry is no instruction: the step ran at most the one during which SysTick
      // came due (an IT instruction with its block).
      EXPECT_LE(b.board.instructions(), before + (it ? 5 : 1));
      EXPECT_EQ(b.board.core_register(UC_ARM_REG_XPSR) & 0x1FFU, 15U);
    }
  }
  ASSERT_TRUE(entered);
  b.board.step();
  EXPECT_NE(pc(b.board), handler);
  EXPECT_EQ(b.board.core_register(UC_ARM_REG_XPSR) & 0x1FFU, 15U);
}

// A step is one instruction of the chip's halting step: the exception that its instruction
// pends (a store to the ICSR or the NVIC, SVC) is taken, and the core halts before the
// handler's first instruction; an exception return (BX LR, POP {pc}, LDR pc) halts at the
// instruction returned to, or tail-chains; an IT instruction runs with its block. On every
// engine.
TEST(Step, EntersTheExceptionItsInstructionPendsAndFollowsExceptionReturns) {
  BoardOptions unicorn;
  unicorn.fast_engine = BoardOptions::FastEngineKind::Unicorn;
  for (const BoardOptions &options : {BoardOptions{}, counted_only(), unicorn}) {
    SCOPED_TRACE(options.fast_engine == BoardOptions::FastEngineKind::Unicorn ? "Unicorn"
                 : options.counted_engine_only                                ? "interpreter"
                                                                              : "translator");
    ImageBoard b("stepping", options);
    const struct {
      const char *from;
      const char *to;
      uint32_t exception;  // IPSR after the step
      uint64_t instructions;
    } cases[] = {
        {"pend_store", "PendSV_Handler", 14, 1}, {"pendsv_return", "after_pend", 0, 1},
        {"svc_call", "SVC_Handler", 11, 1},      {"svc_return", "after_svc", 0, 1},
        {"irq_store", "TIM2_IRQHandler", 44, 1}, {"tim2_return", "after_irq", 0, 1},
        {"it_start", "after_it", 0, 3},
    };
    for (int pass = 0; pass < 2; ++pass) {  // the second time the code has been translated
      for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        const uint32_t from = code_address(b, c.from);
        b.board.add_breakpoint(from);
        resume(b.board, kLong);
        b.board.remove_breakpoint(from);
        ASSERT_EQ(pc(b.board), from) << b.board.stop_report().text;
        const uint64_t before = b.board.instructions();
        b.board.step();
        EXPECT_EQ(b.board.debug_halt().reason, Reason::Step);
        EXPECT_EQ(pc(b.board), code_address(b, c.to));
        EXPECT_EQ(b.board.core_register(UC_ARM_REG_XPSR) & 0x1FFU, c.exception);
        EXPECT_EQ(b.board.instructions(), before + c.instructions);
      }
    }
    EXPECT_EQ(b.word("pendsv_runs"), 2U);
    EXPECT_EQ(b.word("svc_runs"), 2U);
    EXPECT_EQ(b.word("tim2_runs"), 2U);

    // An exception return with another exception pending tail-chains into it: the step
    // halts at that handler's first instruction, and its return goes where the first would.
    const uint32_t at = code_address(b, "pendsv_return");
    b.board.add_breakpoint(at);
    resume(b.board, kLong);
    b.board.remove_breakpoint(at);
    ASSERT_EQ(pc(b.board), at);
    const uint32_t tim2 = 1U << 28;
    ASSERT_TRUE(b.board.debug_write(0xE000E200U, &tim2, 4));  // NVIC->ISPR[0]
    b.board.step();
    EXPECT_EQ(pc(b.board), code_address(b, "TIM2_IRQHandler"));
    EXPECT_EQ(b.board.core_register(UC_ARM_REG_XPSR) & 0x1FFU, 44U);
    b.board.add_breakpoint(code_address(b, "tim2_return"));
    resume(b.board, kLong);
    b.board.remove_breakpoint(code_address(b, "tim2_return"));
    b.board.step();
    EXPECT_EQ(pc(b.board), code_address(b, "after_pend"));
    EXPECT_EQ(b.board.core_register(UC_ARM_REG_XPSR) & 0x1FFU, 0U);
  }
}

// gdb inserts its breakpoints before every resume and removes them at every stop; stepping
// through translated code that way translates nothing, and the run after it nothing again.
TEST(Step, TranslatesNothingAroundTheBreakpointsAGdbInsertsAndRemoves) {
  ImageBoard b("debugger");
  b.board.run_for(20 * kTicksPerMillisecond);  // the loop and the SysTick handler translated
  const uint32_t elsewhere = code_address(b, "milestone");
  b.board.add_breakpoint(elsewhere);
  for (int arrival = 0; arrival < 40; ++arrival) resume(b.board, kLong);  // SysTicks among them
  b.board.remove_breakpoint(elsewhere);
  const uint64_t translated = b.board.translated_blocks();
  ASSERT_GT(translated, 0U);
  for (int i = 0; i < 200; ++i) {
    b.board.add_breakpoint(elsewhere);
    b.board.step();
    ASSERT_EQ(b.board.debug_halt().reason, Reason::Step) << i;
    b.board.remove_breakpoint(elsewhere);
  }
  EXPECT_EQ(b.board.translated_blocks(), translated);
  b.board.add_breakpoint(elsewhere);
  resume(b.board, kLong);
  EXPECT_EQ(b.board.debug_halt().reason, Reason::Breakpoint);
  EXPECT_EQ(b.board.translated_blocks(), translated);
}

// A BKPT instruction halts the core on it while a debugger is attached (halting debug
// enabled); without one it is a debug event that escalates to HardFault.
TEST(Bkpt, HaltsWithADebuggerAndFaultsWithout) {
  for (const bool attached : {true, false}) {
    SCOPED_TRACE(attached ? "debugger attached" : "no debugger");
    ImageBoard b("debugger");
    const uint32_t at = code_address(b, "milestone");
    const uint16_t bkpt = 0xBE00;
    ASSERT_TRUE(b.board.debug_write(at, &bkpt, 2));
    b.board.set_debugger_attached(attached);
    resume(b.board, kLong);
    if (attached) {
      EXPECT_FALSE(b.board.stopped()) << b.board.stop_report().text;
      EXPECT_EQ(b.board.debug_halt().reason, Reason::Breakpoint);
      EXPECT_EQ(b.board.debug_halt().address, at);
      EXPECT_EQ(pc(b.board), at);
      EXPECT_EQ(b.board.exception_entries(3), 0U);
    } else {
      EXPECT_EQ(b.board.debug_halt().reason, Reason::None);
      EXPECT_EQ(b.board.exception_entries(3), 1U);
      uint32_t hfsr = 0;
      b.board.debug_read(0xE000ED2CU, &hfsr, 4);
      EXPECT_NE(hfsr & (1U << 31), 0U) << "DEBUGEVT";
    }
  }
}

// Every reset sets the core registers as the chip's reset does, whatever a debugger wrote to
// them before (unprivileged Thread mode on the process stack with every mask set included).
TEST(Reset, SetsEveryCoreRegisterWhateverTheDebuggerWrote) {
  for (const bool power_cycle : {true, false}) {
    SCOPED_TRACE(power_cycle ? "power cycle" : "system reset");
    ImageBoard b("debugger");
    b.board.run_for(kLong);
    uint32_t vectors[2] = {};
    b.board.debug_read(0, vectors, sizeof vectors);
    const struct {
      int reg;
      uint32_t written;
      uint32_t at_reset;
    } registers[] = {
        {UC_ARM_REG_PSP, 0x20001000U, 0},
        {UC_ARM_REG_MSP, 0x20000800U, vectors[0]},
        {UC_ARM_REG_PRIMASK, 1, 0},
        {UC_ARM_REG_FAULTMASK, 1, 0},
        {UC_ARM_REG_BASEPRI, 0x80, 0},
        {UC_ARM_REG_CONTROL, 3, 0},  // nPRIV, SPSEL
        {UC_ARM_REG_XPSR, 0xF8000000U, 0x01000000U},
        {UC_ARM_REG_LR, 0x12345678U, 0xFFFFFFFFU},
        {UC_ARM_REG_R4, 0x12345678U, 0},
        {UC_ARM_REG_PC, code_address(b, "milestone"), vectors[1] & ~1U},
    };
    for (const auto &r : registers) b.board.set_core_register(r.reg, r.written);
    for (const auto &r : registers) {  // read back as written, unprivileged as the core is
      if (r.reg != UC_ARM_REG_XPSR) {
        EXPECT_EQ(b.board.core_register(r.reg), r.written) << r.reg;
      }
    }
    if (power_cycle) {
      b.board.power_on();
    } else {
      b.board.system_reset();
    }
    for (const auto &r : registers) {
      EXPECT_EQ(b.board.core_register(r.reg), r.at_reset) << "register " << r.reg;
    }
    EXPECT_EQ(b.board.core_register(UC_ARM_REG_SP), vectors[0]);
    b.board.run_for(kLong);
    EXPECT_FALSE(b.board.stopped()) << b.board.stop_report().text;
    EXPECT_GT(b.word("ticks"), 10U) << "SysTick runs";
  }
}

// What a debugger reads besides memory and peripheral windows: the peripherals' bit-band
// alias (each word one bit of the register it aliases, writable), and the debug components
// that gdb and IDEs probe, at their reset values.
TEST(DebugPort, ReadsThePeripheralBitBandAliasAndTheDebugComponents) {
  ImageBoard b("debugger");
  const uint32_t odr = GPIOC_BASE + 0x0C;
  const uint32_t odr_value = 0xA5C3U;
  ASSERT_TRUE(b.board.debug_write(odr, &odr_value, 4));
  for (uint32_t bit = 0; bit < 32; ++bit) {
    uint32_t alias = 0xFFFFFFFFU;
    ASSERT_TRUE(b.board.debug_read(bitband_alias(odr, bit), &alias, 4)) << bit;
    EXPECT_EQ(alias, (odr_value >> bit) & 1U) << bit;
  }
  const uint32_t one = 1;
  ASSERT_TRUE(b.board.debug_write(bitband_alias(odr, 2), &one, 4));
  uint32_t after = 0;
  b.board.debug_read(odr, &after, 4);
  EXPECT_EQ(after, odr_value | 4U);

  const struct {
    uint32_t address;
    uint32_t value;
  } components[] = {
      {DBGMCU_BASE, 0x20030410U},  // DBGMCU_IDCODE: REV_ID 0x2003 (X), DEV_ID 0x410
      {DBGMCU_BASE + 4, 0},
      {DWT_BASE, 4U << 28},               // DWT_CTRL: four comparators
      {FPB_BASE, (2U << 8) | (6U << 4)},  // FP_CTRL: two literal, six code comparators
      {ROM_TABLE_BASE, 0xFFF0F003U},      // the SCS, present
      {ROM_TABLE_BASE + 0xFCC, 1},        // MEMTYPE
      {ROM_TABLE_BASE + 0xFF0, 0x0D},     // CID0
      {ROM_TABLE_BASE + 0xFFC, 0xB1},     // CID3
  };
  for (const auto &c : components) {
    uint32_t v = 0xDEADBEEFU;
    ASSERT_TRUE(b.board.debug_read(c.address, &v, 4)) << std::hex << c.address;
    EXPECT_EQ(v, c.value) << std::hex << c.address;
  }
  uint32_t idcode = 0;
  const uint32_t junk = 0;
  EXPECT_TRUE(b.board.debug_write(DBGMCU_BASE, &junk, 4));
  b.board.debug_read(DBGMCU_BASE, &idcode, 4);
  EXPECT_EQ(idcode, 0x20030410U) << "read only";
  uint32_t nothing = 0;
  EXPECT_FALSE(b.board.debug_read(0xE0043000U, &nothing, 4)) << "nothing there";
}

}  // namespace
}  // namespace vboard
