// The shipped image on the virtual board: reset entry, the memory image that the start-up
// code prepares (also from RAM full of garbage), SystemInit's register writes, and the
// tracking loop running on the calendar values it has.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <unicorn/arm.h>

#include "board.h"
#include "elf_image.h"
#include "tracking.h"

namespace {

using vboard::Board;
using vboard::ElfImage;
using vboard::kTicksPerSecond;

constexpr vboard::Ticks kMillisecond = kTicksPerSecond / 1000;

class FirmwareOnBoard : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    elf_ = ElfImage::load(FIRMWARE_ELF, &error);
    ASSERT_TRUE(elf_) << error;
    board_ = std::make_unique<Board>();
    ASSERT_TRUE(board_->load(*elf_, &error)) << error;
  }

  uint32_t address(const char *name) {
    const auto symbol = elf_->symbol(name);
    EXPECT_TRUE(symbol) << "no symbol " << name;
    return symbol ? symbol->value : 0;
  }
  uint32_t size_of(const char *name) {
    const auto symbol = elf_->symbol(name);
    return symbol ? symbol->size : 0;
  }
  uint32_t word_at(uint32_t addr) {
    uint32_t value = 0;
    EXPECT_TRUE(board_->debug_read(addr, &value, sizeof value));
    return value;
  }
  template <typename T>
  T read(const char *name) {
    T value{};
    EXPECT_EQ(size_of(name), sizeof(T)) << name;
    EXPECT_TRUE(board_->debug_read(address(name), &value, sizeof value)) << name;
    return value;
  }
  bool all_zero(const char *name) {
    std::string bytes(size_of(name), '\x55');
    EXPECT_TRUE(board_->debug_read(address(name), bytes.data(), bytes.size())) << name;
    return bytes.find_first_not_of('\0') == std::string::npos;
  }

  std::optional<ElfImage> elf_;
  std::unique_ptr<Board> board_;
};

TEST_F(FirmwareOnBoard, ResetEntersResetHandlerWithTheStackBelowTheLastRamWord) {
  // Word 0 holds 0x20004FFF; the core clears bits 1:0 when it loads the stack pointer.
  EXPECT_EQ(board_->core_register(UC_ARM_REG_SP), 0x20004FFCU);
  EXPECT_EQ(board_->core_register(UC_ARM_REG_PC) | 1U, address("Reset_Handler") | 1U);
}

TEST_F(FirmwareOnBoard, StartUpPreparesRamEvenFromGarbage) {
  board_->fill_ram_with_garbage(0xC0FFEE);
  board_->system_reset();
  board_->run_for(10 * kMillisecond);
  ASSERT_FALSE(board_->stopped()) << board_->stop_report().text;

  // .data comes from its flash image.
  uint32_t w_bits = 0;
  const float w = read<float>("W");
  std::memcpy(&w_bits, &w, sizeof w_bits);
  EXPECT_EQ(w_bits, 0x3F7126E9U);
  EXPECT_EQ(read<uint32_t>("SystemCoreClock"), 72000000U);
  EXPECT_EQ(read<uint32_t>("uwTickPrio"), 16U);
  EXPECT_EQ(read<uint8_t>("uwTickFreq"), 1U);

  // .bss is cleared: the handles and the sample buffer, which nothing writes yet, and the
  // calendar globals, which keep their start values while the calendar cannot be read.
  for (const char *name : {"hadc1", "hdma_adc1", "hrtc", "htim3", "adc_val", "hour", "minutes",
                           "seconds", "day", "month", "day_flag", "day_of_year", "uwTick"}) {
    EXPECT_TRUE(all_zero(name)) << name;
  }
}

