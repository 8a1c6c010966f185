// The board's measure of the main stack's deepest use: the paint laid at power-on between the
// end of the image's static data and the initial stack pointer, and how far down it is gone.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "stack_watermark.h"

namespace vboard {
namespace {

constexpr uint32_t kInitialSp = SRAM_BASE + SRAM_SIZE;  // the test images' _estack

void write_word(Board &board, uint32_t address, uint32_t value) {
  ASSERT_TRUE(board.debug_write(address, &value, sizeof value));
}

TEST(StackDepth, ThePaintShowsTheDeepestUseSincePowerOn) {
  ImageBoard b("systick");
  EXPECT_EQ(b.board.stack_bytes(), 0U) << "nothing ran yet";
  uint32_t word = 0;
  ASSERT_TRUE(b.board.debug_read(b.address("_ebss"), &word, 4));
  EXPECT_EQ(word, StackWatermark::kPaint) << "painted from the end of .bss";
  ASSERT_TRUE(b.board.debug_read(kInitialSp - 4, &word, 4));
  EXPECT_EQ(word, StackWatermark::kPaint) << "up to the initial stack pointer";
  EXPECT_EQ(b.word("ticks"), 0U) << ".bss itself is not painted";

  // SysTick every 8000 cycles, a millisecond at 8 MHz: two milliseconds take at least one
  // exception, whose frame of eight words lands on the stack.
  b.board.run_for(2 * kTicksPerMillisecond);
  ASSERT_GE(b.word("ticks"), 1U);
  const auto after_run = b.board.stack_bytes();
  ASSERT_TRUE(after_run);
  EXPECT_GE(*after_run, 32U);
  EXPECT_LT(*after_run, 128U);

  // The lowest changed word decides, whoever wrote it; a shallower write changes nothing.
  write_word(b.board, kInitialSp - 200, 0);
  EXPECT_EQ(b.board.stack_bytes(), 200U);
  write_word(b.board, kInitialSp - 100, 0);
  EXPECT_EQ(b.board.stack_bytes(), 200U);

  b.board.system_reset();
  EXPECT_EQ(b.board.stack_bytes(), 200U) << "RAM, and the paint with it, survives a warm reset";
  b.board.power_on();
  EXPECT_EQ(b.board.stack_bytes(), 0U) << "painted afresh";
  b.board.fill_ram_with_garbage(7);
  EXPECT_FALSE(b.board.stack_bytes()) << "garbage is no paint";
  b.board.power_on();
  EXPECT_EQ(b.board.stack_bytes(), 0U);
}

// A variable placed after .bss (a no-init section) is static data too: the paint starts
// above it and leaves it as power-on leaves RAM.
TEST(StackDepth, VariablesAfterTheBssStayOutOfThePaint) {
  ImageBoard b("resets");
  ASSERT_GE(b.address("boots"), b.address("_ebss"));
  EXPECT_EQ(b.word("boots"), 0U);
  EXPECT_EQ(b.board.stack_bytes(), 0U);
  b.board.run_for(kTicksPerMillisecond);
  EXPECT_EQ(b.word("boots"), 3U) << "the image counts its boots as before";
}

}  // namespace
}  // namespace vboard
