// The assembled chip on a board, driven by a debugger's register writes while the core
// stands halted: the clock controller feeds the board's clock tree, closed gates silence
// their blocks, the backup domain keeps its state over a system reset, and a timer's trigger
// runs a converter scan into RAM through DMA with its interrupts.
#include "chip.h"

#include <gtest/gtest.h>

#include <string>

#include "adc.h"
#include "gpio_port.h"
#include "real_time_clock.h"
#include "stm32f103_registers.h"

namespace vboard {
namespace {

constexpr Ticks kMs = kTicksPerMillisecond;

class ChipOnBoard : public testing::Test {
 protected:
  explicit ChipOnBoard(BoardOptions options = {}) : board(std::move(options)) {}
  void SetUp() override { chip = fit_chip(board); }

  uint32_t reg(const std::string &name) {
    const auto v = board.read_register(name);
    EXPECT_TRUE(v.has_value()) << name;
    return v.value_or(0xDEADBEEF);
  }
  void set(const std::string &name, uint32_t value) {
    EXPECT_TRUE(board.write_register(name, value)) << name;
  }
  void set_bits(const std::string &name, uint32_t bits) { set(name, reg(name) | bits); }
  uint32_t ram_word(uint32_t address) {
    uint32_t v = 0;
    EXPECT_TRUE(board.debug_read(address, &v, 4));
    return v;
  }

  // HSE on, PLL x9 from HSE, two wait states, SYSCLK from the PLL, APB1 / 2.
  void clock_at_72_mhz() {
    set_bits("RCC.CR", RCC_CR_HSEON);
    board.halt_for(5 * kMs);
    ASSERT_NE(reg("RCC.CR") & RCC_CR_HSERDY, 0U);
    set("RCC.CFGR", RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL9 | RCC_CFGR_PPRE1_DIV2);
    set_bits("RCC.CR", RCC_CR_PLLON);
    board.halt_for(1 * kMs);
    set("FLASH.ACR", FLASH_ACR_PRFTBE | FLASH_ACR_LATENCY_2);
    set_bits("RCC.CFGR", RCC_CFGR_SW_PLL);
    board.halt_for(1 * kMs);
  }