TEST_F(FirmwareOnBoard, SystemInitPutsTheClockControllerBackAndPointsAtTheTable) {
  constexpr uint32_t kRcc = 0x40021000U;
  board_->run_for(kMillisecond);
  EXPECT_EQ(board_->read_register("SCB.VTOR"), 0x08000000U);
  // The clock controller has no model yet: its window holds what the firmware wrote.
  EXPECT_EQ(word_at(kRcc + 0x00) & 0x01U, 0x01U);       // CR: HSION
  EXPECT_EQ(word_at(kRcc + 0x00) & 0x010D0000U, 0x0U);  // CR: HSEON, CSSON, PLLON, HSEBYP
  EXPECT_EQ(word_at(kRcc + 0x04) & 0x077FFFFFU, 0x0U);  // CFGR: every field SystemInit clears
  EXPECT_EQ(word_at(kRcc + 0x08), 0x009F0000U);         // CIR
}

TEST_F(FirmwareOnBoard, TrackingLoopRunsOnTheCalendarItHas) {
  board_->run_for(20 * kMillisecond);
  ASSERT_FALSE(board_->stopped()) << board_->stop_report().text;
  // No calendar yet: the loop works on the start values (hour 0, day number 0). The target's
  // math library may differ from the host's in the last bits only.
  const tracking::SolarPosition expected = tracking::solar_position(0, 0, 0, 0.942f);
  EXPECT_EQ(read<float>("ST"), expected.ST);
  EXPECT_NEAR(read<float>("D"), expected.D, 1e-5);
  EXPECT_NEAR(read<float>("Height"), expected.Height, 1e-5);
  EXPECT_NEAR(read<float>("H"), expected.H, 1e-3);
  // At hour 0 the arccosine argument lies within rounding of -1, where the arccosine is
  // steepest: a last-bit difference of the libraries moves A by a few hundredths of a degree.
  EXPECT_NEAR(read<float>("A"), expected.A, 0.05);
  // The samples are still zero, and so are both shaft angles.
  EXPECT_EQ(read<uint32_t>("motor_rad_1"), 0U);
  EXPECT_EQ(read<uint32_t>("motor_rad_2"), 0U);
}

TEST_F(FirmwareOnBoard, ShaftAnglesFollowTheSampleBuffer) {
  board_->run_for(5 * kMillisecond);
  const uint32_t samples[4] = {4095, 2048, 7, 9};
  ASSERT_TRUE(board_->debug_write(address("adc_val"), samples, sizeof samples));
  board_->run_for(5 * kMillisecond);
  EXPECT_EQ(read<uint32_t>("motor_rad_1"), 300U);
  EXPECT_EQ(read<uint32_t>("motor_rad_2"), 150U);
}

}  // namespace

TEST_F(FirmwareOnBoard, RunsTheSameWithAndWithoutTheFastEngine) {
  vboard::BoardOptions counted_only;
  counted_only.counted_engine_only = true;
  Board counted(counted_only);
  std::string error;
  ASSERT_TRUE(counted.load(*elf_, &error)) << error;
  const auto state = [](Board &b) {
    std::vector<uint32_t> s = {static_cast<uint32_t>(b.now()),
                               static_cast<uint32_t>(b.instructions()),
                               b.core_register(UC_ARM_REG_PC), b.core_register(UC_ARM_REG_SP)};
    std::vector<uint32_t> ram(0x5000 / 4);
    b.debug_read(0x20000000, ram.data(), 0x5000);
    s.insert(s.end(), ram.begin(), ram.end());
    return s;
  };
  for (int step = 0; step < 12; ++step) {
    const uint32_t samples[4] = {static_cast<uint32_t>(step * 300), 4095U - step, 0, 0};
    for (Board *b : {board_.get(), &counted}) {
      b->debug_write(address("adc_val"), samples, sizeof samples);
      b->run_for(static_cast<vboard::Ticks>(step + 1) * 3 * kMillisecond + 17);
    }
    ASSERT_EQ(state(*board_), state(counted)) << "step " << step;
  }
  EXPECT_GT(board_->fast_engine_instructions(), board_->instructions() / 2);
}
