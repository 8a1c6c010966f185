// Skipping repeated halted time when a bus master reads what nothing else watches: the
// dma_register_copy image makes DMA1 copy one register into a circular buffer on every TIM3
// update, from a counter with a clock of its own (out of step with the copies, or in step),
// the calendar, a pin, the DMA channel itself, SRAM or the converter. Two boards, one
// skipping and one running every event, go through quarter days halted with a millisecond
// awake between them (as `vboard run --every 6h --awake 1ms` does, a few milliseconds off so
// that the core wakes at other counts of TIM4) and must agree in every register and SRAM
// byte after each part.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "board.h"
#include "board_difference.h"
#include "chip.h"
#include "elf_image.h"

namespace vboard {
namespace {

constexpr Ticks kMs = kTicksPerMillisecond;
constexpr Ticks kHour = 3600 * kTicksPerSecond;

struct CopySource {
  uint32_t selector;  // the image's `source`
  const char *name;
  bool repeats;  // what the copy reads repeats with the chip's period: time is skipped
};

class CopyingBoard {
 public:
  CopyingBoard(const CopySource &source, bool skip) : board_(options(skip)) {
    std::string error;
    auto elf = ElfImage::load(std::string(VBOARD_IMAGE_DIR) + "/dma_register_copy.elf", &error);
    if (!elf) throw std::runtime_error(error);
    fit_chip(board_);
    if (!board_.load(*elf, &error)) throw std::runtime_error(error);
    const auto symbol = elf->symbol("source");
    if (!symbol) throw std::runtime_error("no symbol source");
    board_.debug_write(symbol->value, &source.selector, 4);
  }
  Board &board() { return board_; }

 private:
  static BoardOptions options(bool skip) {
    BoardOptions o;
    o.skip_repeated_halted_time = skip;
    o.analog_inputs = {{0, 1234}};
    return o;
  }
  Board board_;
};

TEST(HaltedSkipBusReads, WhatABusMasterReadsRepeatsOrNothingIsSkipped) {
  const CopySource sources[] = {
      {0, "TIM4.CNT, counting unobserved", false},
      {1, "TIM3.CNT, the requesting timer", true},
      {2, "RTC.CNTL", false},
      {3, "GPIOA.IDR", false},
      {4, "DMA1.CNDTR3, the copying channel", true},
      {5, "SRAM the core writes", true},
      {6, "ADC1.DR", true},
      {7, "TIM4.CNT, counting unobserved in step with TIM3", true},
  };
  for (const CopySource &source : sources) {
    SCOPED_TRACE(source.name);
    CopyingBoard skipping(source, true);
    CopyingBoard stepping(source, false);
    const auto both = [&](auto f) {
      f(skipping.board());
      f(stepping.board());
    };
    both([](Board &b) { b.run_for(1 * kMs); });
    for (int part = 0; part < 4; ++part) {
      both([part](Board &b) { b.halt_for(6 * kHour + (7 + 13 * part) * kMs); });
      ASSERT_EQ(board_difference(skipping.board(), stepping.board()), "") << "halt " << part;
      both([](Board &b) { b.run_for(1 * kMs); });
      ASSERT_EQ(board_difference(skipping.board(), stepping.board()), "") << "wake " << part;
    }
    EXPECT_FALSE(skipping.board().stopped()) << skipping.board().stop_report().text;
    if (source.repeats) {
      EXPECT_GT(skipping.board().skipped_halted_time(), 20 * kHour);
    }
  }
}

}  // namespace
}  // namespace vboard
