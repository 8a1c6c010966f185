// The clock controller through its registers: reset values and access kinds, oscillator
// start-up, the PLL, the protections, the clock switch, the frequencies it hands out and
// when it announces them, its outputs, the backup domain and the reset flags.
#include "clock_controller.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "model_context.h"
#include "stm32f103_registers.h"

namespace vboard {
namespace {

constexpr uint32_t kCr = offsetof(RCC_TypeDef, CR);
constexpr uint32_t kCfgr = offsetof(RCC_TypeDef, CFGR);
constexpr uint32_t kCir = offsetof(RCC_TypeDef, CIR);
constexpr uint32_t kApb2rstr = offsetof(RCC_TypeDef, APB2RSTR);
constexpr uint32_t kApb1rstr = offsetof(RCC_TypeDef, APB1RSTR);
constexpr uint32_t kAhbenr = offsetof(RCC_TypeDef, AHBENR);
constexpr uint32_t kApb2enr = offsetof(RCC_TypeDef, APB2ENR);
constexpr uint32_t kApb1enr = offsetof(RCC_TypeDef, APB1ENR);
constexpr uint32_t kBdcr = offsetof(RCC_TypeDef, BDCR);
constexpr uint32_t kCsr = offsetof(RCC_TypeDef, CSR);

// The clock controller as the board's clock tree, with PWR's DBP as a flag of the test and
// its outputs counted.
struct Rcc {
  explicit Rcc(BoardOptions options = {}) : ctx(std::move(options)) {
    rcc.backup_writes_allowed = [this] { return dbp; };
    rcc.gates_changed = [this] { ++gate_calls; };
    rcc.resets_changed = [this] { ++reset_calls; };
    rcc.backup_domain_reset = [this] { ++backup_resets; };
    ctx.add(rcc);
    ctx.use_clock_tree(&rcc);
  }
  uint32_t read(uint32_t offset) { return ctx.read(rcc, offset); }
  void write(uint32_t offset, uint32_t value) { ctx.write(rcc, offset, value); }
  void set(uint32_t offset, uint32_t bits) { write(offset, read(offset) | bits); }
  void clear(uint32_t offset, uint32_t bits) { write(offset, read(offset) & ~bits); }
  bool is_set(uint32_t offset, uint32_t bits) { return (read(offset) & bits) == bits; }
  uint32_t hz(Clock c) const { return ctx.clocks().hz(c); }
  const BoardOptions &opts() const { return ctx.options(); }

  // What SystemClock_Config asks of the chip, as register steps: HSE on and ready, LSE on
  // and ready, the PLL at HSE x 9, two wait states elsewhere, both APB dividers at 16 for
  // the switch, SYSCLK from the PLL, APB1 / 2, the RTC on the LSE, the ADC at PCLK2 / 6.
  void hal_like_bring_up() {
    set(kCr, RCC_CR_HSEON);
    while (!is_set(kCr, RCC_CR_HSERDY)) ctx.advance_us(100);
    dbp = true;
    set(kBdcr, RCC_BDCR_LSEON);
    while (!is_set(kBdcr, RCC_BDCR_LSERDY)) ctx.advance_ms(10);
    clear(kCr, RCC_CR_PLLON);
    write(kCfgr, (read(kCfgr) & ~(RCC_CFGR_PLLSRC | RCC_CFGR_PLLXTPRE | RCC_CFGR_PLLMULL)) |
                     RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL9);
    set(kCr, RCC_CR_PLLON);
    while (!is_set(kCr, RCC_CR_PLLRDY)) ctx.advance_us(10);
    set(kCfgr, RCC_CFGR_PPRE1_DIV16 | RCC_CFGR_PPRE2_DIV16);
    write(kCfgr, (read(kCfgr) & ~RCC_CFGR_HPRE) | RCC_CFGR_HPRE_DIV1);
    write(kCfgr, (read(kCfgr) & ~RCC_CFGR_SW) | RCC_CFGR_SW_PLL);
    while ((read(kCfgr) & RCC_CFGR_SWS) != RCC_CFGR_SWS_PLL) ctx.advance_us(1);
    write(kCfgr, (read(kCfgr) & ~RCC_CFGR_PPRE1) | RCC_CFGR_PPRE1_DIV2);
    write(kCfgr, (read(kCfgr) & ~RCC_CFGR_PPRE2) | RCC_CFGR_PPRE2_DIV1);
    write(kBdcr, (read(kBdcr) & ~RCC_BDCR_RTCSEL) | RCC_BDCR_RTCSEL_LSE);
    write(kCfgr, (read(kCfgr) & ~RCC_CFGR_ADCPRE) | RCC_CFGR_ADCPRE_DIV6);
    set(kBdcr, RCC_BDCR_RTCEN);
  }

