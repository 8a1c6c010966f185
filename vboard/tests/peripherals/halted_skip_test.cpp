// Skipping repeated halted time gives the results of running every event: two boards with
// the same chip, one skipping and one not, are driven alike by a debugger (timers
// triggering converter scans that DMA stores, in many configurations, with reprogramming,
// analog input steps and system resets between halted stretches of random length), and
// every register, every SRAM byte and the virtual time must agree after each stretch.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "board_difference.h"
#include "chip.h"
#include "stm32f103_registers.h"

namespace vboard {
namespace {

constexpr Ticks kMs = kTicksPerMillisecond;
constexpr Ticks kUs = kTicksPerMicrosecond;
constexpr uint32_t kBuffer = SRAM_BASE + 0x100;

struct ChipSetup {
  uint32_t scan = 4;       // regular ranks, 1..16
  uint32_t dma_items = 4;  // CNDTR
  bool circular = true;
  bool continuous = false;    // the converter restarts itself (CONT) instead of TIM3's trigger
  bool pll = true;            // 72 MHz from the crystal, else the 8 MHz HSI
  bool second_timer = false;  // TIM2 with its update interrupt, TIM4 counting unobserved
  bool reprogram = false;     // the debugger rewrites TIM3's PSC and ARR now and then
  bool resets = false;        // a system reset (and the setup again) now and then
  bool input_steps = false;   // the analog inputs change at random times
};

std::string describe(const ChipSetup &s) {
  return "scan " + std::to_string(s.scan) + ", CNDTR " + std::to_string(s.dma_items) +
         (s.circular ? ", circular" : "") + (s.continuous ? ", continuous" : "") +
         (s.pll ? ", 72 MHz" : ", HSI") + (s.second_timer ? ", TIM2+TIM4" : "") +
         (s.reprogram ? ", reprogrammed" : "") + (s.resets ? ", resets" : "") +
         (s.input_steps ? ", input steps" : "");
}

class BoardPair {
 public:
  explicit BoardPair(const BoardOptions &options)
      : skipping_(with_skip(options, true)), stepping_(with_skip(options, false)) {
    fit_chip(skipping_);
    fit_chip(stepping_);
  }

  void both(const std::function<void(Board &)> &f) {
    f(skipping_);
    f(stepping_);
  }
  void set(const std::string &name, uint32_t value) {
    both([&](Board &b) { ASSERT_TRUE(b.write_register(name, value)) << name; });
  }
  void halt_for(Ticks span) {
    both([span](Board &b) { b.halt_for(span); });
  }

  // The first difference, or "" when the two agree.
  std::string difference() { return board_difference(skipping_, stepping_); }
  Ticks skipped() const { return skipping_.skipped_halted_time(); }
  Ticks skipped_without() const { return stepping_.skipped_halted_time(); }

