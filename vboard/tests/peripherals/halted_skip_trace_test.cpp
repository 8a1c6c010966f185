// Skipping repeated halted time under a register-access trace: the dma_register_copy image
// makes DMA1 copy TIM3.CNT into a buffer on every TIM3 update, a period that repeats. A trace
// of a window the period never reaches lets the skip go on; a trace of TIM3, which DMA reads
// in every period, refuses it, and its rows are those of a board that runs every event.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "board.h"
#include "board_difference.h"
#include "chip.h"
#include "elf_image.h"

namespace vboard {
namespace {

constexpr Ticks kMs = kTicksPerMillisecond;

struct Rows final : RegisterTraceSink {
  void on_access(const RegisterAccess &a) override {
    rows.push_back(std::to_string(a.time) + " " + std::to_string(a.dma_channel) + " " +
                   std::to_string(a.pc) + " " + *a.register_name + (a.write ? " w " : " r ") +
                   std::to_string(a.width) + " " + std::to_string(a.value));
  }
  std::vector<std::string> rows;
};

class CopyingBoard {
 public:
  explicit CopyingBoard(bool skip) : board_(options(skip)) {
    std::string error;
    auto elf = ElfImage::load(std::string(VBOARD_IMAGE_DIR) + "/dma_register_copy.elf", &error);
    if (!elf) throw std::runtime_error(error);
    fit_chip(board_);
    if (!board_.load(*elf, &error)) throw std::runtime_error(error);
    const auto symbol = elf->symbol("source");
    if (!symbol) throw std::runtime_error("no symbol source");
    const uint32_t tim3_cnt = 1;
    board_.debug_write(symbol->value, &tim3_cnt, 4);
  }
  Board &board() { return board_; }
  // A millisecond awake, `halted` halted, a millisecond awake.
  void run(Ticks halted) {
    board_.run_for(kMs);
    board_.halt_for(halted);
    board_.run_for(kMs);
  }

 private:
  static BoardOptions options(bool skip) {
    BoardOptions o;
    o.skip_repeated_halted_time = skip;
    return o;
  }
  Board board_;
};

TEST(HaltedSkipTrace, TheSkipGoesOnWhereNothingTracedRunsAndIsRefusedWhereItDoes) {
  {
    CopyingBoard skipping(true), stepping(false);
    Rows skipping_rows, stepping_rows;
    ASSERT_TRUE(skipping.board().set_register_trace(&skipping_rows, {"RCC"}));
    ASSERT_TRUE(stepping.board().set_register_trace(&stepping_rows, {"RCC"}));
    skipping.run(3600 * kTicksPerSecond);
    stepping.run(3600 * kTicksPerSecond);
    EXPECT_GT(skipping.board().skipped_halted_time(), 3000 * kTicksPerSecond);
    EXPECT_EQ(board_difference(skipping.board(), stepping.board()), "");
    EXPECT_EQ(skipping_rows.rows, stepping_rows.rows);
  }
  {
    CopyingBoard skipping(true), stepping(false);
    Rows skipping_rows, stepping_rows;
    ASSERT_TRUE(skipping.board().set_register_trace(&skipping_rows, {"TIM3"}));
    ASSERT_TRUE(stepping.board().set_register_trace(&stepping_rows, {"TIM3"}));
    skipping.run(20 * kTicksPerSecond);
    stepping.run(20 * kTicksPerSecond);
    EXPECT_EQ(skipping.board().skipped_halted_time(), 0U);
    EXPECT_EQ(board_difference(skipping.board(), stepping.board()), "");
    size_t by_dma = 0;
    for (const std::string &row : skipping_rows.rows) {
      by_dma += row.find(" 3 0 TIM3.CNT r ") != std::string::npos ? 1 : 0;  // channel 3's reads
    }
    EXPECT_GT(by_dma, 100U);
    EXPECT_EQ(skipping_rows.rows, stepping_rows.rows);
  }
  CopyingBoard board(true);
  std::string unknown;
  Rows rows;
  EXPECT_FALSE(board.board().set_register_trace(&rows, {"TIM3", "TIM9"}, &unknown));
  EXPECT_EQ(unknown, "TIM9");
}

}  // namespace
}  // namespace vboard
