// A test image on the assembled chip makes DMA1 write where nothing answers: the transfer
// error as the chip shows it to software.
#include <gtest/gtest.h>

#include <string>

#include "board.h"
#include "chip.h"
#include "elf_image.h"
#include "stm32f103_registers.h"

namespace vboard {
namespace {

TEST(DmaBusError, StopsTheChannelAndRaisesItsInterrupt) {
  std::string error;
  auto elf = ElfImage::load(std::string(VBOARD_IMAGE_DIR) + "/dma_bus_error.elf", &error);
  ASSERT_TRUE(elf) << error;
  Board board;
  fit_chip(board);
  ASSERT_TRUE(board.load(*elf, &error)) << error;
  board.run_for(kTicksPerMillisecond);
  ASSERT_FALSE(board.stopped()) << board.stop_report().text;
  const auto word = [&](const char *name) {
    const auto symbol = elf->symbol(name);
    EXPECT_TRUE(symbol) << name;
    uint32_t v = 0;
    EXPECT_TRUE(symbol && board.debug_read(symbol->value, &v, 4)) << name;
    return v;
  };
  ASSERT_EQ(word("done"), 1U);
  EXPECT_EQ(word("handler_runs"), 1U);
  EXPECT_EQ(word("isr_in_handler") & 0xFU, DMA_ISR_TEIF1 | DMA_ISR_GIF1);
  EXPECT_EQ(word("ccr_in_handler") & DMA_CCR_EN, 0U) << "the error disables the channel";
  EXPECT_EQ(word("cndtr_in_handler"), 4U) << "nothing was transferred";
  EXPECT_EQ(word("isr_after") & 0xFU, 0U) << "the handler cleared the flags";
  EXPECT_EQ(board.exception_entries(16 + DMA1_Channel1_IRQn), 1U);
}

}  // namespace
}  // namespace vboard
