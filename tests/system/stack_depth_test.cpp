// How deep the real image's main stack goes, as the board measures it (the paint laid at
// power-on, Board::stack_bytes): through bring-up, a simulated day with its midnight, and
// the interrupts at their worst nesting. SysTick, RTC and DMA1 channel 1 all run at
// priority 0 and cannot preempt each other, so the worst case is one handler entered on top
// of the deepest call of the loop; the test finds that call by stepping passes of the loop
// (an ordinary one and one that folds the counter at midnight) and makes all three
// interrupts pending right there. The depth must stay within the stack reserve that the
// linker script keeps (_Min_Stack_Size).
#include <gtest/gtest.h>
#include <unicorn/arm.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "calendar_walk.h"
#include "firmware_board.h"
#include "real_time_clock.h"
#include "stm32f103_registers.h"

namespace {

using vboard::kTicksPerMillisecond;
using vboard::kTicksPerSecond;
using vboard::Ticks;

constexpr uint32_t kExceptionFrame = 32;  // eight words stacked on exception entry

struct DeepestPoint {
  uint32_t sp = UINT32_MAX;
  uint32_t pc = 0;
};

class StackDepth : public FirmwareTest {
 protected:
  void SetUp() override {
    load();
    initial_sp_ = fw_->word(FLASH_BASE) & ~3U;
  }

  uint32_t reg(int r) { return board().core_register(r); }
  uint32_t depth_of(uint32_t sp) const { return initial_sp_ - sp; }

  // One pass of the loop instruction by instruction, from get_time to get_time: the lowest
  // stack pointer of thread mode (handlers that come in between are left out).
  DeepestPoint step_one_pass() {
    DeepestPoint deepest;
    EXPECT_TRUE(fw_->run_to("get_time", 2'000'000));
    const uint32_t get_time = fw_->address("get_time");
    const Ticks instruction = kTicksPerSecond / board().core_clock_hz();
    for (uint64_t n = 0; n < 1'000'000 && !board().stopped(); ++n) {
      board().run_for(instruction);
      if ((reg(UC_ARM_REG_IPSR) & 0x1FFU) != 0) continue;
      const uint32_t pc = reg(UC_ARM_REG_PC) & ~1U;
      if (pc == get_time) return deepest;
      if (reg(UC_ARM_REG_SP) < deepest.sp) deepest = {reg(UC_ARM_REG_SP), pc};
    }
    ADD_FAILURE() << "the pass did not come back to get_time";
    return deepest;
  }

  // Runs to `point` (its instruction at its stack depth), within a few passes.
  bool run_to_point(const DeepestPoint &point) {
    for (int tries = 0; tries < 100; ++tries) {
      if (!fw_->run_to_address(point.pc, 2'000'000)) return false;
      if (reg(UC_ARM_REG_SP) == point.sp && (reg(UC_ARM_REG_IPSR) & 0x1FFU) == 0) return true;
      board().run_for(kTicksPerSecond / board().core_clock_hz());
    }
    return false;
  }

  // Runs to `point` (in a pass that folds the counter, set past a day by the debugger at
  // get_time, when `folding`), halts until the next scan has raised both DMA flags, makes
  // SysTick and the RTC interrupt pending, and lets the handlers run.
  void nest_handlers_at(const DeepestPoint &point, bool folding) {
    if (folding) {
      ASSERT_TRUE(fw_->run_to("get_time", 2'000'000));
      fw_->set_rtc_counter(CalendarWalk::kSecondsPerDay + 5U);
    }
    ASSERT_TRUE(run_to_point(point));
    const uint64_t dma_before = board().exception_entries(16 + DMA1_Channel1_IRQn);
    const uint64_t systick_before = board().exception_entries(15);
    const uint64_t rtc_before = board().exception_entries(16 + RTC_IRQn);
    board().halt_for(60 * kTicksPerMillisecond);
    const uint32_t pend_systick = SCB_ICSR_PENDSTSET;
    const uint32_t pend_rtc = 1U << RTC_IRQn;
    ASSERT_TRUE(board().debug_write(SCB_BASE + offsetof(SCB_Type, ICSR), &pend_systick, 4));
    ASSERT_TRUE(board().debug_write(NVIC_BASE + offsetof(NVIC_Type, ISPR), &pend_rtc, 4));
    // They run one after another (equal priorities do not preempt): SysTick, the RTC, then
    // DMA for its half and its complete transfer, each entered straight after the one
    // before returns, before the loop runs another instruction.
    board().run_for(10 * kTicksPerMillisecond);
    EXPECT_GE(board().exception_entries(15), systick_before + 1);
    EXPECT_EQ(board().exception_entries(16 + RTC_IRQn), rtc_before + 1);
    EXPECT_GE(board().exception_entries(16 + DMA1_Channel1_IRQn), dma_before + 2);
  }

