// The debugger-style call, and what the resets keep.
#include <unicorn/unicorn.h>

#include "board_fixture.h"
#include "stm32f103_memory_map.h"

namespace vboard {
namespace {

constexpr Ticks kMs = kTicksPerMillisecond;

TEST(Call, RunsAFunctionToItsReturnAndRestoresTheCore) {
  ImageBoard b("calls");
  b.board.run_for(kMs);
  const uint32_t pc = b.board.core_register(UC_ARM_REG_PC);
  const uint32_t sp = b.board.core_register(UC_ARM_REG_SP);
  const auto n = b.board.call(b.address("weighted_sum"), {1, 10, 100, 1000}, 1000);
  ASSERT_TRUE(n) << b.board.stop_report().text;
  EXPECT_GT(*n, 3U);
  EXPECT_EQ(b.board.last_call_result(), 1U + 20U + 300U + 4000U);
  EXPECT_EQ(b.word("calls_made"), 1U);
  EXPECT_EQ(b.board.core_register(UC_ARM_REG_PC), pc);
  EXPECT_EQ(b.board.core_register(UC_ARM_REG_SP), sp);
  // The count grows with the work done, and is the same every time.
  const auto short_run = b.board.call(b.address("count_down"), {10}, 100000);
  const auto long_run = b.board.call(b.address("count_down"), {1010}, 100000);
  ASSERT_TRUE(short_run && long_run);
  EXPECT_EQ(b.board.last_call_result(), 7U);
  EXPECT_GT(*long_run, *short_run);
  EXPECT_EQ((*long_run - *short_run) % 1000U, 0U) << "the same instructions per pass";
  EXPECT_EQ(b.board.call(b.address("count_down"), {10}, 100000), short_run);
  // A function that never returns gives up after the budget, leaving the board running.
  EXPECT_FALSE(b.board.call(b.address("forever"), {}, 5000));
  EXPECT_FALSE(b.board.stopped());
  b.board.run_for(kMs);
  EXPECT_EQ(b.board.core_register(UC_ARM_REG_IPSR), 0U);
}

TEST(Resets, SystemResetKeepsRamPowerOnLosesIt) {
  ImageBoard b("resets");
  b.board.run_for(5 * kMs);
  // The image requested two system resets of its own through AIRCR.SYSRESETREQ.
  EXPECT_EQ(b.word("boots"), 3U);
  EXPECT_FALSE(b.board.stopped());

  b.board.system_reset();
  b.board.run_for(kMs);
  EXPECT_EQ(b.word("boots"), 4U) << "RAM kept";

  b.board.power_on();
  b.board.run_for(kMs);
  EXPECT_EQ(b.word("boots"), 3U) << "RAM cleared at power-on: counts from 0 again";

  // Garbage in RAM before a reset: the start-up code still clears .bss and copies .data.
  b.board.fill_ram_with_garbage(1234);
  EXPECT_NE(b.word("zeroed"), 0U);
  b.board.system_reset();
  b.board.run_for(5 * kMs);
  EXPECT_EQ(b.word("zeroed_at_main"), 0U);
  EXPECT_EQ(b.word("initialised_at_main"), 0x5A5A1234U);
}

TEST(Resets, BackupDomainSurvivesSystemResetOnly) {
  ImageBoard b("calls");
  ASSERT_TRUE(b.board.write_register("BKP.DR1", 0x32F2));
  ASSERT_TRUE(b.board.write_register("TIM3.ARR", 0x55));
  b.board.system_reset();
  EXPECT_EQ(b.board.read_register("BKP.DR1"), 0x32F2U);
  EXPECT_EQ(b.board.read_register("TIM3.ARR"), 0U);
  b.board.power_on();
  EXPECT_EQ(b.board.read_register("BKP.DR1"), 0U);
}

TEST(Resets, ResetStartsFromTheVectorTable) {
  ImageBoard b("calls");
  uint32_t vectors[2] = {};
  ASSERT_TRUE(b.board.debug_read(FLASH_BASE, vectors, sizeof vectors));
  EXPECT_EQ(b.board.core_register(UC_ARM_REG_SP), vectors[0] & ~3U);
  EXPECT_EQ(b.board.core_register(UC_ARM_REG_PC), vectors[1] & ~1U);
  EXPECT_EQ(b.board.core_register(UC_ARM_REG_IPSR), 0U);
  EXPECT_EQ(b.board.core_register(UC_ARM_REG_CONTROL), 0U);
}

}  // namespace
}  // namespace vboard
