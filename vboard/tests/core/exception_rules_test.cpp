// The core's rules around exception entry and return, on every engine: the exclusive monitor
// and FAULTMASK across them, unprivileged access to the System Control Space, a branch to
// itself in a handler that an interrupt can still preempt, and faults while stacking and
// unstacking.
#include <unicorn/unicorn.h>

#include "board_fixture.h"
#include "stm32f103_core_registers.h"

namespace vboard {
namespace {

constexpr Ticks kMs = kTicksPerMillisecond;

struct Engine {
  const char *name;
  BoardOptions options;
};

std::vector<Engine> engines() {
  std::vector<Engine> out;
#ifdef VBOARD_HAS_TRANSLATOR
  out.push_back({"own engine", BoardOptions{}});
  BoardOptions interpreter;
  interpreter.counted_engine_only = true;
  out.push_back({"interpreter", interpreter});
#endif
  BoardOptions unicorn;
  unicorn.fast_engine = BoardOptions::FastEngineKind::Unicorn;
  out.push_back({"Unicorn", unicorn});
  return out;
}

TEST(ExceptionRules, EntryAndReturnClearTheExclusiveMonitor) {
  for (const Engine &engine : engines()) {
    SCOPED_TRACE(engine.name);
    ImageBoard b("exclusive_monitor", engine.options);
    b.board.run_for(100 * kMs);
    ASSERT_EQ(b.word("done"), 1U) << b.board.stop_report().text;
    EXPECT_EQ(b.word("strex_after_entry"), 1U) << "STREX after an exception entry fails";
    EXPECT_EQ(b.word("strex_after_return"), 1U) << "STREX after an exception return fails";
    const uint32_t ticks = b.word("ticks");
    EXPECT_GT(ticks, 1000U);
    EXPECT_EQ(b.word("counter"), 20000U + ticks) << "no increment lost";
  }
}

TEST(ExceptionRules, ReturnClearsFaultmaskExceptFromNmi) {
  for (const Engine &engine : engines()) {
    SCOPED_TRACE(engine.name);
    ImageBoard b("faultmask_return", engine.options);
    b.board.run_for(2 * kMs);
    ASSERT_EQ(b.word("done"), 1U) << b.board.stop_report().text;
    EXPECT_EQ(b.word("faultmask_after_pendsv"), 0U);
    EXPECT_EQ(b.word("hardfaults"), 1U) << "the fault after the return is taken";
    EXPECT_EQ(b.word("nmis"), 1U);
    EXPECT_EQ(b.word("faultmask_after_nmi"), 1U);
    EXPECT_FALSE(b.board.stopped()) << b.board.stop_report().text;
  }
}

TEST(ExceptionRules, UnprivilegedAccessToTheSystemControlSpaceIsABusFault) {
  for (const Engine &engine : engines()) {
    SCOPED_TRACE(engine.name);
    ImageBoard b("privileged_space", engine.options);
    b.board.run_for(2 * kMs);
    ASSERT_EQ(b.word("done"), 1U) << b.board.stop_report().text;
    ASSERT_EQ(b.word("faults"), 3U);
    constexpr uint32_t kPrecise = SCB_CFSR_PRECISERR | SCB_CFSR_BFARVALID;
    EXPECT_EQ(b.words("cfsr", 3), (std::vector<uint32_t>{kPrecise, kPrecise, kPrecise}));
    EXPECT_EQ(b.words("bfar", 3), (std::vector<uint32_t>{0xE000E100U, 0xE000ED00U, 0xE000EF00U}));
    EXPECT_EQ(b.word("svc_iser0"), 0U) << "the faulting write enabled nothing";
    EXPECT_EQ(b.word("svc_primask"), 0U) << "CPSID i is ignored unprivileged";
    EXPECT_EQ(b.word("svc_basepri"), 0U) << "MSR BASEPRI is ignored unprivileged";
    EXPECT_EQ(b.word("stir_taken"), 1U) << "STIR with USERSETMPEND";
  }
}

// Unicorn cannot tell these accesses apart: its SCS is the board's MMIO window, mapped while
// the core is privileged, so there LDRT and STRT reach it as LDR and STR do.
TEST(ExceptionRules, UnprivilegedLoadsAndStoresFaultOnTheSystemControlSpaceWhenPrivileged) {
  for (const Engine &engine : engines()) {
    if (engine.options.fast_engine == BoardOptions::FastEngineKind::Unicorn) continue;
    SCOPED_TRACE(engine.name);
    ImageBoard b("unprivileged_loads", engine.options);
    b.board.run_for(2 * kMs);
    ASSERT_EQ(b.word("done"), 1U) << b.board.stop_report().text;
    ASSERT_EQ(b.word("faults"), 3U);
    constexpr uint32_t kPrecise = SCB_CFSR_PRECISERR | SCB_CFSR_BFARVALID;
    EXPECT_EQ(b.words("cfsr", 3), (std::vector<uint32_t>{kPrecise, kPrecise, kPrecise}));
    EXPECT_EQ(b.words("bfar", 3), (std::vector<uint32_t>{0xE000ED00U, 0xE000E100U, 0xE000ED00U}));
    EXPECT_NE(b.word("cpuid"), 0U) << "LDR.W of privileged code reads CPUID";
    EXPECT_EQ(b.word("iser0"), 0U) << "the faulting STRT enabled nothing";
    EXPECT_EQ(b.word("sram_copy"), 0x12345678U);
    EXPECT_EQ(b.word("sram_half"), 0x1234U);
  }
}

TEST(ExceptionRules, AHandlerSpinThatAnInterruptCanPreemptRunsOn) {
  for (const Engine &engine : engines()) {
    SCOPED_TRACE(engine.name);
    ImageBoard b("handler_spin", engine.options);
    b.board.run_for(50 * kMs);
    EXPECT_FALSE(b.board.stopped()) << b.board.stop_report().text;
    EXPECT_EQ(b.word("boots"), 2U) << "SysTick preempted the spin and reset the chip";
    EXPECT_NEAR(static_cast<double>(b.board.now()), 50.0 * kMs, 1.0 * kMs);
  }
}

TEST(ExceptionRules, FaultsOnStackingAndUnstackingTakeTheirHandlers) {
  constexpr uint32_t kStk = SCB_CFSR_STKERR;
  constexpr uint32_t kUnstk = SCB_CFSR_UNSTKERR;
  constexpr uint32_t kUndef = SCB_CFSR_UNDEFINSTR;
  constexpr uint32_t kPrecise = SCB_CFSR_PRECISERR | SCB_CFSR_BFARVALID;
  constexpr uint32_t kForced = SCB_HFSR_FORCED;
  struct Entry {
    uint32_t ipsr, cfsr, hfsr;
  };
  const Entry expected[] = {
      {5, kPrecise | kStk, 0},      // BusFault entry: its handler runs
      {6, kUndef | kStk, 0},        // UsageFault entry, derived BusFault of the same priority
      {5, 0, 0},                    // ... which is taken after it
      {5, kUndef | kStk, 0},        // derived BusFault above UsageFault: taken first
      {6, 0, 0},                    // ... then the UsageFault
      {3, kUndef | kStk, kForced},  // BusFault disabled: escalated to HardFault, first
      {6, 0, 0},                    // ... then the UsageFault
      {3, kUndef | kStk, kForced},  // HardFault entry
      {5, kUnstk, 0},               // unstacking, BusFault enabled
      {3, kUnstk, kForced},         // unstacking, BusFault disabled
  };
  for (const Engine &engine : engines()) {
    SCOPED_TRACE(engine.name);
    ImageBoard b("stacking_faults", engine.options);
    b.board.run_for(2 * kMs);
    ASSERT_EQ(b.word("done"), 1U) << b.board.stop_report().text;
    // Last, NMI entered from the HardFault handler cannot stack: nothing can take the
    // derived fault at priority -1.
    EXPECT_EQ(b.board.stop_report().kind, StopKind::Lockup);
    EXPECT_EQ(b.board.stop_report().text.rfind("lock-up in HardFault (exception 3): stacking "
                                               "for NMI at 0x1ffffff0 failed",
                                               0),
              0U)
        << b.board.stop_report().text;
    ASSERT_EQ(b.word("entries"), std::size(expected));
    for (uint32_t i = 0; i < std::size(expected); ++i) {
      SCOPED_TRACE("log entry " + std::to_string(i));
      EXPECT_EQ(b.word("log", 4 * i), expected[i].ipsr);
      EXPECT_EQ(b.word("log", 4 * i + 1), expected[i].cfsr);
      EXPECT_EQ(b.word("log", 4 * i + 2), expected[i].hfsr);
    }
    // A derived fault on unstacking is taken with the EXC_RETURN of the failed return.
    EXPECT_EQ(b.word("log", 4 * 8 + 3), 0xFFFFFFF9U);
    EXPECT_EQ(b.word("log", 4 * 9 + 3), 0xFFFFFFF9U);
  }
}

}  // namespace
}  // namespace vboard
