// The timer model through its registers on a ModelContext: reset values and access kinds, the
// time base (prescaler, auto-reload, directions, preloads, UG, one-pulse mode, TIM1's
// repetition counter), the update flag, interrupt line, DMA request and TRGO at their exact
// instants, clock and gate changes, and the laziness (events only for observed updates).
#include "timer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "model_context.h"
#include "stm32f103_tim_registers.h"

namespace vboard {
namespace {

#define REG(r) static_cast<uint32_t>(offsetof(TIM_TypeDef, r))

constexpr Ticks us(double v) {
  return static_cast<Ticks>(v * kTicksPerMicrosecond);
}

// One timer on a context, its clock gate open and its kernel clock set; TRGO pulses and
// update DMA requests are recorded with their times once connected.
class TimerTest : public ::testing::Test {
 protected:
  explicit TimerTest(const TimerInstance &instance = kTim3) : tim(instance) {}

  void SetUp() override {
    ctx.add(tim);
    tim.set_clock_enabled(true);
  }
  void set_kernel_hz(uint32_t hz) { ctx.set_clock(kernel(), hz); }
  Clock kernel() const { return tim.name() == "TIM1" ? Clock::TimApb2 : Clock::TimApb1; }
  void connect_trgo() {
    tim.trgo = [this] { trgo.push_back(ctx.now()); };
  }
  void connect_dma() {
    tim.update_dma_request = [this] { dma.push_back(ctx.now()); };
  }
  uint32_t r(uint32_t offset) { return ctx.read(tim, offset); }
  void w(uint32_t offset, uint32_t value) { ctx.write(tim, offset, value); }
  // PSC and ARR, loaded with UG, the flag that UG set cleared again.
  void program(uint32_t psc, uint32_t arr) {
    w(REG(PSC), psc);
    w(REG(ARR), arr);
    w(REG(EGR), TIM_EGR_UG);
    w(REG(SR), 0);
  }
  bool uif() { return (r(REG(SR)) & TIM_SR_UIF) != 0; }

