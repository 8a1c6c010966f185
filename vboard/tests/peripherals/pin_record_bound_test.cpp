// An image that toggles PC13 in a tight loop, on the assembled chip: what the board keeps of
// its pins stays within a fixed amount of memory, with the record of the changes on or off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "board.h"
#include "chip.h"
#include "elf_image.h"
#include "gpio_port.h"

namespace vboard {
namespace {

class PinRecordBound : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    elf_ = ElfImage::load(std::string(VBOARD_IMAGE_DIR) + "/pin_toggle.elf", &error);
    ASSERT_TRUE(elf_) << error;
    chip_ = fit_chip(board_);
    ASSERT_TRUE(board_.load(*elf_, &error)) << error;
  }
  uint32_t rounds() {
    const auto symbol = elf_->symbol("rounds");
    uint32_t v = 0;
    EXPECT_TRUE(symbol && board_.debug_read(symbol->value, &v, 4));
    return v;
  }

  std::optional<ElfImage> elf_;
  Board board_;
  Chip chip_;
};

// Off (as for a run that reads no changes): nothing kept, whatever the pin does.
TEST_F(PinRecordBound, NothingIsKeptWhileRecordingIsOff) {
  board_.run_for(20 * kTicksPerMillisecond);
  ASSERT_FALSE(board_.stopped()) << board_.stop_report().text;
  ASSERT_GT(rounds(), 1000U);
  const PinTimeline &pins = chip_.port('C').pin_timeline();
  EXPECT_EQ(pins.log().size(), 0U);
  EXPECT_EQ(pins.log().held(), 0U);
  EXPECT_TRUE(chip_.port('C').configured(13));
  EXPECT_EQ(pins.current(13).mode, PinMode::OutputPushPull);
}

// On: every change is kept, in order, but no more than one chunk of them in memory.
TEST_F(PinRecordBound, AllChangesAreKeptWithAtMostAChunkInMemory) {
  GpioPort &port = chip_.port('C');
  port.record_pin_changes(true);
  const PinEdgeLog &log = port.pin_timeline().log();
  uint64_t most_held = 0;
  while (log.size() < 3 * log.chunk_changes() + 100) {
    board_.run_for(kTicksPerMillisecond);
    ASSERT_FALSE(board_.stopped()) << board_.stop_report().text;
    most_held = std::max<uint64_t>(most_held, log.held());
  }
  EXPECT_LE(most_held, log.chunk_changes());
  EXPECT_TRUE(log.failure().empty()) << log.failure();
  // Four edges a round (BSRR, BRR, two ODR writes) after the output's configuration; the
  // loop may stand between two stores of a round.
  const uint64_t edges = log.size();
  EXPECT_GE(edges, 1 + 4ULL * rounds());
  EXPECT_LE(edges, 1 + 4ULL * (rounds() + 1));

  // Read back from the file and the held chunk: PC13 alone, low and high in turn, in time
  // order.
  PinEdgeLog::Cursor cursor = log.cursor();
  PinChange c{};
  ASSERT_TRUE(cursor.next(&c));
  EXPECT_EQ(c.mode, PinMode::OutputPushPull);
  EXPECT_EQ(c.level, PinLevel::Low);
  uint64_t read = 1;
  Ticks last = c.at;
  PinLevel level = c.level;
  while (cursor.next(&c)) {
    ++read;
    ASSERT_EQ(c.pin, 13) << "change " << read;
    ASSERT_NE(c.level, level) << "change " << read;
    ASSERT_GT(c.at, last) << "change " << read;
    level = c.level;
    last = c.at;
  }
  EXPECT_EQ(read, edges);
  EXPECT_EQ(level, port.current(13).level);
}

}  // namespace
}  // namespace vboard
