// Exception entry and return, priority order, fault escalation and the stops of a firmware
// that ends in a handler or locks up.
#include <unicorn/unicorn.h>

#include "board_fixture.h"
#include "exceptions.h"
#include "stm32f103_core_registers.h"

namespace vboard {
namespace {

constexpr Ticks kMs = kTicksPerMillisecond;

// A peripheral drives its line as a level: the interrupt stays pending while the line is
// high, and a handler that returns with the line still high is entered again.
TEST(InterruptLines, ALevelRependsUntilItFalls) {
  ExceptionState e;
  const int n = kFirstIrq + 11;
  e.set_level(n, true);
  EXPECT_TRUE(e.pending(n));
  e.set_pending(n, false);  // ICPR while the line is high
  EXPECT_TRUE(e.pending(n)) << "sampled again at once";
  e.set_active(n, true);  // taken: entry clears pending
  e.set_pending(n, false);
  EXPECT_FALSE(e.pending(n)) << "not pended again while active";
  e.set_active(n, false);  // returns with the line still high
  EXPECT_TRUE(e.pending(n));
  e.set_active(n, true);
  e.set_pending(n, false);
  e.set_level(n, false);  // the handler clears the flag
  e.set_active(n, false);
  EXPECT_FALSE(e.pending(n));
}

TEST(ExceptionEntry, StacksTheFrameAndReturnsToThreadMode) {
  ImageBoard b("exception_frame");
  b.board.run_for(5 * kMs);
  ASSERT_FALSE(b.board.stopped()) << b.board.stop_report().text;
  ASSERT_EQ(b.word("runs"), 2U);
  const uint32_t return_address = b.address("after_pend") & ~1U;
  for (uint32_t run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "stack 8-byte aligned" : "STKALIGN with the stack 4 bytes off");
    const uint32_t sp = b.word("thread_sp", run);
    const bool realigned = run == 1;
    ASSERT_EQ(sp % 8, realigned ? 4U : 0U);
    EXPECT_EQ(b.word("handler_sp", run), sp - 32 - (realigned ? 4 : 0));
    EXPECT_EQ(b.word("handler_lr", run), 0xFFFFFFF9U);  // Thread mode, main stack
    EXPECT_EQ(b.word("handler_ipsr", run), 14U);        // PendSV
    std::vector<uint32_t> frame;
    for (uint32_t i = 0; i < 6; ++i) frame.push_back(b.word("frame", run * 8 + i));
    EXPECT_EQ(frame, (std::vector<uint32_t>{0x10101010, 0x11111111, 0x12121212, 0x13131313,
                                            0x1C1C1C1C, 0x0E0E0E0F}));
    // PendSV is taken once the pending store has completed: right after it, after the DSB
    // that follows or after the ISB (all architecturally right), before anything else runs.
    const uint32_t stacked_pc = b.word("frame", run * 8 + 6);
    EXPECT_TRUE(stacked_pc == return_address - 4 || stacked_pc == return_address ||
                stacked_pc == return_address + 4)
        << stacked_pc;
    const uint32_t xpsr = b.word("frame", run * 8 + 7);
    EXPECT_EQ(xpsr & 0x1FFU, 0U) << "stacked IPSR of Thread mode";
    EXPECT_NE(xpsr & (1U << 24), 0U) << "Thumb bit";
    EXPECT_EQ((xpsr >> 9) & 1U, realigned ? 1U : 0U) << "stack realignment flag";
    std::vector<uint32_t> after;
    for (uint32_t i = 0; i < 6; ++i) after.push_back(b.word("after", run * 6 + i));
    EXPECT_EQ(after, (std::vector<uint32_t>{0x10101010, 0x11111111, 0x12121212, 0x13131313,
                                            0x1C1C1C1C, 0x0E0E0E0F}))
        << "the return restores what the handler clobbered";
  }
  EXPECT_EQ(b.board.core_register(UC_ARM_REG_IPSR), 0U);
  EXPECT_EQ(b.board.read_register("SCB.ICSR").value_or(1) & 0x1FFU, 0U);
}

TEST(ExceptionPriority, OrderByPriorityNumberAndGrouping) {
  ImageBoard b("priorities");
  b.board.run_for(5 * kMs);
  ASSERT_FALSE(b.board.stopped()) << b.board.stop_report().text;
  ASSERT_EQ(b.word("phase_done"), 2U);
  const uint32_t n = b.word("order_count");
  // Phase 0: priority first (TIM2 0, EXTI3 1), then the three of priority 2 by exception
  // number (EXTI1 < EXTI2 < EXTI4), then EXTI0 (3).
  // Phase 1: TIM3 (higher group) preempts TIM2's handler before its end marker 100; TIM4
  // (same group, better sub-priority) waits until TIM2 has returned.
  EXPECT_EQ(b.words("order", n), (std::vector<uint32_t>{28, 9, 7, 8, 10, 6, 28, 29, 100, 30}));
}

TEST(FaultStops, BusFaultEscalatesToHardFault) {
  ImageBoard b("bus_fault");
  b.board.run_for(2 * kMs);
  ASSERT_TRUE(b.board.stopped());
  const StopReport &r = b.board.stop_report();
  EXPECT_EQ(r.kind, StopKind::Fault);
  EXPECT_EQ(r.exception, 3);
  EXPECT_EQ(r.exception_name, "HardFault");
  const auto fn = b.image->symbol("read_nothing");
  ASSERT_TRUE(fn);
  EXPECT_GE(r.stacked_pc, fn->value & ~1U);
  EXPECT_LT(r.stacked_pc, (fn->value & ~1U) + fn->size) << r.text;
  EXPECT_NE(r.text.find("read_nothing"), std::string::npos) << r.text;
  const uint32_t cfsr = b.board.read_register("SCB.CFSR").value();
  EXPECT_EQ(cfsr & ((1U << 9) | (1U << 15)), (1U << 9) | (1U << 15)) << "PRECISERR, BFARVALID";
  EXPECT_EQ(b.board.read_register("SCB.BFAR"), 0x40000C00U);
  EXPECT_NE(b.board.read_register("SCB.HFSR").value() & (1U << 30), 0U) << "FORCED";
}

TEST(FaultStops, InterruptWithoutHandlerEndsInDefaultHandler) {
  ImageBoard b("missing_handler");
  b.board.run_for(2 * kMs);
  ASSERT_TRUE(b.board.stopped());
  const StopReport &r = b.board.stop_report();
  EXPECT_EQ(r.kind, StopKind::UnhandledInterrupt);
  EXPECT_EQ(r.exception, 16 + 28);
  EXPECT_EQ(r.exception_name, "TIM2");
  EXPECT_NE(r.text.find("Default_Handler"), std::string::npos) << r.text;
  EXPECT_EQ(b.word("reached"), 1U) << "taken right after the pend, before the next store";
  const auto main_fn = b.image->symbol("main");
  EXPECT_GE(r.stacked_pc, main_fn->value & ~1U);
  EXPECT_LT(r.stacked_pc, (main_fn->value & ~1U) + main_fn->size);
}

TEST(FaultStops, FaultInHardFaultLocksUp) {
  ImageBoard b("lockup");
  b.board.run_for(2 * kMs);
  ASSERT_TRUE(b.board.stopped());
  const StopReport &r = b.board.stop_report();
  EXPECT_EQ(r.kind, StopKind::Lockup) << r.text;
  EXPECT_EQ(r.exception, 3);
  EXPECT_EQ(b.word("in_hardfault"), 1U);
  const auto handler = b.image->symbol("HardFault_Handler");
  EXPECT_GE(r.stacked_pc, handler->value & ~1U);
  EXPECT_LT(r.stacked_pc, (handler->value & ~1U) + handler->size) << r.text;
  // A stopped board stays put.
  const uint64_t n = b.board.instructions();
  b.board.run_for(kMs);
  EXPECT_EQ(b.board.instructions(), n);
}

// The stacked PC of a fault is the address of the instruction that faulted (of a fetch, the
// address that could not be fetched), so that a handler can report it or step over it; an
// SVC stacks the instruction after it.
TEST(FaultFrames, StackThePcOfTheFaultingInstruction) {
  ImageBoard b("fault_frames");
  b.board.run_for(2 * kMs);
  ASSERT_EQ(b.word("done"), 1U);
  const auto at = [&](const char *label) { return b.address(label) & ~1U; };
  const StopReport &lockup = b.board.stop_report();
  EXPECT_EQ(lockup.kind, StopKind::Lockup);
  EXPECT_EQ(lockup.stacked_pc, at("fault_in_thread_mode"));
  EXPECT_EQ(lockup.text.rfind("lock-up in Thread mode: UsageFault while the core runs at "
                              "priority -1, at 0x",
                              0),
            0U)
      << lockup.text;
  const struct {
    uint32_t pc;
    uint32_t cfsr, hfsr;
    const char *what;
  } cases[] = {
      {at("fault_udf"), SCB_CFSR_UNDEFINSTR, SCB_HFSR_FORCED, "UDF"},
      {at("fault_udf_w"), SCB_CFSR_UNDEFINSTR, SCB_HFSR_FORCED, "UDF.W"},
      {at("fault_load"), SCB_CFSR_PRECISERR | SCB_CFSR_BFARVALID, SCB_HFSR_FORCED, "load"},
      {at("fault_store"), SCB_CFSR_PRECISERR | SCB_CFSR_BFARVALID, SCB_HFSR_FORCED, "store"},
      {0x30000000U, SCB_CFSR_IBUSERR, SCB_HFSR_FORCED, "fetch"},
      {0x40010800U, SCB_CFSR_IACCVIOL, SCB_HFSR_FORCED, "fetch from XN space"},
      {at("fault_arm_state"), SCB_CFSR_INVSTATE, SCB_HFSR_FORCED, "ARM state"},
      {at("fault_unaligned"), SCB_CFSR_UNALIGNED, SCB_HFSR_FORCED, "unaligned LDREX"},
      {at("fault_coprocessor"), SCB_CFSR_NOCP, SCB_HFSR_FORCED, "coprocessor"},
      {at("fault_bkpt"), 0, SCB_HFSR_DEBUGEVT, "BKPT"},
      {at("after_svc"), 0, 0, "SVC"},
  };
  ASSERT_EQ(b.word("faults"), std::size(cases));
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(b.word("stacked_pc", i), cases[i].pc);
    if (i + 1 == std::size(cases)) break;  // SVC: no fault status
    EXPECT_EQ(b.word("cfsr", i), cases[i].cfsr);
    EXPECT_EQ(b.word("hfsr", i), cases[i].hfsr);
  }
  // The fault out of Thumb state stacks an xPSR with the Thumb bit clear.
  EXPECT_EQ(b.word("stacked_xpsr", 6) & (1U << 24), 0U);
  EXPECT_EQ(b.word("stacked_xpsr", 7) & (1U << 24), 1U << 24);
}

}  // namespace
}  // namespace vboard