  uint32_t initial_sp_ = 0;
};

TEST_F(StackDepth, StaysWithinTheReserveWithAHandlerOnTheDeepestCall) {
  const auto reserve = fw_->elf().symbol("_Min_Stack_Size");
  ASSERT_TRUE(reserve) << "the image names its stack reserve";
  ASSERT_TRUE(fw_->run_through_bring_up(10 * kTicksPerSecond));
  const uint32_t after_bring_up = board().stack_bytes().value_or(0);
  EXPECT_GT(after_bring_up, 0U);

  // A simulated day from the preset: a reading every quarter of an hour, the core halted in
  // between while the scans go on, so that each wake-up serves their pending interrupts.
  CalendarWalk walk(*fw_);
  for (uint32_t n = 1; n <= 97; ++n) walk.wake_at((15 * 3600 + 30 + 900 * n) % 86400);
  ASSERT_EQ(fw_->value("month"), 8U) << "through midnight";
  const uint32_t after_day = board().stack_bytes().value_or(0);
  EXPECT_GE(after_day, after_bring_up);

  // The deepest call of an ordinary pass and of one whose calendar read folds the counter
  // past midnight (set by the debugger while the core stands at get_time).
  const DeepestPoint ordinary = step_one_pass();
  ASSERT_TRUE(fw_->run_to("get_time", 2'000'000));
  fw_->set_rtc_counter(CalendarWalk::kSecondsPerDay + 5U);
  const DeepestPoint folding = step_one_pass();
  ASSERT_LT(fw_->chip().rtc->counter_now(), 100U) << "the pass folded the counter";
  const DeepestPoint deepest = folding.sp < ordinary.sp ? folding : ordinary;
  EXPECT_GE(after_day, depth_of(deepest.sp)) << "the paint saw the loop's deepest call";

  // At each of the two, with the core halted until a scan has raised both of its DMA
  // flags, the debugger makes SysTick and the RTC interrupt pending as well: the three
  // handlers run one after another, each on the frame stacked at the deepest call.
  nest_handlers_at(ordinary, false);
  const uint32_t with_handler_on_math = board().stack_bytes().value_or(0);
  nest_handlers_at(folding, true);
  const auto depth = board().stack_bytes();
  ASSERT_TRUE(depth);
  EXPECT_GT(*depth, depth_of(deepest.sp) + kExceptionFrame) << "a handler's frame and calls on top";
  EXPECT_GT(with_handler_on_math, depth_of(ordinary.sp) + kExceptionFrame);
  EXPECT_LE(*depth, reserve->value) << "beyond the stack reserve of the linker script";
  EXPECT_FALSE(board().stopped()) << board().stop_report().text;
  std::cout << "stack: " << after_bring_up << " bytes after bring-up, " << after_day
            << " after a day; deepest calls of the loop " << depth_of(ordinary.sp)
            << " bytes (ordinary pass, " << fw_->elf().symbol_at(ordinary.pc).value_or("?") << "), "
            << depth_of(folding.sp) << " bytes (midnight fold, "
            << fw_->elf().symbol_at(folding.pc).value_or("?") << "); with the handlers on them "
            << with_handler_on_math << " and " << *depth << " bytes; reserve " << reserve->value
            << '\n';
  RecordProperty("stack_bytes", static_cast<int>(*depth));
}

}  // namespace
