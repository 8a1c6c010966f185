// The shipped image on a bare virtual board, every peripheral window plain storage: reset
// entry, the memory image that the start-up code prepares (also from RAM full of garbage),
// SystemInit's register writes, and a bring-up whose every wait for the hardware fails and is
// ignored, after which the tracking loop runs on the calendar it has.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <unicorn/arm.h>

#include "firmware_board.h"
#include "stm32f103_registers.h"
#include "tracking.h"

namespace {

using vboard::kTicksPerMillisecond;
using vboard::kTicksPerSecond;

// Without models no oscillator, RTC write or synchronisation ever reports ready: the
// external crystal's wait (about 0.9 s at the slow tick) and three RTC waits of 9 s each.
constexpr vboard::Ticks kBareBringUp = 30 * kTicksPerSecond;

class BareBoard : public FirmwareTest {
 protected:
  void SetUp() override { load({}, false); }

  bool all_zero(const char *name) {
    const auto symbol = fw_->elf().symbol(name);
    EXPECT_TRUE(symbol) << name;
    std::string bytes(symbol ? symbol->size : 0U, '\x55');
    EXPECT_TRUE(board().debug_read(symbol->value, bytes.data(), bytes.size())) << name;
    return bytes.find_first_not_of('\0') == std::string::npos;
  }
};

TEST_F(BareBoard, ResetEntersResetHandlerWithTheStackBelowTheLastRamWord) {
  // Word 0 holds 0x20004FFF; the core clears bits 1:0 when it loads the stack pointer.
  EXPECT_EQ(board().core_register(UC_ARM_REG_SP), 0x20004FFCU);
  EXPECT_EQ(board().core_register(UC_ARM_REG_PC) & ~1U, fw_->address("Reset_Handler"));
}

TEST_F(BareBoard, StartUpPreparesRamEvenFromGarbage) {
  board().fill_ram_with_garbage(0xC0FFEE);
  board().system_reset();
  ASSERT_TRUE(fw_->run_to("main")) << board().stop_report().text;

  // .data comes from its flash image.
  EXPECT_EQ(fw_->value("W"), 0x3F7126E9U);
  EXPECT_EQ(fw_->value("SystemCoreClock"), 72000000U);
  EXPECT_EQ(fw_->value("uwTickPrio"), 16U);
  EXPECT_EQ(fw_->value("uwTickFreq"), 1U);

  // .bss is cleared: the handles, the sample buffer and the calendar globals.
  for (const char *name : {"hadc1", "hdma_adc1", "hrtc", "htim3", "adc_val", "hour", "minutes",
                           "seconds", "day", "month", "day_flag", "day_of_year", "uwTick"}) {
    EXPECT_TRUE(all_zero(name)) << name;
  }
}

TEST_F(BareBoard, SystemInitPutsTheClockControllerBackAndPointsAtTheTable) {
  ASSERT_TRUE(fw_->run_to("main"));
  EXPECT_EQ(board().read_register("SCB.VTOR"), FLASH_BASE);
  // The window holds what the firmware wrote.
  EXPECT_EQ(fw_->word(RCC_BASE + offsetof(RCC_TypeDef, CR)) & RCC_CR_HSION, RCC_CR_HSION);
  EXPECT_EQ(fw_->word(RCC_BASE + offsetof(RCC_TypeDef, CR)) &
                (RCC_CR_HSEON | RCC_CR_CSSON | RCC_CR_PLLON | RCC_CR_HSEBYP),
            0U);
  EXPECT_EQ(fw_->word(RCC_BASE + offsetof(RCC_TypeDef, CFGR)) & 0x077FFFFFU, 0U);
  EXPECT_EQ(fw_->word(RCC_BASE + offsetof(RCC_TypeDef, CIR)), 0x009F0000U);
}

// Every wait of the bring-up times out and Error_Handler returns, so the loop still starts:
// on the clock it has (8 MHz, though SystemCoreClock says 72 MHz, and the tick every 9 ms)
// and on the calendar it has (the RTC counter, plain storage, never written: 00:00:00 on the
// preset date 31 July).
TEST_F(BareBoard, FailedBringUpIsIgnoredAndTheLoopRuns) {
  ASSERT_TRUE(fw_->run_through_bring_up(kBareBringUp)) << board().stop_report().text;
  board().run_for(20 * kTicksPerMillisecond);
  ASSERT_FALSE(board().stopped()) << board().stop_report().text;
  EXPECT_EQ(board().core_clock_hz(), 8000000U);
  EXPECT_EQ(fw_->value("SystemCoreClock"), 72000000U);
  EXPECT_EQ(fw_->value("hour"), 0U);
  EXPECT_EQ(fw_->value("day"), 31U);
  EXPECT_EQ(fw_->value("month"), 7U);
  EXPECT_EQ(fw_->value("day_of_year"), 213U);  // 182 + 31, before noon

  // The target's math library may differ from the host's in the last bits only.
  const tracking::SolarPosition expected = tracking::solar_position(0, 0, 213, 0.942f);
  const auto as_float = [this](const char *name) {
    const auto bits = static_cast<uint32_t>(fw_->value(name));
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  };
  EXPECT_EQ(as_float("ST"), expected.ST);
  EXPECT_NEAR(as_float("D"), expected.D, 1e-5);
  EXPECT_NEAR(as_float("Height"), expected.Height, 1e-5);
  EXPECT_NEAR(as_float("H"), expected.H, 1e-3);
  // At hour 0 the arccosine argument lies within rounding of -1, where the arccosine is
  // steepest: a last-bit difference of the libraries moves A by a few hundredths of a degree.
  EXPECT_NEAR(as_float("A"), expected.A, 0.05);
  // No scan ever runs on storage: the samples and both shaft angles stay zero.
  EXPECT_EQ(fw_->value("motor_rad_1"), 0U);
  EXPECT_EQ(fw_->value("motor_rad_2"), 0U);
}

TEST_F(BareBoard, ShaftAnglesFollowTheSampleBuffer) {
  ASSERT_TRUE(fw_->run_through_bring_up(kBareBringUp)) << board().stop_report().text;
  const uint32_t samples[4] = {4095, 2048, 7, 9};
  ASSERT_TRUE(board().debug_write(fw_->address("adc_val"), samples, sizeof samples));
  board().run_for(5 * kTicksPerMillisecond);
  EXPECT_EQ(fw_->value("motor_rad_1"), 300U);
  EXPECT_EQ(fw_->value("motor_rad_2"), 150U);
}

TEST_F(BareBoard, RunsTheSameWithAndWithoutTheFastEngine) {
  vboard::BoardOptions counted_only;
  counted_only.counted_engine_only = true;
  std::string error;
  const auto counted = FirmwareBoard::load(counted_only, false, &error);
  ASSERT_TRUE(counted) << error;
  const auto state = [](vboard::Board &b) {
    std::vector<uint32_t> s = {static_cast<uint32_t>(b.now()),
                               static_cast<uint32_t>(b.instructions()),
                               b.core_register(UC_ARM_REG_PC), b.core_register(UC_ARM_REG_SP)};
    std::vector<uint32_t> ram(SRAM_SIZE / 4);
    b.debug_read(SRAM_BASE, ram.data(), SRAM_SIZE);
    s.insert(s.end(), ram.begin(), ram.end());
    return s;
  };
  // Through the bring-up in steps (its waits poll registers, on the counted engine either
  // way), then through tracking passes with the samples changing.
  for (int step = 0; step < 20; ++step) {
    for (vboard::Board *b : {&board(), &counted->board()}) {
      b->run_for(static_cast<vboard::Ticks>(step + 1) * 100 * kTicksPerMillisecond + 17);
    }
    ASSERT_EQ(state(board()), state(counted->board())) << "bring-up step " << step;
  }
  ASSERT_TRUE(fw_->run_through_bring_up(kBareBringUp));
  ASSERT_TRUE(counted->run_through_bring_up(kBareBringUp));
  const uint64_t fast_before = board().fast_engine_instructions();
  const uint64_t all_before = board().instructions();
  for (int step = 0; step < 12; ++step) {
    const uint32_t samples[4] = {static_cast<uint32_t>(step * 300), 4095U - step, 0, 0};
    for (vboard::Board *b : {&board(), &counted->board()}) {
      b->debug_write(fw_->address("adc_val"), samples, sizeof samples);
      b->run_for(static_cast<vboard::Ticks>(step + 1) * 3 * kTicksPerMillisecond + 17);
    }
    ASSERT_EQ(state(board()), state(counted->board())) << "tracking step " << step;
  }
  EXPECT_GT(board().fast_engine_instructions() - fast_before,
            (board().instructions() - all_before) / 2);
}

}  // namespace