  Board board;
  Chip chip;
};

TEST_F(ChipOnBoard, TheClockControllerIsTheBoardsClockTree) {
  EXPECT_EQ(board.core_clock_hz(), 8'000'000U);
  clock_at_72_mhz();
  EXPECT_EQ(reg("RCC.CFGR") & RCC_CFGR_SWS, RCC_CFGR_SWS_PLL);
  EXPECT_EQ(board.core_clock_hz(), 72'000'000U);
}

TEST_F(ChipOnBoard, AClosedGateSilencesItsBlock) {
  set("TIM3.ARR", 0x1234);
  EXPECT_EQ(reg("TIM3.ARR"), 0U) << "TIM3's clock is off after reset";
  set_bits("RCC.APB1ENR", RCC_APB1ENR_TIM3EN);
  EXPECT_EQ(reg("TIM3.ARR"), TIM_ARR_RESET_VALUE);
  set("TIM3.ARR", 0x1234);
  EXPECT_EQ(reg("TIM3.ARR"), 0x1234U);
  // A pulse of the reset bit puts the timer back to its reset values.
  set_bits("RCC.APB1RSTR", RCC_APB1RSTR_TIM3RST);
  set("RCC.APB1RSTR", 0);
  EXPECT_EQ(reg("TIM3.ARR"), TIM_ARR_RESET_VALUE);
}

TEST_F(ChipOnBoard, TheBackupDomainKeepsItsStateOverASystemResetOnly) {
  set_bits("RCC.APB1ENR", RCC_APB1ENR_PWREN | RCC_APB1ENR_BKPEN);
  set("BKP.DR1", 0xBEEF);
  EXPECT_EQ(reg("BKP.DR1"), 0U) << "no write access before DBP";
  set_bits("PWR.CR", PWR_CR_DBP);
  set("BKP.DR1", 0xBEEF);
  set_bits("RCC.BDCR", RCC_BDCR_LSEON);
  board.halt_for(4 * kTicksPerSecond);
  set_bits("RCC.BDCR", RCC_BDCR_RTCSEL_LSE | RCC_BDCR_RTCEN);
  board.halt_for(3 * kTicksPerSecond);
  const uint32_t counted = chip.rtc->counter_now();
  EXPECT_GE(counted, 2U);

  board.system_reset();
  EXPECT_EQ(reg("PWR.CR") & PWR_CR_DBP, 0U) << "PWR is reset";
  set_bits("RCC.APB1ENR", RCC_APB1ENR_BKPEN);
  EXPECT_EQ(reg("BKP.DR1"), 0xBEEFU);
  EXPECT_EQ(reg("RCC.BDCR") & (RCC_BDCR_RTCSEL | RCC_BDCR_LSERDY),
            RCC_BDCR_RTCSEL_LSE | RCC_BDCR_LSERDY);
  board.halt_for(2 * kTicksPerSecond);
  EXPECT_EQ(chip.rtc->counter_now(), counted + 2) << "the RTC counts on over the reset";

  board.power_on();
  set_bits("RCC.APB1ENR", RCC_APB1ENR_BKPEN);
  EXPECT_EQ(reg("BKP.DR1"), 0U);
  EXPECT_EQ(reg("RCC.BDCR"), 0U);
  EXPECT_EQ(chip.rtc->counter_now(), 0U);
}

// TIM3 at 2 kHz counting 0..9: an update every 5 ms drives TRGO; ADC1 scans channels 1..4
// on it; DMA1 channel 1 stores the four results circularly with half and complete flags.
TEST_F(ChipOnBoard, ATimerTriggerScansFourChannelsIntoRamThroughDma) {
  clock_at_72_mhz();
  set("RCC.CFGR", reg("RCC.CFGR") | RCC_CFGR_ADCPRE_DIV6);
  set_bits("RCC.AHBENR", RCC_AHBENR_DMA1EN);
  set_bits("RCC.APB2ENR", RCC_APB2ENR_ADC1EN);
  set_bits("RCC.APB1ENR", RCC_APB1ENR_TIM3EN);
  chip.adc1->set_input(1, 100);
  chip.adc1->set_input(2, 2000);
  chip.adc1->set_input(3, 3000);
  chip.adc1->set_input(4, 4095);

  const uint32_t buffer = SRAM_BASE + 0x100;
  set("DMA1.CPAR1", ADC1_BASE + offsetof(ADC_TypeDef, DR));
  set("DMA1.CMAR1", buffer);
  set("DMA1.CNDTR1", 4);
  set("DMA1.CCR1", DMA_CCR_MINC | DMA_CCR_CIRC | DMA_CCR_PSIZE_32BIT | DMA_CCR_MSIZE_32BIT |
                       DMA_CCR_TCIE | DMA_CCR_HTIE | DMA_CCR_EN);
  set("ADC1.CR2", ADC_CR2_ADON);
  board.halt_for(kMs);
  set("ADC1.CR1", ADC_CR1_SCAN);
  set("ADC1.SQR1", 3U << ADC_SQR1_L_Pos);
  set("ADC1.SQR3", 1U | 2U << 5 | 3U << 10 | 4U << 15);
  // UG loads the prescaler; with MMS still at reset it pulses TRGO, before the scan is armed.
  set("TIM3.PSC", 35999);  // 72 MHz timer clock / 36000 = 2 kHz
  set("TIM3.ARR", 9);
  set("TIM3.EGR", TIM_EGR_UG);
  set("TIM3.CR2", TIM_CR2_MMS_UPDATE);
  set("ADC1.CR2", ADC_CR2_ADON | ADC_CR2_DMA | ADC_CR2_EXTSEL_TIM3_TRGO | ADC_CR2_EXTTRIG);
  set("TIM3.CR1", TIM_CR1_CEN);

  board.halt_for(4 * kMs);
  EXPECT_EQ(ram_word(buffer), 0U) << "no scan before the first update";
  // First update at 5 ms; four conversions of 1.5 + 12.5 cycles at 12 MHz later the scan is
  // complete.
  board.halt_for(1 * kMs + 100 * kTicksPerMicrosecond);
  EXPECT_EQ(ram_word(buffer + 0), 100U);
  EXPECT_EQ(ram_word(buffer + 4), 2000U);
  EXPECT_EQ(ram_word(buffer + 8), 3000U);
  EXPECT_EQ(ram_word(buffer + 12), 4095U);
  const uint32_t isr = reg("DMA1.ISR");
  EXPECT_EQ(isr & (DMA_ISR_HTIF1 | DMA_ISR_TCIF1), DMA_ISR_HTIF1 | DMA_ISR_TCIF1);
  EXPECT_EQ(reg("DMA1.CNDTR1"), 4U) << "circular reload";
  EXPECT_NE(reg("NVIC.ISPR[0]") & (1U << DMA1_Channel1_IRQn), 0U) << "the channel's line pends";
  set("DMA1.IFCR", DMA_IFCR_CGIF1);
  set("NVIC.ICPR[0]", 1U << DMA1_Channel1_IRQn);
  EXPECT_EQ(reg("NVIC.ISPR[0]") & (1U << DMA1_Channel1_IRQn), 0U) << "and falls with the flags";

  chip.adc1->set_input(1, 7);
  board.halt_for(5 * kMs);
  EXPECT_EQ(ram_word(buffer), 7U) << "the next update scans again";
}

}  // namespace
}  // namespace vboard