 private:
  static BoardOptions with_skip(BoardOptions o, bool skip) {
    o.skip_repeated_halted_time = skip;
    return o;
  }
  Board skipping_;
  Board stepping_;
};

void configure(BoardPair &p, const ChipSetup &s, std::mt19937 &rng) {
  if (s.pll) {
    p.set("RCC.CR", RCC_CR_HSION | RCC_CR_HSEON);
    p.halt_for(5 * kMs);
    p.set("RCC.CFGR",
          RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL9 | RCC_CFGR_PPRE1_DIV2 | RCC_CFGR_ADCPRE_DIV6);
    p.set("RCC.CR", RCC_CR_HSION | RCC_CR_HSEON | RCC_CR_PLLON);
    p.halt_for(1 * kMs);
    p.set("FLASH.ACR", FLASH_ACR_PRFTBE | FLASH_ACR_LATENCY_2);
    p.set("RCC.CFGR", RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL9 | RCC_CFGR_PPRE1_DIV2 |
                          RCC_CFGR_ADCPRE_DIV6 | RCC_CFGR_SW_PLL);
  }
  p.set("RCC.AHBENR", RCC_AHBENR_DMA1EN | RCC_AHBENR_SRAMEN | RCC_AHBENR_FLITFEN);
  p.set("RCC.APB2ENR", RCC_APB2ENR_ADC1EN | RCC_APB2ENR_IOPAEN);
  p.set("RCC.APB1ENR", RCC_APB1ENR_TIM2EN | RCC_APB1ENR_TIM3EN | RCC_APB1ENR_TIM4EN);

  p.set("ADC1.CR2", ADC_CR2_ADON);
  p.halt_for(10 * kUs);
  uint32_t sqr3 = 0, sqr2 = 0, sqr1 = (s.scan - 1) << ADC_SQR1_L_Pos;
  for (uint32_t rank = 1; rank <= s.scan; ++rank) {
    const uint32_t channel = (rank * 3) % 10;
    uint32_t &sqr = rank <= 6 ? sqr3 : rank <= 12 ? sqr2 : sqr1;
    sqr |= channel << adc_sqr_pos(rank);
  }
  p.set("ADC1.SQR1", sqr1);
  p.set("ADC1.SQR2", sqr2);
  p.set("ADC1.SQR3", sqr3);
  p.set("ADC1.SMPR2", static_cast<uint32_t>(rng()) & 0x3FFFFFFFU);  // random sample times
  // The analog watchdog keeps, in AWD, whether any result ever went above 3000.
  p.set("ADC1.HTR", 3000);
  p.set("ADC1.CR1",
        (s.scan > 1 ? ADC_CR1_SCAN : 0U) | ADC_CR1_EOCIE | ADC_CR1_AWDEN | ADC_CR1_AWDIE);

  p.set("DMA1.CPAR1", ADC1_BASE + offsetof(ADC_TypeDef, DR));
  p.set("DMA1.CMAR1", kBuffer);
  p.set("DMA1.CNDTR1", s.dma_items);
  p.set("DMA1.CCR1", DMA_CCR_MINC | DMA_CCR_PSIZE_16BIT | DMA_CCR_MSIZE_16BIT | DMA_CCR_TCIE |
                         DMA_CCR_HTIE | (s.circular ? DMA_CCR_CIRC : 0U) | DMA_CCR_EN);
  p.set("NVIC.ISER[0]", 1U << DMA1_Channel1_IRQn);

  const uint32_t dma_on = ADC_CR2_ADON | ADC_CR2_DMA;
  if (s.continuous) {
    p.set("ADC1.CR2", dma_on | ADC_CR2_CONT | ADC_CR2_EXTTRIG | ADC_CR2_EXTSEL);
    p.set("ADC1.CR2", dma_on | ADC_CR2_CONT | ADC_CR2_EXTTRIG | ADC_CR2_EXTSEL | ADC_CR2_SWSTART);
  } else {
    p.set("ADC1.CR2", dma_on | ADC_CR2_EXTTRIG | ADC_CR2_EXTSEL_TIM3_TRGO);
  }
  if (!s.continuous) {
    p.set("TIM3.PSC", s.pll ? 719 : 79);  // 100 kHz counter clock
    p.set("TIM3.ARR", 199 + rng() % 600);
    p.set("TIM3.CR2", TIM_CR2_MMS_UPDATE);
    p.set("TIM3.CR1", TIM_CR1_CEN);
  }
  if (s.second_timer) {
    p.set("TIM2.PSC", 7199);
    p.set("TIM2.ARR", 1000 + rng() % 5000);
    p.set("TIM2.DIER", TIM_DIER_UIE);
    p.set("TIM2.CR1", TIM_CR1_CEN | TIM_CR1_ARPE);
    p.set("TIM4.PSC", 3);
    p.set("TIM4.ARR", 12345);
    p.set("TIM4.CR1", TIM_CR1_CEN);
  }
}

BoardOptions options_for(const ChipSetup &s, std::mt19937 &rng) {
  BoardOptions o;
  o.analog_inputs = {{0, 100}, {3, 1000}, {6, 2000}, {9, 2900}};
  if (s.input_steps) {
    Ticks at = 0;
    for (int i = 0; i < 6; ++i) {
      at += (20 + rng() % 200) * kMs;
      // On a channel the scan converts, once above the watchdog's threshold for a while.
      const uint16_t counts = i == 2 ? 3500 : static_cast<uint16_t>(rng() % 3000);
      o.analog_series.push_back({at, {{3, counts}}});
    }
  }
  return o;
}

// Drives both boards through random halted stretches and checks them after each.
void run_case(const ChipSetup &s, uint32_t seed, int stretches, bool expect_skips = true) {
  SCOPED_TRACE(describe(s) + ", seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  BoardPair p(options_for(s, rng));
  configure(p, s, rng);
  for (int i = 0; i < stretches; ++i) {
    // Mostly short stretches (a reading's), now and then a long one.
    const Ticks span = rng() % 3 == 0 ? (100 + rng() % 900) * kMs : (1 + rng() % 30000) * kUs;
    p.halt_for(span);
    const std::string diff = p.difference();
    ASSERT_EQ(diff, "") << "after stretch " << i;
    if (s.reprogram && rng() % 3 == 0) {
      p.set("TIM3.PSC", s.pll ? 359 + rng() % 720 : 39 + rng() % 80);
      p.set("TIM3.ARR", 99 + rng() % 900);
    }
    if (rng() % 4 == 0) p.set("DMA1.IFCR", DMA_IFCR_CGIF1);  // as a handler would
    if (s.resets && rng() % 5 == 0) {
      p.both([](Board &b) { b.system_reset(); });
      configure(p, s, rng);
    }
  }
  EXPECT_EQ(p.skipped_without(), 0U);
  if (expect_skips) {
    EXPECT_GT(p.skipped(), 0U) << "the chip repeated itself, so time was skipped";
  }
}

TEST(HaltedSkip, EveryScanLengthWithEveryDmaLength) {
  uint32_t seed = 1;
  for (uint32_t scan = 1; scan <= 4; ++scan) {
    for (uint32_t items = 1; items <= 9; ++items) {
      ChipSetup s;
      s.scan = scan;
      s.dma_items = items;
      run_case(s, seed++, 8);
    }
  }
}

TEST(HaltedSkip, ConfigurationsTheFirmwareDoesNotUse) {
  const std::vector<ChipSetup> cases = [] {
    std::vector<ChipSetup> c;
    ChipSetup s;
    s.circular = false;  // the channel stops after its items; the converter runs on
    s.dma_items = 7;
    c.push_back(s);
    s = {};
    s.continuous = true;
    s.scan = 3;
    s.dma_items = 5;
    c.push_back(s);
    s = {};
    s.pll = false;
    s.scan = 2;
    s.dma_items = 3;
    c.push_back(s);
    s = {};
    s.second_timer = true;
    s.scan = 4;
    s.dma_items = 6;
    c.push_back(s);
    s = {};
    s.scan = 9;
    s.dma_items = 4;
    c.push_back(s);
    return c;
  }();
  uint32_t seed = 100;
  for (const ChipSetup &s : cases) run_case(s, seed++, 10);
}

TEST(HaltedSkip, ChangesBetweenAndInsideStretches) {
  ChipSetup s;
  s.reprogram = true;
  run_case(s, 200, 16);
  s = {};
  s.input_steps = true;
  s.scan = 3;
  s.dma_items = 7;
  run_case(s, 201, 16);
  s = {};
  s.resets = true;
  s.second_timer = true;
  run_case(s, 202, 16);
}

}  // namespace
}  // namespace vboard
