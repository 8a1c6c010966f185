// The real image with and without the skip of repeated halted time: two boards, one
// skipping, one running every halted event, go through bring-up and then through random
// halted stretches and awake windows (with analog inputs that step inside the stretches and
// system resets between them), on the board's own engine and on Unicorn. After
// every stretch and every window the two must agree in time, instructions, every register
// and every SRAM byte, as after the long stretches that the skip jumps most of.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "board_difference.h"
#include "firmware_board.h"

namespace {

using vboard::kTicksPerMillisecond;
using vboard::kTicksPerSecond;
using vboard::Ticks;

using Engine = vboard::BoardOptions::FastEngineKind;

class HaltedSkipOnTheImage : public testing::TestWithParam<Engine> {};

TEST_P(HaltedSkipOnTheImage, GivesWhatEveryEventGives) {
  std::mt19937 rng(7);
  vboard::BoardOptions options;
  options.fast_engine = GetParam();
  options.analog_inputs = {{1, 2048}, {2, 1000}, {3, 10}, {4, 4000}};
  for (Ticks at = 12 * kTicksPerSecond; at < 400 * kTicksPerSecond;) {
    at += (1 + rng() % 40) * kTicksPerSecond;
    options.analog_series.push_back(
        {at, {{1 + static_cast<int>(rng() % 4), static_cast<uint16_t>(rng() % 4096)}}});
  }
  std::string error;
  options.skip_repeated_halted_time = true;
  auto skipping = FirmwareBoard::load(options, true, &error);
  ASSERT_TRUE(skipping) << error;
  options.skip_repeated_halted_time = false;
  auto stepping = FirmwareBoard::load(options, true, &error);
  ASSERT_TRUE(stepping) << error;
  for (FirmwareBoard *fw : {skipping.get(), stepping.get()}) {
    ASSERT_TRUE(fw->run_through_bring_up(10 * kTicksPerSecond));
  }
  ASSERT_EQ(board_difference(skipping->board(), stepping->board()), "") << "after bring-up";

  const auto both = [&](auto f) {
    f(skipping->board());
    f(stepping->board());
  };
  for (int i = 0; i < 20; ++i) {
    const Ticks halted = rng() % 3 == 0 ? (1 + rng() % 20) * kTicksPerSecond
                                        : (1 + rng() % 2000) * kTicksPerMillisecond;
    const Ticks awake = (1 + rng() % 50) * kTicksPerMillisecond / 10;
    both([&](vboard::Board &b) { b.halt_for(halted); });
    ASSERT_EQ(board_difference(skipping->board(), stepping->board()), "") << "halt " << i;
    both([&](vboard::Board &b) { b.run_for(awake); });
    ASSERT_EQ(board_difference(skipping->board(), stepping->board()), "") << "wake " << i;
    if (rng() % 8 == 0 || i == 10) {
      both([&](vboard::Board &b) {
        b.system_reset();
        b.run_for(4 * kTicksPerSecond);  // bring-up again
      });
    }
  }
  EXPECT_FALSE(skipping->board().stopped()) << skipping->board().stop_report().text;
  EXPECT_EQ(stepping->board().skipped_halted_time(), 0U);
  EXPECT_GT(skipping->board().skipped_halted_time(), 20 * kTicksPerSecond)
      << "the acquisition repeats itself between the input steps";
}

INSTANTIATE_TEST_SUITE_P(Engines, HaltedSkipOnTheImage,
                         testing::Values(Engine::Translator, Engine::Unicorn),
                         [](const testing::TestParamInfo<Engine> &info) {
                           return info.param == Engine::Unicorn ? "Unicorn" : "OwnEngine";
                         });

}  // namespace