  ModelContext ctx;
  Timer tim;
  std::vector<Ticks> trgo;
  std::vector<Ticks> dma;
};

class Tim1Test : public TimerTest {
 protected:
  Tim1Test() : TimerTest(kTim1) {}
};

// ---- registers ----

struct RegisterCase {
  const char *name;
  uint32_t offset;
  uint32_t reset;
  uint32_t general_after_ones;   // read back after writing 0xFFFFFFFF, TIM2..TIM4
  uint32_t advanced_after_ones;  // ... TIM1
};

TEST(Timer, ResetValuesAndAccessKindsOfEveryRegister) {
  const RegisterCase cases[] = {
      {"CR1", REG(CR1), 0, 0x03FF, 0x03FF},
      {"CR2", REG(CR2), 0, 0x00F8, 0x7FFD},
      {"SMCR", REG(SMCR), 0, 0xFFF7, 0xFFF7},
      {"DIER", REG(DIER), 0, 0x5F5F, 0x7FFF},
      {"SR", REG(SR), 0, 0, 0},
      {"EGR", REG(EGR), 0, 0, 0},
      {"CCMR1", REG(CCMR1), 0, 0xFFFF, 0xFFFF},
      {"CCMR2", REG(CCMR2), 0, 0xFFFF, 0xFFFF},
      {"CCER", REG(CCER), 0, 0x3333, 0x3FFF},
      {"CNT", REG(CNT), 0, 0xFFFF, 0xFFFF},
      {"PSC", REG(PSC), 0, 0xFFFF, 0xFFFF},
      {"ARR", REG(ARR), 0xFFFF, 0xFFFF, 0xFFFF},
      {"RCR", REG(RCR), 0, 0, 0x00FF},
      {"CCR1", REG(CCR1), 0, 0xFFFF, 0xFFFF},
      {"CCR2", REG(CCR2), 0, 0xFFFF, 0xFFFF},
      {"CCR3", REG(CCR3), 0, 0xFFFF, 0xFFFF},
      {"CCR4", REG(CCR4), 0, 0xFFFF, 0xFFFF},
      {"BDTR", REG(BDTR), 0, 0, 0xFFFF},
      {"DCR", REG(DCR), 0, 0x1F1F, 0x1F1F},
  };
  for (const TimerInstance *instance : {&kTim3, &kTim1}) {
    ModelContext ctx;
    Timer tim(*instance);
    ctx.add(tim);
    tim.set_clock_enabled(true);
    for (const RegisterCase &c : cases) {
      SCOPED_TRACE(std::string(instance->name) + "." + c.name);
      EXPECT_EQ(ctx.read(tim, c.offset), c.reset);
    }
    for (const RegisterCase &c : cases) {
      if (c.offset == REG(EGR)) continue;  // its bits are events, tested below
      SCOPED_TRACE(std::string(instance->name) + "." + c.name);
      ctx.write(tim, c.offset, 0xFFFFFFFFU);
      EXPECT_EQ(ctx.read(tim, c.offset),
                instance->advanced ? c.advanced_after_ones : c.general_after_ones);
    }
  }
}

TEST_F(TimerTest, DmarReachesTheRegisterThatTheBurstBaseSelects) {
  w(REG(DCR), REG(ARR) / 4);
  w(REG(DMAR), 0x1234);
  EXPECT_EQ(r(REG(ARR)), 0x1234U);
  w(REG(ARR), 0x0042);
  EXPECT_EQ(r(REG(DMAR)), 0x0042U);
  w(REG(DCR), REG(DMAR) / 4);  // itself: nothing there
  w(REG(DMAR), 0x7);
  EXPECT_EQ(r(REG(DMAR)), 0U);
}

// ---- the time base ----

struct PeriodCase {
  const char *name;
  uint32_t kernel_hz;
  uint32_t psc;
  uint32_t arr;
};

// Update n after a start from 0 comes n * (ARR + 1) * (PSC + 1) kernel clock periods after CEN
// was set, wherever that instant falls.
TEST_F(TimerTest, UpdateNComesNPeriodsAfterCounterEnable) {
  const PeriodCase cases[] = {
      {"72 MHz (twice a 36 MHz APB1), 10 ms", 72'000'000, 7199, 99},
      {"72 MHz, no prescaler, full range", 72'000'000, 0, 0xFFFF},
      {"1 MHz, 50 us", 1'000'000, 9, 4},
      {"8 MHz, 2.625 us", 8'000'000, 2, 6},
  };
  connect_trgo();
  for (const PeriodCase &c : cases) {
    SCOPED_TRACE(c.name);
    ctx.set_clock(Clock::Pclk1, c.kernel_hz / 2);
    set_kernel_hz(c.kernel_hz);
    w(REG(CR1), 0);
    w(REG(CR2), TIM_CR2_MMS_UPDATE);
    program(c.psc, c.arr);
    ctx.advance(us(3.3));  // an instant that is no kernel clock edge
    trgo.clear();
    const Ticks start = ctx.now();
    w(REG(CR1), TIM_CR1_CEN);
    const Ticks period = cycles_to_ticks(uint64_t{c.arr + 1} * (c.psc + 1), c.kernel_hz);
    ctx.advance(3 * period + period / 2);
    ASSERT_EQ(trgo.size(), 3U);
    for (size_t n = 1; n <= 3; ++n) EXPECT_EQ(trgo[n - 1], start + n * period) << n;
  }
}

struct CountCase {
  double at_us;
  uint32_t cnt;
  bool dir;
};

TEST_F(TimerTest, CounterReadsExactAtAnyInstantInEveryDirection) {
  set_kernel_hz(8'000'000);
  // 2 MHz counts (PSC 3), ARR 4.
  const struct {
    const char *name;
    uint32_t cr1;
    std::vector<CountCase> reads;
  } cases[] = {
      {"up: 0..4, wraps to 0",
       0,
       {{0, 0, false},
        {0.49, 0, false},
        {0.5, 1, false},
        {2.0, 4, false},
        {2.5, 0, false},
        {7.3, 4, false}}},
      {"down: from ARR after UG, 4..0, reloads 4",
       TIM_CR1_DIR,
       {{0, 4, true}, {0.5, 3, true}, {2.0, 0, true}, {2.5, 4, true}, {5.1, 4, true}}},
      {"centre: 0..4..0, DIR tells the way",
       TIM_CR1_CMS,
       {{0, 0, false},
        {1.5, 3, false},
        {2.0, 4, true},
        {2.5, 3, true},
        {4.0, 0, false},
        {4.5, 1, false},
        {6.0, 4, true}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    w(REG(CR1), 0);
    w(REG(CR1), c.cr1);
    program(3, 4);
    const Ticks start = ctx.now();
    w(REG(CR1), c.cr1 | TIM_CR1_CEN);
    for (const CountCase &read : c.reads) {
      ctx.advance_to(start + us(read.at_us));
      EXPECT_EQ(r(REG(CNT)), read.cnt) << read.at_us << " us";
      EXPECT_EQ((r(REG(CR1)) & TIM_CR1_DIR) != 0, read.dir) << read.at_us << " us";
    }
  }
}

TEST_F(TimerTest, CentreAlignedUpdatesAtBothTurns) {
  set_kernel_hz(1'000'000);
  connect_trgo();
  w(REG(CR2), TIM_CR2_MMS_UPDATE);
  w(REG(CR1), TIM_CR1_CMS);
  program(0, 3);
  trgo.clear();
  const Ticks start = ctx.now();
  w(REG(CR1), TIM_CR1_CMS | TIM_CR1_CEN);
  ctx.advance(us(12.5));
  EXPECT_EQ(trgo,
            (std::vector<Ticks>{start + us(3), start + us(6), start + us(9), start + us(12)}));
  ctx.advance(us(4));
  ASSERT_EQ(r(REG(CNT)), 2U);  // on the way down
  w(REG(EGR), TIM_EGR_UG);     // restarts upwards from 0
  EXPECT_EQ(r(REG(CNT)), 0U);
  EXPECT_EQ(r(REG(CR1)) & TIM_CR1_DIR, 0U);
  ctx.advance(us(2));
  EXPECT_EQ(r(REG(CNT)), 2U);
}

TEST_F(TimerTest, WritingCntMovesTheNextUpdate) {
  set_kernel_hz(1'000'000);
  connect_trgo();
  w(REG(CR2), TIM_CR2_MMS_UPDATE);
  program(0, 9);
  trgo.clear();
  const Ticks start = ctx.now();
  w(REG(CR1), TIM_CR1_CEN);
  ctx.advance(us(2));
  w(REG(CNT), 7);  // three counts left: 7, 8, 9
  ctx.advance(us(3.5));
  EXPECT_EQ(trgo, std::vector<Ticks>{start + us(5)});
  // Above ARR the counter runs on to 0xFFFF and rolls over without an update; the next update
  // is at ARR after that.
  w(REG(CNT), 0xFFFD);
  ctx.advance(us(2));
  EXPECT_EQ(r(REG(CNT)), 0xFFFFU);
  ctx.advance(us(1));
  EXPECT_EQ(r(REG(CNT)), 0U);
  EXPECT_EQ(trgo.size(), 1U);
  const Ticks rolled = ctx.now() - us(0.5);
  ctx.advance(us(10));
  EXPECT_EQ(trgo.back(), rolled + us(10));
}

TEST_F(TimerTest, ArrZeroBlocksTheCounter) {
  set_kernel_hz(1'000'000);
  program(0, 0);
  w(REG(CR1), TIM_CR1_CEN);
  ctx.advance_ms(5);
  EXPECT_EQ(r(REG(CNT)), 0U);
  EXPECT_FALSE(uif());
}

// ---- preloads and UG ----

TEST_F(TimerTest, AutoReloadTakesEffectAtOnceOrAtTheNextUpdateWithArpe) {
  set_kernel_hz(1'000'000);
  connect_trgo();
  for (const bool arpe : {false, true}) {
    SCOPED_TRACE(arpe ? "ARPE 1" : "ARPE 0");
    const uint32_t cr1 = arpe ? TIM_CR1_ARPE : 0U;
    w(REG(CR1), cr1);
    w(REG(CR2), TIM_CR2_MMS_UPDATE);
    program(0, 9);  // 10 us
    trgo.clear();
    const Ticks start = ctx.now();
    w(REG(CR1), cr1 | TIM_CR1_CEN);
    ctx.advance(us(3));
    w(REG(ARR), 4);  // 5 us
    EXPECT_EQ(r(REG(ARR)), 4U);
    ctx.advance_to(start + us(21));
    const std::vector<Ticks> expected =
        arpe ? std::vector<Ticks>{start + us(10), start + us(15), start + us(20)}
             : std::vector<Ticks>{start + us(5), start + us(10), start + us(15), start + us(20)};
    EXPECT_EQ(trgo, expected);
  }
}

TEST_F(TimerTest, PrescalerTakesEffectAtTheNextUpdate) {
  set_kernel_hz(1'000'000);
  connect_trgo();
  w(REG(CR2), TIM_CR2_MMS_UPDATE);
  program(0, 9);
  trgo.clear();
  const Ticks start = ctx.now();
  w(REG(CR1), TIM_CR1_CEN);
  ctx.advance(us(4));
  w(REG(PSC), 1);
  EXPECT_EQ(r(REG(PSC)), 1U);
  EXPECT_EQ(r(REG(CNT)), 4U);
  ctx.advance_to(start + us(51));
  EXPECT_EQ(trgo, (std::vector<Ticks>{start + us(10), start + us(30), start + us(50)}));
}

// UG: counter and prescaler counter restart, PSC and ARR's preload load; UIF unless URS;
// with UDIS the counter restarts but nothing loads and no flag is set.
TEST_F(TimerTest, UpdateGenerationPerUrsAndUdis) {
  const struct {
    const char *name;
    uint32_t cr1;
    bool uif;
    bool loads;
  } cases[] = {
      {"plain", 0, true, true},
      {"URS: no flag", TIM_CR1_URS, false, true},
      {"UDIS: no update", TIM_CR1_UDIS, false, false},
  };
  set_kernel_hz(1'000'000);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    w(REG(CR1), 0);
    program(0, 99);
    w(REG(CR1), c.cr1 | TIM_CR1_CEN);
    ctx.advance(us(7.5));
    ASSERT_EQ(r(REG(CNT)), 7U);
    w(REG(PSC), 3);  // 4 us per count once loaded
    w(REG(EGR), TIM_EGR_UG);
    EXPECT_EQ(r(REG(CNT)), 0U);
    EXPECT_EQ(uif(), c.uif);
    ctx.advance(us(8));
    EXPECT_EQ(r(REG(CNT)), c.loads ? 2U : 8U);
  }
}

TEST_F(TimerTest, UpdateGenerationWhileCountingDownRestartsFromArr) {
  set_kernel_hz(1'000'000);
  w(REG(CR1), TIM_CR1_DIR | TIM_CR1_ARPE);
  program(0, 20);
  EXPECT_EQ(r(REG(CNT)), 20U);
  w(REG(ARR), 30);  // preloaded: UG loads it before the counter takes it
  w(REG(EGR), TIM_EGR_UG);
  EXPECT_EQ(r(REG(CNT)), 30U);
}

TEST_F(TimerTest, OnePulseModeStopsAtTheUpdate) {
  set_kernel_hz(1'000'000);
  connect_trgo();
  for (const uint32_t dir : {0U, TIM_CR1_DIR}) {
    SCOPED_TRACE(dir != 0 ? "down" : "up");
    w(REG(CR1), dir | TIM_CR1_OPM);
    w(REG(CR2), TIM_CR2_MMS_UPDATE);
    program(0, 9);
    trgo.clear();
    const Ticks start = ctx.now();
    w(REG(CR1), dir | TIM_CR1_OPM | TIM_CR1_CEN);
    ctx.advance(us(5));
    EXPECT_NE(r(REG(CR1)) & TIM_CR1_CEN, 0U);
    ctx.advance(us(100));
    EXPECT_EQ(r(REG(CR1)) & TIM_CR1_CEN, 0U);
    EXPECT_EQ(r(REG(CNT)), dir != 0 ? 9U : 0U);
    EXPECT_TRUE(uif());
    EXPECT_EQ(trgo, std::vector<Ticks>{start + us(10)});
  }
}

// ---- clocks and the gate ----

TEST_F(TimerTest, ClockChangeMidPeriodRunsTheRestAtTheNewRate) {
  set_kernel_hz(8'000'000);
  connect_trgo();
  w(REG(CR2), TIM_CR2_MMS_UPDATE);
  program(7, 99);  // 1 MHz counts, 100 us
  trgo.clear();
  const Ticks start = ctx.now();
  w(REG(CR1), TIM_CR1_CEN);
  ctx.advance(us(40));
  set_kernel_hz(16'000'000);  // 60 counts left at 2 MHz: 30 us
  EXPECT_EQ(r(REG(CNT)), 40U);
  ctx.advance(us(80));
  EXPECT_EQ(trgo, (std::vector<Ticks>{start + us(70), start + us(120)}));
}

TEST_F(TimerTest, AClosedGateFreezesTheCount) {
  set_kernel_hz(1'000'000);
  connect_trgo();
  w(REG(CR2), TIM_CR2_MMS_UPDATE);
  program(0, 99);
  trgo.clear();
  const Ticks start = ctx.now();
  w(REG(CR1), TIM_CR1_CEN);
  ctx.advance(us(30));
  tim.set_clock_enabled(false);
  EXPECT_EQ(ctx.next_event_time(), std::nullopt);
  ctx.advance_ms(1);
  EXPECT_TRUE(trgo.empty());
  tim.set_clock_enabled(true);
  EXPECT_EQ(r(REG(CNT)), 30U);
  ctx.advance(us(80));
  EXPECT_EQ(trgo, std::vector<Ticks>{start + us(1100)});
}

// ---- outputs ----

// MMS 000: UG pulses TRGO; 001: CEN going from 0 to 1; 010: every update, UG's included.
TEST_F(TimerTest, TrgoPulsesAsTheMasterModeSelects) {
  const struct {
    const char *name;
    uint32_t mms;
    std::vector<double> pulses_us;
  } cases[] = {
      {"reset", TIM_CR2_MMS_RESET, {0}},
      {"enable", TIM_CR2_MMS_ENABLE, {10}},
      {"update", TIM_CR2_MMS_UPDATE, {0, 15, 20}},
      {"compare pulse (not modelled)", TIM_CR2_MMS_COMPARE_PULSE, {}},
  };
  set_kernel_hz(1'000'000);
  connect_trgo();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    w(REG(CR1), 0);
    w(REG(CR2), c.mms);
    w(REG(PSC), 0);
    w(REG(ARR), 4);
    trgo.clear();
    const Ticks start = ctx.now();
    w(REG(EGR), TIM_EGR_UG);
    ctx.advance(us(10));
    w(REG(CR1), TIM_CR1_CEN);
    w(REG(CR1), TIM_CR1_CEN);  // already enabled: no edge
    ctx.advance(us(12));
    std::vector<Ticks> expected;
    for (const double p : c.pulses_us) expected.push_back(start + us(p));
    EXPECT_EQ(trgo, expected);
  }
}

TEST_F(TimerTest, UpdateDmaRequestPerUpdateThatSetsTheFlag) {
  set_kernel_hz(1'000'000);
  connect_dma();
  program(0, 4);
  w(REG(DIER), TIM_DIER_UDE);
  const Ticks start = ctx.now();
  w(REG(EGR), TIM_EGR_UG);  // URS 0: a request
  w(REG(CR1), TIM_CR1_URS);
  w(REG(EGR), TIM_EGR_UG);  // URS 1: none
  w(REG(CR1), TIM_CR1_URS | TIM_CR1_CEN);
  ctx.advance(us(11));
  EXPECT_EQ(dma, (std::vector<Ticks>{start, start + us(5), start + us(10)}));
}

TEST_F(TimerTest, InterruptLineFollowsUifAndUie) {
  set_kernel_hz(1'000'000);
  program(0, 9);
  w(REG(DIER), TIM_DIER_UIE);
  w(REG(CR1), TIM_CR1_CEN);
  ctx.advance(us(9.5));
  EXPECT_FALSE(ctx.irq_level(TIM3_IRQn));
  ctx.advance(us(0.5));
  EXPECT_TRUE(ctx.irq_level(TIM3_IRQn)) << "up at the update instant";
  w(REG(SR), TIM_SR_UIF);  // rc_w0: writing 1 keeps the flag
  EXPECT_TRUE(ctx.irq_level(TIM3_IRQn));
  w(REG(SR), ~TIM_SR_UIF);
  EXPECT_FALSE(ctx.irq_level(TIM3_IRQn));
  ctx.advance(us(10));
  EXPECT_TRUE(ctx.irq_level(TIM3_IRQn));
  w(REG(DIER), 0);
  EXPECT_FALSE(ctx.irq_level(TIM3_IRQn)) << "the enable gates the line";
  EXPECT_TRUE(uif());
  w(REG(DIER), TIM_DIER_UIE);
  tim.set_held_in_reset(true);
  EXPECT_FALSE(ctx.irq_level(TIM3_IRQn)) << "a peripheral reset drops the line";
  EXPECT_EQ(ctx.next_event_time(), std::nullopt);
}

TEST_F(TimerTest, SoftwareEventsSetTheirFlagsOnTheSharedLine) {
  set_kernel_hz(1'000'000);
  program(0, 99);
  w(REG(CCMR1), 1U << TIM_CCMR1_CC2S_Pos);  // channel 2 an input
  w(REG(CR1), TIM_CR1_CEN);
  ctx.advance(us(42));
  w(REG(DIER), TIM_DIER_CC1IE);
  w(REG(EGR), TIM_EGR_CC1G | TIM_EGR_CC2G | TIM_EGR_TG);
  EXPECT_EQ(r(REG(SR)), TIM_SR_CC1IF | TIM_SR_CC2IF | TIM_SR_TIF);
  EXPECT_EQ(r(REG(CCR1)), 0U) << "an output channel captures nothing";
  EXPECT_EQ(r(REG(CCR2)), 42U) << "an input channel captures CNT";
  EXPECT_TRUE(ctx.irq_level(TIM3_IRQn));
  w(REG(EGR), TIM_EGR_CC2G);
  EXPECT_NE(r(REG(SR)) & TIM_SR_CC2OF, 0U) << "captured again before CC2IF was cleared";
}

TEST_F(Tim1Test, RepetitionCounterSetsTheUpdateRate) {
  set_kernel_hz(1'000'000);
  connect_trgo();
  w(REG(CR2), TIM_CR2_MMS_UPDATE);
  w(REG(RCR), 2);
  program(0, 4);  // UG loads the repetition counter: an update every third overflow
  w(REG(DIER), TIM_DIER_UIE);
  trgo.clear();
  const Ticks start = ctx.now();
  w(REG(CR1), TIM_CR1_CEN);
  ctx.advance(us(31));
  EXPECT_EQ(trgo, (std::vector<Ticks>{start + us(15), start + us(30)}));
  EXPECT_TRUE(ctx.irq_level(TIM1_UP_IRQn));
  // With one-pulse mode the counter stops after RCR + 1 periods.
  w(REG(CR1), TIM_CR1_OPM);
  w(REG(EGR), TIM_EGR_UG);
  trgo.clear();
  const Ticks again = ctx.now();
  w(REG(CR1), TIM_CR1_OPM | TIM_CR1_CEN);
  ctx.advance(us(100));
  EXPECT_EQ(trgo, std::vector<Ticks>{again + us(15)});
  EXPECT_EQ(r(REG(CR1)) & TIM_CR1_CEN, 0U);
}

// ---- laziness ----

// With nothing watching updates the model schedules nothing, and a long run still reads
// right: the flag, and the count after a preload that took effect on the way. 1 MHz counts,
// ARR 9 loaded, then 6 preloaded; read kCounts counts after the start.
TEST_F(TimerTest, NothingScheduledWhileNothingObservesUpdates) {
  constexpr uint32_t kCounts = 1'000'005;
  const struct {
    const char *name;
    uint32_t cr1;
    uint32_t cnt;
    bool down;
  } cases[] = {
      // 0..9 (10 counts), then periods of 7 counts.
      {"up", 0, (kCounts - 10) % 7, false},
      // 9..0 and the underflow (10 counts), then 6..0.
      {"down", TIM_CR1_DIR, 6 - (kCounts - 10) % 7, true},
      // Up 0..9 (9 counts), down 9..0 (9 counts), then cycles of 12: 0..6..0.
      {"centre", TIM_CR1_CMS, (kCounts - 18) % 12, false},
  };
  static_assert((kCounts - 18) % 12 < 6, "the centre case reads on the way up");
  set_kernel_hz(1'000'000);
  connect_trgo();  // connected, but MMS selects reset
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    w(REG(CR1), 0);
    w(REG(CR1), c.cr1 | TIM_CR1_ARPE);
    program(0, 9);
    w(REG(ARR), 6);
    const int scheduled = ctx.events_scheduled();
    const Ticks start = ctx.now();
    w(REG(CR1), c.cr1 | TIM_CR1_ARPE | TIM_CR1_CEN);
    ctx.advance_to(start + us(kCounts));
    EXPECT_EQ(ctx.events_scheduled(), scheduled);
    EXPECT_TRUE(uif());
    EXPECT_EQ(r(REG(CNT)), c.cnt);
    EXPECT_EQ((r(REG(CR1)) & TIM_CR1_DIR) != 0, c.down);
  }
}

// The interrupt observes an update only while UIF is clear (a set flag keeps the line up
// anyway): one event for the next update then, none while the flag stays set.
TEST_F(TimerTest, AnInterruptSchedulesOnlyTheNextUpdateWhileTheFlagIsClear) {
  set_kernel_hz(1'000'000);
  program(0, 9);
  w(REG(DIER), TIM_DIER_UIE);
  const Ticks start = ctx.now();
  w(REG(CR1), TIM_CR1_CEN);
  EXPECT_EQ(ctx.next_event_time(), start + us(10));
  ctx.advance(us(10));
  EXPECT_TRUE(ctx.irq_level(TIM3_IRQn));
  EXPECT_EQ(ctx.next_event_time(), std::nullopt);
  const int scheduled = ctx.events_scheduled();
  ctx.advance_ms(100);
  EXPECT_EQ(ctx.events_scheduled(), scheduled);
  w(REG(SR), 0);
  EXPECT_EQ(ctx.next_event_time(), start + us(100'020));
  for (int n = 0; n < 5; ++n) {  // a handler clearing the flag after each update
    ctx.advance_to(*ctx.next_event_time());
    EXPECT_TRUE(ctx.irq_level(TIM3_IRQn));
    w(REG(SR), 0);
  }
  EXPECT_EQ(ctx.events_scheduled(), scheduled + 6);
  EXPECT_EQ(ctx.next_event_time(), start + us(100'070));
}

}  // namespace
}  // namespace vboard
