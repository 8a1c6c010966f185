// DWT's cycle counter as the firmware and the debugger see it (images/cycle_counter.cpp): it
// counts the board's core cycles exactly while DEMCR.TRCENA and DWT_CTRL.CYCCNTENA are set,
// holds otherwise, takes what is written; the ITM's software lock; and what of the private
// peripheral bus holds nothing still faults.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "stm32f103_core_registers.h"

namespace vboard {
namespace {

class CycleCounter : public ::testing::TestWithParam<bool> {};

TEST_P(CycleCounter, TimesALoopAsTheBoardCountsIt) {
  BoardOptions options;
  options.counted_engine_only = GetParam();
  ImageBoard b("cycle_counter", options);
  b.board.run_for(kTicksPerMillisecond);
  ASSERT_EQ(b.word("done"), 1U) << b.board.stop_report().text;
  EXPECT_EQ(b.word("loop_cycles"), 202U);  // one cycle an instruction under the board's timing
  EXPECT_EQ(b.word("demcr"), CoreDebug_DEMCR_TRCENA);
  EXPECT_EQ(b.word("stopped_first"), b.word("stopped_second"));
  EXPECT_GE(b.word("stopped_first"), 202U);
  EXPECT_EQ(b.word("written"), 1000U);
  EXPECT_EQ(b.word("without_trcena_first"), 1000U);
  EXPECT_EQ(b.word("without_trcena_second"), 1000U);
  EXPECT_EQ(b.word("itm_lsr_locked"), ITM_LSR_PRESENT | ITM_LSR_ACCESS);
  EXPECT_EQ(b.word("itm_tcr_locked"), 0U);
  EXPECT_EQ(b.word("itm_tcr_unlocked"), ITM_TCR_ITMENA);
  EXPECT_EQ(b.word("itm_lsr_unlocked"), ITM_LSR_PRESENT);
}

INSTANTIATE_TEST_SUITE_P(Engines, CycleCounter, ::testing::Values(false, true),
                         [](const auto &info) {
                           return info.param ? "interpreter" : "translator";
                         });

// The debugger's view: with the counter running, it counts the board's cycles between two
// reads; a write sets it; DEMCR is the firmware's. A stretch of the PPB with no component
// still faults the firmware (a read of 0xE0003000).
TEST(CycleCounterDebugger, CountsTheBoardsCyclesAndIsWritable) {
  ImageBoard b("cycle_counter");
  b.board.run_for(kTicksPerMillisecond);
  const uint32_t on = CoreDebug_DEMCR_TRCENA;
  ASSERT_TRUE(b.board.debug_write(CoreDebug_BASE + 0x0C, &on, 4));
  const uint32_t zero = 0;
  ASSERT_TRUE(b.board.debug_write(DWT_BASE + 4, &zero, 4));
  const uint64_t before = b.board.cycles();
  b.board.run_for(kTicksPerMillisecond);
  uint32_t count = 0;
  ASSERT_TRUE(b.board.debug_read(DWT_BASE + 4, &count, 4));
  EXPECT_EQ(count, static_cast<uint32_t>(b.board.cycles() - before));
  EXPECT_GT(count, 0U);
  uint32_t demcr = 0;
  ASSERT_TRUE(b.board.debug_read(CoreDebug_BASE + 0x0C, &demcr, 4));
  EXPECT_EQ(demcr, CoreDebug_DEMCR_TRCENA);
  uint32_t nothing = 0;
  EXPECT_FALSE(b.board.debug_read(0xE0003000U, &nothing, 4));
}

}  // namespace
}  // namespace vboard
