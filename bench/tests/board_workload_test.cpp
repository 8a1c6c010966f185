// The engine workload on the board: the short image runs from reset to its final loop on
// both engines with the same instruction count and checksum (and on Unicorn alone with that
// checksum), and an image of the other map
// (no final loop to stop at) is an error rather than a figure.
#include <gtest/gtest.h>

#include "board_workload.h"
#include "unicorn_workload.h"
#include "workload.h"

namespace {

std::optional<vboard::ElfImage> short_image() {
  std::string error;
  auto image =
      vboard::ElfImage::load(WORKLOAD_IMAGE_DIR "/engine_workload_stm32f103_short.elf", &error);
  EXPECT_TRUE(image) << error;
  return image;
}

TEST(BoardWorkload, BothEnginesRunTheSameWorkToTheFinalLoop) {
  const auto image = short_image();
  ASSERT_TRUE(image);
  vboard::BoardOptions counted;
  counted.counted_engine_only = true;
  std::string error;
  const auto fast = bench::run_workload_on_board(*image, {}, &error);
  ASSERT_TRUE(fast) << error;
  const auto slow = bench::run_workload_on_board(*image, counted, &error);
  ASSERT_TRUE(slow) << error;
  EXPECT_GT(fast->instructions, 10'000U);
  EXPECT_EQ(fast->instructions, slow->instructions);
  EXPECT_EQ(fast->checksum, slow->checksum);
  EXPECT_NE(fast->checksum, kWorkloadFaulted);
  EXPECT_NE(fast->checksum, 0U);

  const auto bare = bench::run_workload_on_unicorn(*image, &error);
  ASSERT_TRUE(bare) << error;
  EXPECT_EQ(bare->checksum, fast->checksum);
}

TEST(BoardWorkload, AnImageWithoutTheFinalLoopIsAnError) {
  std::string error;
  const auto other =
      vboard::ElfImage::load(WORKLOAD_IMAGE_DIR "/engine_workload_lm3s6965_empty.elf", &error);
  ASSERT_TRUE(other) << error;
  EXPECT_FALSE(bench::run_workload_on_board(*other, {}, &error));
  EXPECT_NE(error.find("workload_halt"), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(bench::run_workload_on_unicorn(*other, &error));
  EXPECT_NE(error.find("workload_halt"), std::string::npos) << error;
}

}  // namespace