  bool dbp = false;
  int gate_calls = 0;
  int reset_calls = 0;
  int backup_resets = 0;
  ModelContext ctx;
  ClockController rcc;
};

void expect_clocks(const Rcc &r, uint32_t sysclk, uint32_t core, uint32_t pclk1, uint32_t pclk2,
                   uint32_t tim1, uint32_t tim2, uint32_t adc, uint32_t rtc) {
  EXPECT_EQ(r.hz(Clock::Sysclk), sysclk);
  EXPECT_EQ(r.hz(Clock::Core), core);
  EXPECT_EQ(r.hz(Clock::Pclk1), pclk1);
  EXPECT_EQ(r.hz(Clock::Pclk2), pclk2);
  EXPECT_EQ(r.hz(Clock::TimApb1), tim1);
  EXPECT_EQ(r.hz(Clock::TimApb2), tim2);
  EXPECT_EQ(r.hz(Clock::Adc), adc);
  EXPECT_EQ(r.hz(Clock::Rtc), rtc);
}

TEST(ClockController, ResetValuesAndClocks) {
  Rcc r;
  const struct {
    uint32_t offset;
    uint32_t value;
  } cases[] = {
      {kCr, 0x00000083U | (ClockController::kHsiCalibration << 8)},
      {kCfgr, 0},
      {kCir, 0},
      {kApb2rstr, 0},
      {kApb1rstr, 0},
      {kAhbenr, 0x00000014U},
      {kApb2enr, 0},
      {kApb1enr, 0},
      {kBdcr, 0},
      {kCsr, 0x0C000000U},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(r.read(c.offset), c.value) << "offset " << c.offset;
  }
  expect_clocks(r, 8'000'000, 8'000'000, 8'000'000, 8'000'000, 8'000'000, 8'000'000, 4'000'000, 0);
  EXPECT_TRUE(r.rcc.answers()) << "the RCC is never gated";
}

TEST(ClockController, WritesTakeOnlyTheWritableBits) {
  Rcc r;
  r.dbp = true;
  const struct {
    const char *name;
    uint32_t offset;
    uint32_t read_back;  // after writing all ones, with the PLL off and nothing ready yet
  } cases[] = {
      // SW = 3 is stored but switches nothing (SWS stays HSI); every other field is plain.
      {"CFGR", kCfgr, 0x077FFFF3U},
      // Enables only: the flags are read-only and the clear bits read 0.
      {"CIR", kCir, 0x00001F00U},
      // The blocks of a medium-density device.
      {"APB2RSTR", kApb2rstr, 0x00005E7DU},
      {"APB1RSTR", kApb1rstr, 0x1AE64807U},
      {"AHBENR", kAhbenr, 0x00000055U},
      {"APB2ENR", kApb2enr, 0x00005E7DU},
      {"APB1ENR", kApb1enr, 0x1AE64807U},
      // LSION; RMVF clears the reset flags (itself included).
      {"CSR", kCsr, 0x00000001U},
      // BDRST holds the backup domain in reset: the other bits read 0.
      {"BDCR", kBdcr, 0x00010000U},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    r.write(c.offset, 0xFFFFFFFFU);
    EXPECT_EQ(r.read(c.offset), c.read_back);
  }
  // CR: the ready flags and HSICAL are read-only; HSITRIM takes its five bits.
  r.write(kCr, RCC_CR_HSION | RCC_CR_HSITRIM);
  EXPECT_EQ(r.read(kCr), RCC_CR_HSION | RCC_CR_HSIRDY | RCC_CR_HSITRIM |
                             (ClockController::kHsiCalibration << RCC_CR_HSICAL_Pos));
  r.write(kCr, RCC_CR_HSION | RCC_CR_HSICAL);
  EXPECT_EQ(r.read(kCr) & RCC_CR_HSICAL, ClockController::kHsiCalibration << RCC_CR_HSICAL_Pos);
}

TEST(ClockController, OscillatorsBecomeReadyAfterTheirStartUpTime) {
  struct Case {
    const char *name;
    uint32_t enable_offset, enable_bit, ready_offset, ready_bit;
    Ticks BoardOptions::*startup;
    bool present;
    Ticks custom_startup;  // 0: the default
  };
  const Case cases[] = {
      {"HSE", kCr, RCC_CR_HSEON, kCr, RCC_CR_HSERDY, &BoardOptions::hse_startup, true, 0},
      {"HSE missing", kCr, RCC_CR_HSEON, kCr, RCC_CR_HSERDY, &BoardOptions::hse_startup, false, 0},
      {"LSE", kBdcr, RCC_BDCR_LSEON, kBdcr, RCC_BDCR_LSERDY, &BoardOptions::lse_startup, true, 0},
      {"LSE late", kBdcr, RCC_BDCR_LSEON, kBdcr, RCC_BDCR_LSERDY, &BoardOptions::lse_startup, true,
       40 * kTicksPerSecond},
      {"LSE missing", kBdcr, RCC_BDCR_LSEON, kBdcr, RCC_BDCR_LSERDY, &BoardOptions::lse_startup,
       false, 0},
      {"LSI", kCsr, RCC_CSR_LSION, kCsr, RCC_CSR_LSIRDY, &BoardOptions::lsi_startup, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BoardOptions o;
    o.hse_present = o.lse_present = c.present;
    if (c.custom_startup != 0) o.*c.startup = c.custom_startup;
    Rcc r(o);
    r.dbp = true;
    const Ticks startup = r.opts().*c.startup;
    r.ctx.advance_ms(1);  // the start-up counts from the enable, not from reset
    r.set(c.enable_offset, c.enable_bit);
    r.ctx.advance(startup - 1);
    EXPECT_FALSE(r.is_set(c.ready_offset, c.ready_bit)) << "one tick before its start-up time";
    r.ctx.advance(1);
    EXPECT_EQ(r.is_set(c.ready_offset, c.ready_bit), c.present);
    r.ctx.advance(100 * kTicksPerSecond);
    EXPECT_EQ(r.is_set(c.ready_offset, c.ready_bit), c.present) << "a missing crystal never";
    r.clear(c.enable_offset, c.enable_bit);
    EXPECT_FALSE(r.is_set(c.ready_offset, c.ready_bit)) << "switched off: not ready at once";
    r.set(c.enable_offset, c.enable_bit);
    EXPECT_FALSE(r.is_set(c.ready_offset, c.ready_bit)) << "restarted: a new start-up time";
  }
}

TEST(ClockController, PllLocksOnlyWhileItsSourceRuns) {
  Rcc r;
  const BoardOptions &o = r.opts();
  // PLL on an HSE that is not ready yet: it locks pll_lock after the HSE is ready.
  r.write(kCfgr, RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL9);
  r.set(kCr, RCC_CR_HSEON | RCC_CR_PLLON);
  r.ctx.advance(o.hse_startup + o.pll_lock - 1);
  EXPECT_FALSE(r.is_set(kCr, RCC_CR_PLLRDY));
  r.ctx.advance(1);
  EXPECT_TRUE(r.is_set(kCr, RCC_CR_PLLRDY));

  // The PLL fields take no write while the PLL runs.
  r.write(kCfgr, RCC_CFGR_PLLMULL4);
  EXPECT_EQ(r.read(kCfgr), RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL9);

  // Its source stopped: the lock is lost; restarted: the HSE start-up, then the lock again.
  r.clear(kCr, RCC_CR_HSEON);
  EXPECT_FALSE(r.is_set(kCr, RCC_CR_PLLRDY));
  r.set(kCr, RCC_CR_HSEON);
  r.ctx.advance(o.hse_startup + o.pll_lock - 1);
  EXPECT_FALSE(r.is_set(kCr, RCC_CR_PLLRDY));
  r.ctx.advance(1);
  EXPECT_TRUE(r.is_set(kCr, RCC_CR_PLLRDY));

  // Off, reconfigured on the HSI / 2 (always running): locked pll_lock after PLLON.
  r.clear(kCr, RCC_CR_PLLON);
  EXPECT_FALSE(r.is_set(kCr, RCC_CR_PLLRDY));
  r.write(kCfgr, RCC_CFGR_PLLMULL16);
  EXPECT_EQ(r.read(kCfgr), RCC_CFGR_PLLMULL16);
  r.set(kCr, RCC_CR_PLLON);
  r.ctx.advance(o.pll_lock - 1);
  EXPECT_FALSE(r.is_set(kCr, RCC_CR_PLLRDY));
  r.ctx.advance(1);
  EXPECT_TRUE(r.is_set(kCr, RCC_CR_PLLRDY));

  // Without an HSE on the board, a PLL on the HSE never locks.
  BoardOptions no_hse;
  no_hse.hse_present = false;
  Rcc bare(no_hse);
  bare.write(kCfgr, RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL9);
  bare.set(kCr, RCC_CR_HSEON | RCC_CR_PLLON);
  bare.ctx.advance(kTicksPerSecond);
  EXPECT_FALSE(bare.is_set(kCr, RCC_CR_PLLRDY));
}

TEST(ClockController, OscillatorsInUseCannotBeStopped) {
  Rcc r;
  const BoardOptions &o = r.opts();
  // On the HSI at reset: HSION stays.
  r.clear(kCr, RCC_CR_HSION);
  EXPECT_TRUE(r.is_set(kCr, RCC_CR_HSION | RCC_CR_HSIRDY));

  // SYSCLK from the HSE: HSEON stays, and HSEBYP takes no write while the HSE runs; the
  // HSI may now stop, and restarts with its start-up time.
  r.set(kCr, RCC_CR_HSEON);
  r.ctx.advance(o.hse_startup);
  r.write(kCfgr, RCC_CFGR_SW_HSE);
  ASSERT_EQ(r.read(kCfgr) & RCC_CFGR_SWS, RCC_CFGR_SWS_HSE);
  r.clear(kCr, RCC_CR_HSEON);
  r.set(kCr, RCC_CR_HSEBYP);
  EXPECT_EQ(r.read(kCr) & (RCC_CR_HSEON | RCC_CR_HSEBYP), RCC_CR_HSEON);
  r.clear(kCr, RCC_CR_HSION);
  EXPECT_FALSE(r.is_set(kCr, RCC_CR_HSIRDY));
  r.set(kCr, RCC_CR_HSION);
  EXPECT_FALSE(r.is_set(kCr, RCC_CR_HSIRDY));
  r.ctx.advance(o.hsi_startup);
  EXPECT_TRUE(r.is_set(kCr, RCC_CR_HSIRDY));

  // SYSCLK from the PLL on the HSE: neither PLLON nor HSEON can be cleared.
  r.write(kCfgr, RCC_CFGR_SW_HSE | RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL6);
  r.set(kCr, RCC_CR_PLLON);
  r.ctx.advance(o.pll_lock);
  r.write(kCfgr, RCC_CFGR_SW_PLL | RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL6);
  ASSERT_EQ(r.read(kCfgr) & RCC_CFGR_SWS, RCC_CFGR_SWS_PLL);
  r.clear(kCr, RCC_CR_PLLON | RCC_CR_HSEON);
  EXPECT_TRUE(r.is_set(kCr, RCC_CR_PLLON | RCC_CR_PLLRDY | RCC_CR_HSEON | RCC_CR_HSERDY));
  EXPECT_EQ(r.hz(Clock::Sysclk), 48'000'000U);
  r.clear(kCr, RCC_CR_HSION);
  EXPECT_FALSE(r.is_set(kCr, RCC_CR_HSION)) << "the HSI feeds nothing";

  // SYSCLK from a PLL on the HSI / 2: HSION stays.
  Rcc h;
  h.write(kCfgr, RCC_CFGR_PLLMULL12);
  h.set(kCr, RCC_CR_PLLON);
  h.ctx.advance(o.pll_lock);
  h.write(kCfgr, RCC_CFGR_SW_PLL | RCC_CFGR_PLLMULL12);
  h.clear(kCr, RCC_CR_HSION | RCC_CR_PLLON);
  EXPECT_TRUE(h.is_set(kCr, RCC_CR_HSION | RCC_CR_PLLON));
  EXPECT_EQ(h.hz(Clock::Sysclk), 48'000'000U);

  // LSEBYP takes no write while the LSE runs.
  r.dbp = true;
  r.set(kBdcr, RCC_BDCR_LSEON);
  r.set(kBdcr, RCC_BDCR_LSEBYP);
  EXPECT_FALSE(r.is_set(kBdcr, RCC_BDCR_LSEBYP));
  r.clear(kBdcr, RCC_BDCR_LSEON);
  r.set(kBdcr, RCC_BDCR_LSEBYP);
  EXPECT_EQ(r.read(kBdcr), RCC_BDCR_LSEBYP) << "off: LSEBYP takes the write";
}

TEST(ClockController, SwitchHappensWhenTheSelectedSourceIsReady) {
  Rcc r;
  const BoardOptions &o = r.opts();
  constexpr uint32_t kPll72 = RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL9;
  r.write(kCfgr, kPll72);
  r.set(kCr, RCC_CR_HSEON | RCC_CR_PLLON);
  r.write(kCfgr, kPll72 | RCC_CFGR_SW_PLL);
  EXPECT_EQ(r.read(kCfgr) & RCC_CFGR_SWS, RCC_CFGR_SWS_HSI) << "the PLL is not locked yet";
  r.clear(kCr, RCC_CR_PLLON);
  EXPECT_TRUE(r.is_set(kCr, RCC_CR_PLLON)) << "selected to become SYSCLK, it cannot stop";
  const int changes = r.ctx.clock_changes();
  // The switch happens when the PLL locks, without any read: the board hears it then.
  r.ctx.advance(o.hse_startup + o.pll_lock - 1);
  EXPECT_EQ(r.ctx.clock_changes(), changes);
  EXPECT_EQ(r.hz(Clock::Core), 8'000'000U);
  r.ctx.advance(1);
  EXPECT_EQ(r.ctx.clock_changes(), changes + 1);
  EXPECT_EQ(r.hz(Clock::Core), 72'000'000U);
  EXPECT_EQ(r.read(kCfgr) & RCC_CFGR_SWS, RCC_CFGR_SWS_PLL);

  // A switch to a ready source is immediate; SW = 3 switches nothing.
  r.write(kCfgr, kPll72 | RCC_CFGR_SW_HSI);
  EXPECT_EQ(r.read(kCfgr) & RCC_CFGR_SWS, RCC_CFGR_SWS_HSI);
  r.write(kCfgr, kPll72 | RCC_CFGR_SW);
  r.ctx.advance_ms(10);
  EXPECT_EQ(r.read(kCfgr) & RCC_CFGR_SWS, RCC_CFGR_SWS_HSI);

  // A pending switch given up before its source is ready does not happen.
  Rcc p;
  p.write(kCfgr, RCC_CFGR_PLLMULL9);
  p.set(kCr, RCC_CR_PLLON);
  p.write(kCfgr, RCC_CFGR_PLLMULL9 | RCC_CFGR_SW_PLL);
  p.write(kCfgr, RCC_CFGR_PLLMULL9 | RCC_CFGR_SW_HSI);
  p.ctx.advance(o.pll_lock);
  EXPECT_EQ(p.read(kCfgr) & RCC_CFGR_SWS, RCC_CFGR_SWS_HSI);
  EXPECT_EQ(p.hz(Clock::Sysclk), 8'000'000U);
}

TEST(ClockController, HalLikeBringUpGivesTheClockTreeOfThe72MHzBoard) {
  Rcc r;
  r.hal_like_bring_up();
  expect_clocks(r, 72'000'000, 72'000'000, 36'000'000, 72'000'000, 72'000'000, 72'000'000,
                12'000'000, 32'768);
  EXPECT_TRUE(r.is_set(kCr, RCC_CR_HSION | RCC_CR_HSIRDY)) << "the HSI keeps running";

  // A SystemInit-like return to the reset clock tree from there, in its order: HSI on,
  // SYSCLK from the HSI with every divider 1 and no clock output, HSE, clock security and
  // PLL off, then HSEBYP, then the PLL fields and USBPRE, then every clock interrupt off.
  r.set(kCr, RCC_CR_HSION);
  r.clear(kCfgr, RCC_CFGR_SW | RCC_CFGR_HPRE | RCC_CFGR_PPRE1 | RCC_CFGR_PPRE2 | RCC_CFGR_ADCPRE |
                     RCC_CFGR_MCO);
  r.clear(kCr, RCC_CR_HSEON | RCC_CR_CSSON | RCC_CR_PLLON);
  r.clear(kCr, RCC_CR_HSEBYP);
  r.clear(kCfgr, RCC_CFGR_PLLSRC | RCC_CFGR_PLLXTPRE | RCC_CFGR_PLLMULL | RCC_CFGR_USBPRE);
  r.write(kCir, RCC_CIR_LSIRDYC | RCC_CIR_LSERDYC | RCC_CIR_HSIRDYC | RCC_CIR_HSERDYC |
                    RCC_CIR_PLLRDYC | RCC_CIR_CSSC);
  EXPECT_EQ(r.read(kCr), 0x00000083U | (ClockController::kHsiCalibration << 8));
  EXPECT_EQ(r.read(kCfgr), 0U);
  expect_clocks(r, 8'000'000, 8'000'000, 8'000'000, 8'000'000, 8'000'000, 8'000'000, 4'000'000,
                32'768);
}

TEST(ClockController, FrequenciesFollowThePllAndTheDividers) {
  struct Case {
    uint32_t cfgr;  // SW = PLL with the PLL fields, dividers
    uint32_t sysclk, core, pclk1, pclk2, tim1, tim2, adc;
  };
  constexpr uint32_t kHse = RCC_CFGR_PLLSRC;
  constexpr uint32_t kHseHalf = RCC_CFGR_PLLSRC | RCC_CFGR_PLLXTPRE;
  const Case cases[] = {
      {kHse | RCC_CFGR_PLLMULL9, 72'000'000, 72'000'000, 72'000'000, 72'000'000, 72'000'000,
       72'000'000, 36'000'000},
      {kHse | RCC_CFGR_PLLMULL9 | RCC_CFGR_PPRE1_DIV2 | RCC_CFGR_PPRE2_DIV4 | RCC_CFGR_ADCPRE_DIV8,
       72'000'000, 72'000'000, 36'000'000, 18'000'000, 72'000'000, 36'000'000, 2'250'000},
      {kHse | RCC_CFGR_PLLMULL9 | RCC_CFGR_HPRE_DIV2 | RCC_CFGR_PPRE1_DIV16 | RCC_CFGR_ADCPRE_DIV4,
       72'000'000, 36'000'000, 2'250'000, 36'000'000, 4'500'000, 36'000'000, 9'000'000},
      {kHse | RCC_CFGR_PLLMULL9 | RCC_CFGR_HPRE_DIV512 | RCC_CFGR_PPRE2_DIV8, 72'000'000, 140'625,
       140'625, 17'578, 140'625, 35'156, 8'789},
      {kHseHalf | RCC_CFGR_PLLMULL9 | RCC_CFGR_HPRE_DIV64 | RCC_CFGR_ADCPRE_DIV6, 36'000'000,
       562'500, 562'500, 562'500, 562'500, 562'500, 93'750},
      // PLLMULL 15 multiplies by 16, like 14; the HSI enters the PLL halved.
      {RCC_CFGR_PLLMULL, 64'000'000, 64'000'000, 64'000'000, 64'000'000, 64'000'000, 64'000'000,
       32'000'000},
      {RCC_CFGR_PLLMULL2 | RCC_CFGR_PPRE1_DIV8 | RCC_CFGR_ADCPRE_DIV6, 8'000'000, 8'000'000,
       1'000'000, 8'000'000, 2'000'000, 8'000'000, 1'333'333},
      // HPRE codes below 8 and PPRE codes below 4 divide by 1.
      {kHse | RCC_CFGR_PLLMULL3 | (7U << RCC_CFGR_HPRE_Pos) | (3U << RCC_CFGR_PPRE1_Pos),
       24'000'000, 24'000'000, 24'000'000, 24'000'000, 24'000'000, 24'000'000, 12'000'000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "CFGR 0x" << std::hex << c.cfgr);
    Rcc r;
    r.set(kCr, RCC_CR_HSEON);
    r.write(kCfgr, c.cfgr & (RCC_CFGR_PLLSRC | RCC_CFGR_PLLXTPRE | RCC_CFGR_PLLMULL));
    r.set(kCr, RCC_CR_PLLON);
    r.ctx.advance_ms(5);
    r.write(kCfgr, c.cfgr | RCC_CFGR_SW_PLL);
    expect_clocks(r, c.sysclk, c.core, c.pclk1, c.pclk2, c.tim1, c.tim2, c.adc, 0);
  }
}

TEST(ClockController, AnnouncesEachFrequencyChangeAndNoOther) {
  Rcc r;
  const BoardOptions &o = r.opts();
  auto changes_of = [&r](auto step) {
    const int before = r.ctx.clock_changes();
    step();
    return r.ctx.clock_changes() - before;
  };
  r.dbp = true;
  // Writes that change no frequency: oscillators, gates, CIR, a divider rewritten as it is,
  // the PLL becoming ready while it feeds nothing.
  EXPECT_EQ(changes_of([&] {
              r.set(kCr, RCC_CR_HSEON | RCC_CR_PLLON);
              r.write(kAhbenr, 0x55);
              r.write(kApb1enr, RCC_APB1ENR_PWREN);
              r.write(kCir, RCC_CIR_LSIRDYC);
              r.write(kCfgr, 0);
              r.ctx.advance(o.hse_startup + o.pll_lock);
              r.read(kCr);
            }),
            0);
  EXPECT_EQ(changes_of([&] { r.write(kCfgr, RCC_CFGR_PPRE1_DIV2); }), 1);
  EXPECT_EQ(changes_of([&] { r.write(kCfgr, RCC_CFGR_PPRE1_DIV2 | RCC_CFGR_USBPRE); }), 0);
  EXPECT_EQ(changes_of([&] { r.write(kCfgr, RCC_CFGR_PPRE1_DIV2 | RCC_CFGR_ADCPRE_DIV8); }), 1);
  EXPECT_EQ(changes_of([&] { r.write(kCfgr, RCC_CFGR_SW_HSE); }), 1) << "dividers and SWS";

  // The RTC clock: the LSE becoming ready is announced, at that moment, only once the RTC
  // is enabled on it.
  EXPECT_EQ(changes_of([&] {
              r.set(kBdcr, RCC_BDCR_LSEON | RCC_BDCR_RTCSEL_LSE);
              r.ctx.advance(o.lse_startup);
            }),
            0);
  EXPECT_EQ(r.hz(Clock::Rtc), 0U) << "RTCEN is 0";
  EXPECT_EQ(changes_of([&] { r.set(kBdcr, RCC_BDCR_RTCEN); }), 1);
  EXPECT_EQ(r.hz(Clock::Rtc), ClockController::kLseHz);
  EXPECT_EQ(changes_of([&] { r.clear(kBdcr, RCC_BDCR_LSEON); }), 1) << "the LSE stops";
  EXPECT_EQ(r.hz(Clock::Rtc), 0U);
  r.set(kBdcr, RCC_BDCR_LSEON);
  EXPECT_EQ(changes_of([&] { r.ctx.advance(o.lse_startup - 1); }), 0);
  EXPECT_EQ(changes_of([&] { r.ctx.advance(1); }), 1) << "heard at the ready edge, unread";
  EXPECT_EQ(r.hz(Clock::Rtc), ClockController::kLseHz);
}

TEST(ClockController, RtcClockFromEachSource) {
  struct Case {
    uint32_t rtcsel;
    uint32_t hz;  // once its source runs
  };
  for (const Case c : {Case{RCC_BDCR_RTCSEL_LSE, 32'768}, Case{RCC_BDCR_RTCSEL_LSI, 40'000},
                       Case{RCC_BDCR_RTCSEL_HSE, 62'500}, Case{RCC_BDCR_RTCSEL_NOCLOCK, 0}}) {
    SCOPED_TRACE(c.rtcsel);
    Rcc r;
    r.dbp = true;
    r.write(kBdcr, c.rtcsel | RCC_BDCR_RTCEN);
    EXPECT_EQ(r.hz(Clock::Rtc), 0U) << "its source is not running";
    r.set(kBdcr, RCC_BDCR_LSEON);
    r.set(kCsr, RCC_CSR_LSION);
    r.set(kCr, RCC_CR_HSEON);
    r.ctx.advance(r.opts().lse_startup);
    EXPECT_EQ(r.hz(Clock::Rtc), c.hz);
  }
}

TEST(ClockController, GateAndResetOutputsFireOnChanges) {
  Rcc r;
  r.gate_calls = r.reset_calls = 0;
  r.set(kApb2enr, RCC_APB2ENR_AFIOEN);
  r.set(kApb1enr, RCC_APB1ENR_PWREN);
  r.clear(kAhbenr, RCC_AHBENR_FLITFEN);
  EXPECT_EQ(r.gate_calls, 3);
  r.set(kApb2enr, RCC_APB2ENR_AFIOEN);
  EXPECT_EQ(r.gate_calls, 3) << "no change, no call";
  EXPECT_EQ(r.rcc.apb2enr(), RCC_APB2ENR_AFIOEN);
  EXPECT_EQ(r.rcc.apb1enr(), RCC_APB1ENR_PWREN);
  EXPECT_EQ(r.rcc.ahbenr(), RCC_AHBENR_SRAMEN);

  r.set(kApb1rstr, RCC_APB1RSTR_TIM3RST);
  EXPECT_EQ(r.rcc.apb1rstr(), RCC_APB1RSTR_TIM3RST);
  r.clear(kApb1rstr, RCC_APB1RSTR_TIM3RST);
  r.set(kApb2rstr, RCC_APB2RSTR_ADC1RST);
  EXPECT_EQ(r.rcc.apb2rstr(), RCC_APB2RSTR_ADC1RST);
  r.write(kApb2rstr, RCC_APB2RSTR_ADC1RST);
  EXPECT_EQ(r.reset_calls, 3);
  EXPECT_EQ(r.gate_calls, 3);

  // A reset brings the registers back and tells the blocks.
  r.ctx.reset_all(ResetKind::System);
  EXPECT_EQ(r.rcc.apb2enr(), 0U);
  EXPECT_EQ(r.rcc.ahbenr(), RCC_AHBENR_RESET_VALUE);
  EXPECT_EQ(r.rcc.apb2rstr(), 0U);
  EXPECT_EQ(r.gate_calls, 4);
  EXPECT_EQ(r.reset_calls, 4);
}

TEST(ClockController, ReadyInterruptsFlagTheEdgeWhileEnabled) {
  Rcc r;
  const BoardOptions &o = r.opts();
  r.write(kCir, RCC_CIR_HSERDYIE);
  r.set(kCr, RCC_CR_HSEON);
  r.set(kCsr, RCC_CSR_LSION);  // its interrupt is not enabled
  r.ctx.advance(o.hse_startup - 1);
  EXPECT_FALSE(r.ctx.irq_level(RCC_IRQn));
  r.ctx.advance(1);
  EXPECT_TRUE(r.ctx.irq_level(RCC_IRQn)) << "raised at the ready edge, unread";
  EXPECT_EQ(r.read(kCir), RCC_CIR_HSERDYIE | RCC_CIR_HSERDYF);

  r.write(kCir, RCC_CIR_HSERDYIE | RCC_CIR_HSERDYC);
  EXPECT_EQ(r.read(kCir), RCC_CIR_HSERDYIE);
  EXPECT_FALSE(r.ctx.irq_level(RCC_IRQn));

  // Enabled after the edge: no flag. The flag stays once set while its enable is cleared,
  // and the line follows flag and enable.
  r.write(kCir, RCC_CIR_LSIRDYIE | RCC_CIR_PLLRDYIE);
  EXPECT_EQ(r.read(kCir), RCC_CIR_LSIRDYIE | RCC_CIR_PLLRDYIE);
  r.set(kCr, RCC_CR_PLLON);
  r.ctx.advance(o.pll_lock);
  EXPECT_TRUE(r.ctx.irq_level(RCC_IRQn));
  r.write(kCir, 0);
  EXPECT_EQ(r.read(kCir), RCC_CIR_PLLRDYF);
  EXPECT_FALSE(r.ctx.irq_level(RCC_IRQn));
  r.write(kCir, RCC_CIR_PLLRDYIE);
  EXPECT_TRUE(r.ctx.irq_level(RCC_IRQn));
}

TEST(ClockController, BackupDomainWritesNeedDbpAndRtcselIsWriteOnce) {
  Rcc r;
  r.write(kBdcr, RCC_BDCR_LSEON | RCC_BDCR_RTCSEL_LSE | RCC_BDCR_RTCEN);
  EXPECT_EQ(r.read(kBdcr), 0U) << "write-protected without DBP";
  r.dbp = true;
  r.write(kBdcr, RCC_BDCR_RTCSEL_LSE | RCC_BDCR_RTCEN);
  EXPECT_EQ(r.read(kBdcr), RCC_BDCR_RTCSEL_LSE | RCC_BDCR_RTCEN);
  r.write(kBdcr, RCC_BDCR_RTCSEL_HSE);
  EXPECT_EQ(r.read(kBdcr), RCC_BDCR_RTCSEL_LSE) << "RTCSEL keeps its first source";
  r.write(kBdcr, RCC_BDCR_RTCSEL_NOCLOCK);
  EXPECT_EQ(r.read(kBdcr), RCC_BDCR_RTCSEL_LSE);

  // BDRST (not write-protected) resets the domain and holds it while set.
  r.set(kBdcr, RCC_BDCR_LSEON);
  r.dbp = false;
  r.set(kBdcr, RCC_BDCR_BDRST);
  EXPECT_EQ(r.backup_resets, 1);
  EXPECT_TRUE(r.rcc.backup_domain_in_reset());
  EXPECT_EQ(r.read(kBdcr), RCC_BDCR_BDRST);
  r.dbp = true;
  r.write(kBdcr, RCC_BDCR_BDRST | RCC_BDCR_LSEON | RCC_BDCR_RTCSEL_LSI);
  EXPECT_EQ(r.read(kBdcr), RCC_BDCR_BDRST) << "held in reset";
  EXPECT_EQ(r.backup_resets, 1) << "fired when BDRST is set, not while it stays";
  r.write(kBdcr, 0);
  EXPECT_FALSE(r.rcc.backup_domain_in_reset());
  r.write(kBdcr, RCC_BDCR_RTCSEL_HSE);
  EXPECT_EQ(r.read(kBdcr), RCC_BDCR_RTCSEL_HSE) << "after the reset RTCSEL takes a new source";
}

TEST(ClockController, BackupDomainSurvivesASystemResetOnly) {
  Rcc r;
  const BoardOptions &o = r.opts();
  r.dbp = true;
  r.write(kBdcr, RCC_BDCR_LSEON | RCC_BDCR_RTCSEL_LSE | RCC_BDCR_RTCEN);
  r.ctx.advance(o.lse_startup / 2);
  // A system reset while the LSE starts: it keeps starting, and the RTC clock still comes
  // when it is ready (the board dropped every event at the reset).
  r.ctx.reset_all(ResetKind::System);
  const int changes = r.ctx.clock_changes();
  EXPECT_EQ(r.read(kBdcr), RCC_BDCR_LSEON | RCC_BDCR_RTCSEL_LSE | RCC_BDCR_RTCEN);
  r.ctx.advance(o.lse_startup - o.lse_startup / 2);
  EXPECT_EQ(r.ctx.clock_changes(), changes + 1);
  EXPECT_EQ(r.hz(Clock::Rtc), ClockController::kLseHz);

  r.ctx.reset_all(ResetKind::System);
  EXPECT_EQ(r.read(kBdcr), RCC_BDCR_LSEON | RCC_BDCR_LSERDY | RCC_BDCR_RTCSEL_LSE | RCC_BDCR_RTCEN)
      << "the LSE runs on";
  EXPECT_EQ(r.hz(Clock::Rtc), ClockController::kLseHz);

  r.set(kBdcr, RCC_BDCR_BDRST);
  r.ctx.reset_all(ResetKind::System);
  EXPECT_EQ(r.read(kBdcr), 0U) << "BDRST is cleared by the reset, its effect stays";

  r.write(kBdcr, RCC_BDCR_LSEON | RCC_BDCR_RTCSEL_LSE);
  r.ctx.reset_all(ResetKind::PowerOn);
  EXPECT_EQ(r.read(kBdcr), 0U);
  r.ctx.advance(o.lse_startup);
  EXPECT_EQ(r.read(kBdcr), 0U);
}

TEST(ClockController, ForeignRtcLeavesTheRtcOnTheLsi) {
  BoardOptions o;
  o.backup_domain = BackupDomainAtPowerOn::ForeignRtc;
  Rcc r(o);
  EXPECT_EQ(r.read(kBdcr), RCC_BDCR_RTCSEL_LSI | RCC_BDCR_RTCEN);
  EXPECT_EQ(r.hz(Clock::Rtc), 0U) << "the LSI is off after the power-on";
  r.set(kCsr, RCC_CSR_LSION);
  r.ctx.advance(o.lsi_startup);
  EXPECT_EQ(r.hz(Clock::Rtc), ClockController::kLsiHz);
  r.dbp = true;
  r.write(kBdcr, RCC_BDCR_RTCSEL_LSE | RCC_BDCR_RTCEN);
  EXPECT_EQ(r.read(kBdcr) & RCC_BDCR_RTCSEL, RCC_BDCR_RTCSEL_LSI) << "only BDRST changes it";
}

TEST(ClockController, ResetFlagsAndLsi) {
  Rcc r;
  r.set(kCsr, RCC_CSR_RMVF | RCC_CSR_LSION);
  EXPECT_EQ(r.read(kCsr), RCC_CSR_LSION);
  r.ctx.reset_all(ResetKind::System);
  EXPECT_EQ(r.read(kCsr), RCC_CSR_PINRSTF) << "the LSI stops; the pin flag comes";
  r.ctx.reset_all(ResetKind::PowerOn);
  EXPECT_EQ(r.read(kCsr), RCC_CSR_PORRSTF | RCC_CSR_PINRSTF);
  r.ctx.reset_all(ResetKind::System);
  EXPECT_EQ(r.read(kCsr), RCC_CSR_PORRSTF | RCC_CSR_PINRSTF) << "flags survive";
}

TEST(ClockController, SystemResetReturnsTheClockTreeToTheHsi) {
  Rcc r;
  r.hal_like_bring_up();
  r.ctx.reset_all(ResetKind::System);
  expect_clocks(r, 8'000'000, 8'000'000, 8'000'000, 8'000'000, 8'000'000, 8'000'000, 4'000'000,
                32'768);
  EXPECT_EQ(r.read(kCr), 0x00000083U | (ClockController::kHsiCalibration << 8));
  EXPECT_EQ(r.read(kCfgr), 0U);
}

}  // namespace
}  // namespace vboard
