// The RTC as RM0008 describes it, driven through its registers on a ModelContext: the core
// counting from the RTC clock, configuration mode and its write operation, RSF and the APB
// interface's copies, the flags, the interrupt and alarm lines, the tamper-pin pulses and
// the backup domain's lifetime across resets.
#include "real_time_clock.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "model_context.h"
#include "stm32f103_irq.h"
#include "stm32f103_rtc_registers.h"

namespace vboard {
namespace {

// Offsets come from the register struct itself, so the tests address the same layout that the
// model's register interface is given.
constexpr uint32_t kCrh = offsetof(RTC_TypeDef, CRH);
constexpr uint32_t kCrl = offsetof(RTC_TypeDef, CRL);
constexpr uint32_t kPrlh = offsetof(RTC_TypeDef, PRLH);
constexpr uint32_t kPrll = offsetof(RTC_TypeDef, PRLL);
constexpr uint32_t kDivh = offsetof(RTC_TypeDef, DIVH);
constexpr uint32_t kDivl = offsetof(RTC_TypeDef, DIVL);
constexpr uint32_t kCnth = offsetof(RTC_TypeDef, CNTH);
constexpr uint32_t kCntl = offsetof(RTC_TypeDef, CNTL);
constexpr uint32_t kAlrh = offsetof(RTC_TypeDef, ALRH);
constexpr uint32_t kAlrl = offsetof(RTC_TypeDef, ALRL);

constexpr uint32_t kLse = 32768;
// Being 64-bit, products such as `10 * kLseCycles + 5` are computed in 64 bits.
constexpr uint64_t kLseCycles = kLse;  // cycles of the LSE in a second
// Writing 1 to the rc_w0 bits of CRL leaves them as they are.
constexpr uint32_t kKeepFlags = RTC_CRL_SECF | RTC_CRL_ALRF | RTC_CRL_OWF | RTC_CRL_RSF;

// What `configure` should write. An empty member leaves that register untouched, so the core keeps
// its present value. The order prl, cnt, alr matters because the tests fill this by position.
struct Values {
  std::optional<uint32_t> prl, cnt, alr;
};

// One RTC on a ModelContext, powered on at time 0 with its RTC clock at `hz` and its APB
// side clocked. Time moves in whole RTC clock periods unless a test says otherwise, so that
// register writes fall on clock edges.
struct Bench {
  // The clock is set before the model is added, so the power-on reset in `add` already sees the
  // rate. The interface clock is opened last, and register accesses go unanswered until then.
  explicit Bench(uint32_t hz = kLse, BoardOptions options = {}) : ctx(std::move(options)) {
    ctx.set_clock(Clock::Rtc, hz);
    ctx.add(rtc);
    rtc.set_clock_enabled(true);
  }
  // Divides by the current rate, so a bench built with 0 Hz must call `set_clock` before this or
  // `periods`. The tests equate 32768 periods with `kTicksPerSecond`, which needs the division to
  // be exact.
  Ticks period() const { return kTicksPerSecond / ctx.clocks().hz(Clock::Rtc); }
  void periods(uint64_t n) { ctx.advance(n * period()); }
  uint32_t reg(uint32_t offset) { return ctx.read(rtc, offset); }
  void set(uint32_t offset, uint32_t value) { ctx.write(rtc, offset, value); }
  uint32_t crl() { return reg(kCrl); }
  bool rtoff() { return (crl() & RTC_CRL_RTOFF) != 0; }
  bool rsf() { return (crl() & RTC_CRL_RSF) != 0; }
  // Reads the interface's copy, which can lag behind the core or read 0 after a reset.
  // `rtc.counter_now()` gives the core's own value. No time passes between the two halves, so they
  // belong together.
  uint32_t counter() { return (reg(kCnth) << 16) | reg(kCntl); }
  uint32_t divider() { return (reg(kDivh) << 16) | reg(kDivl); }

  // The flag bits are written as 1 so that entering the mode does not clear a flag that a test is
  // about to check.
  void enter_configuration() { set(kCrl, kKeepFlags | RTC_CRL_CNF); }
  // Writing CNF as 0 is what starts the write operation. RTOFF then reads 0 until it ends.
  void exit_configuration() { set(kCrl, kKeepFlags); }
  void write_halves(uint32_t high, uint32_t low, uint32_t value) {
    set(high, value >> 16);
    set(low, value & 0xFFFF);
  }
  // The reference manual's procedure: CNF set, the registers written, CNF cleared, RTOFF
  // waited for (three RTC clock cycles from a write on an edge).
  void configure(const Values &v) {
    // This write is lost if an earlier write operation is still running, so RTOFF must be 1 on
    // entry. The call also moves time on by three periods and returns at the instant the new
    // values load, which is why callers count from its return.
    enter_configuration();
    if (v.prl) write_halves(kPrlh, kPrll, *v.prl);
    if (v.cnt) write_halves(kCnth, kCntl, *v.cnt);
    if (v.alr) write_halves(kAlrh, kAlrl, *v.alr);
    exit_configuration();
    periods(3);
    EXPECT_TRUE(rtoff()) << "the write operation has completed";
  }

  // Declared before `rtc`, so it is constructed first and destroyed last: the context outlives the
  // model that is attached to it.
  ModelContext ctx;
  RealTimeClock rtc;
};

// Core state is read through the model's accessors as well as the registers, because PRL reads
// back as 0 and could not be checked otherwise.
TEST(RealTimeClock, ResetValuesAndAccessKinds) {
  Bench b;
  EXPECT_EQ(b.reg(kCrh), 0U);
  EXPECT_EQ(b.crl(), RTC_CRL_RESET_VALUE);
  EXPECT_EQ(b.rtc.counter_now(), 0U);
  EXPECT_EQ(b.rtc.prescaler_reload(), RTC_PRLL_RESET_VALUE);
  EXPECT_EQ(b.rtc.divider_now(), RTC_DIVL_RESET_VALUE);
  EXPECT_TRUE(b.rtc.running());

  b.set(kCrh, 0xFFFFFFFF);
  EXPECT_EQ(b.reg(kCrh), RTC_CRH_SECIE | RTC_CRH_ALRIE | RTC_CRH_OWIE) << "reserved bits stay 0";
  b.set(kDivh, 0xF);
  b.set(kDivl, 0x1234);
  EXPECT_EQ(b.rtc.divider_now(), RTC_DIVL_RESET_VALUE) << "DIV is read-only";

  // Each value has bits in both halves, for example PRL 0x54321 goes out as PRLH 0x5 and PRLL
  // 0x4321, so a lost or swapped half would show.
  b.configure({0x54321, 0x89ABCDEF, 0x13572468});
  for (const uint32_t offset : {kPrlh, kPrll, kAlrh, kAlrl}) {
    EXPECT_EQ(b.reg(offset), 0U) << "write-only register at " << offset;
  }
  EXPECT_EQ(b.rtc.prescaler_reload(), 0x54321U);
  EXPECT_EQ(b.counter(), 0x89ABCDEFU);
  EXPECT_EQ(b.divider(), 0x54321U) << "DIV reloads from PRL with the new values";
}

TEST(RealTimeClock, CountsFromTheRtcClockThroughThePrescaler) {
  struct Case {
    std::optional<uint32_t> prl;  // none: the reset prescaler 0x8000, counting from power-on
    uint32_t hz;
    uint64_t cycles;  // after power-on, or after the new values took effect
    uint32_t counter;
    uint32_t divider;
  };
  // The counter gains one per PRL + 1 cycles and DIV counts down between wraps. With PRL 32767, 10
  // * 32768 + 5 cycles from 1000 give 1010 and 32767 - 5 = 32762. In the last row a PRL without
  // its high half would be 0 and would add 65536 to the counter instead of nothing.
  const Case cases[] = {
      {std::nullopt, kLse, 32768, 0, 0},
      {std::nullopt, kLse, 32769, 1, 0x8000},  // the reset reload divides by 0x8001
      {32767, kLse, 0, 1000, 32767},
      {32767, kLse, 16384, 1000, 16383},
      {32767, kLse, 32767, 1000, 0},
      {32767, kLse, 32768, 1001, 32767},
      {32767, kLse, 10 * kLseCycles + 5, 1010, 32762},
      {39999, 40000, 3 * uint64_t{40000}, 1003, 39999},  // LSI
      {127, 62500, 5 * uint64_t{128} + 127, 1005, 0},    // HSE / 128
      {0, kLse, 7, 1007, 0},                             // a wrap on every cycle
      {0xFFFFF, kLse, 0x100000, 1001, 0xFFFFF},          // the widest reload
      {0x10000, kLse, 0x10000, 1000, 0},                 // PRLH counts
  };
  for (const Case &c : cases) {
    Bench b(c.hz);
    // Rows without a prescaler skip this, so their cycles run from power-on at time 0. For the
    // others the load happens as `configure` returns, so the three periods it waits are not
    // counted.
    if (c.prl) b.configure({c.prl, 1000, std::nullopt});
    b.periods(c.cycles);
    EXPECT_EQ(b.counter(), c.counter) << "prl " << c.prl.value_or(0x8000) << " cycles " << c.cycles;
    EXPECT_EQ(b.divider(), c.divider) << "prl " << c.prl.value_or(0x8000) << " cycles " << c.cycles;
    EXPECT_EQ(b.rtc.counter_now(), c.counter);
    EXPECT_EQ(b.rtc.divider_now(), c.divider);
  }
}

TEST(RealTimeClock, ConfigurationValuesTakeEffectThreeCyclesAfterCnfClears) {
  Bench b;
  b.enter_configuration();
  b.write_halves(kCnth, kCntl, 0x00010002);
  b.write_halves(kPrlh, kPrll, 99);
  // Ten cycles in configuration mode: the core counts on with the old prescaler, so DIV falls by
  // 10, and RTOFF stays 1 because no write operation has begun.
  b.periods(10);
  EXPECT_EQ(b.crl() & (RTC_CRL_CNF | RTC_CRL_RTOFF), RTC_CRL_CNF | RTC_CRL_RTOFF);
  EXPECT_EQ(b.counter(), 0U) << "held until CNF clears";
  EXPECT_EQ(b.divider(), 0x8000U - 10U);
  EXPECT_EQ(b.rtc.prescaler_reload(), RTC_PRLL_RESET_VALUE);

  b.exit_configuration();
  EXPECT_FALSE(b.rtoff());
  // Stops one tick short of the third cycle, then takes that tick, which pins the load to an exact
  // instant.
  b.ctx.advance(3 * b.period() - 1);
  EXPECT_FALSE(b.rtoff());
  EXPECT_EQ(b.counter(), 0U);
  b.ctx.advance(1);
  EXPECT_TRUE(b.rtoff());
  EXPECT_EQ(b.counter(), 0x00010002U);
  EXPECT_EQ(b.divider(), 99U);
  // A reload of 99 divides by 100, so one increment comes exactly 100 periods after the load.
  b.periods(100);
  EXPECT_EQ(b.counter(), 0x00010003U) << "the new reload counts from the load on";
}

TEST(RealTimeClock, WriteOperationEndsOnTheFirstEdgeThreeCyclesOrMoreAfterCnfClears) {
  struct Case {
    Ticks clear_after_edge;
    Ticks rtoff_low_for;
  };
  constexpr Ticks p = kTicksPerSecond / kLse;
  // The operation ends on the first edge at least 3p after CNF clears. Cleared 1 tick after an
  // edge, 3p later is 3p + 1, so it waits for the edge at 4p and RTOFF is low for 4p - 1. Cleared
  // on an edge, 3p is itself an edge and no fourth cycle is added.
  const Case cases[] = {{0, 3 * p}, {1, 4 * p - 1}, {p / 2, 4 * p - p / 2}, {p - 1, 3 * p + 1}};
  for (const Case &c : cases) {
    Bench b;
    b.periods(5);
    b.enter_configuration();
    b.ctx.advance(c.clear_after_edge);
    b.exit_configuration();
    b.ctx.advance(c.rtoff_low_for - 1);
    EXPECT_FALSE(b.rtoff()) << "cleared " << c.clear_after_edge << " ticks after an edge";
    b.ctx.advance(1);
    EXPECT_TRUE(b.rtoff()) << "cleared " << c.clear_after_edge << " ticks after an edge";
  }
}

TEST(RealTimeClock, WritesOutsideConfigurationModeOrDuringAWriteOperationAreLost) {
  Bench b;
  b.configure({32767, 0x00030000, std::nullopt});
  b.write_halves(kCnth, kCntl, 0x12345678);  // CNF is 0
  b.write_halves(kPrlh, kPrll, 5);
  b.periods(5);
  EXPECT_EQ(b.counter(), 0x00030000U);
  EXPECT_EQ(b.rtc.prescaler_reload(), 32767U);

  b.enter_configuration();
  // The counter holds 0x00030000, so writing 5 to the low half must load 0x00030005.
  b.set(kCntl, 0x0005);  // one half only: the other keeps the core's value
  b.exit_configuration();
  // One of the three cycles has passed, so the next two writes fall inside the write operation.
  // The two periods after them complete it.
  b.periods(1);
  b.set(kCrh, RTC_CRH_SECIE);
  b.set(kCrl, RTC_CRL_CNF);  // would enter configuration mode and clear RSF
  b.periods(2);
  EXPECT_EQ(b.reg(kCrh), 0U) << "lost while RTOFF is 0";
  EXPECT_EQ(b.crl() & (RTC_CRL_CNF | RTC_CRL_RSF), RTC_CRL_RSF) << "lost while RTOFF is 0";
  EXPECT_EQ(b.counter(), 0x00030005U);

  // A reload of 32767 wraps once in any 32768 cycles, so SECF is set wherever DIV stood.
  b.periods(32768);  // SECF sets; a flag clear during a write operation is lost too
  b.enter_configuration();
  b.exit_configuration();
  b.set(kCrl, 0);
  b.periods(3);
  EXPECT_NE(b.crl() & RTC_CRL_SECF, 0U);
  // The same write that was lost a moment ago. Zeros in the rc_w0 bits clear the flags once the
  // operation has ended.
  b.set(kCrl, 0);
  EXPECT_EQ(b.crl() & RTC_CRL_SECF, 0U) << "accepted once RTOFF is 1";
}

TEST(RealTimeClock, WritesNeedBackupDomainWriteAccess) {
  Bench b;
  bool dbp = false;
  // The flag is captured by reference, so changing `dbp` later changes what the model is told
  // without installing a new callback.
  b.rtc.writes_allowed = [&dbp] { return dbp; };
  // One cycle more than 32768, because the reset prescaler 0x8000 divides by 0x8001.
  b.periods(32769);  // SECF sets at the first second
  b.set(kCrh, RTC_CRH_OWIE);
  b.set(kCrl, RTC_CRL_CNF);
  EXPECT_EQ(b.reg(kCrh), 0U);
  EXPECT_EQ(b.crl(), RTC_CRL_RTOFF | RTC_CRL_RSF | RTC_CRL_SECF) << "no CNF, flags kept";

  dbp = true;
  b.set(kCrh, RTC_CRH_OWIE);
  // Only CNF is written as 1, so the zeros clear RSF and SECF in the same write. This also shows
  // that the CRH write just before it did not pull RTOFF low.
  b.set(kCrl, RTC_CRL_CNF);
  EXPECT_EQ(b.reg(kCrh), RTC_CRH_OWIE);
  EXPECT_EQ(b.crl(), RTC_CRL_RTOFF | RTC_CRL_CNF);
}

TEST(RealTimeClock, WriteOperationWaitsForTheRtcClock) {
  // With a rate of 0 there is no period to count in, so time moves in milliseconds until a clock
  // is set.
  Bench b(0);
  EXPECT_FALSE(b.rtc.running());
  b.enter_configuration();
  b.write_halves(kCnth, kCntl, 77);
  b.exit_configuration();
  b.ctx.advance_ms(10'000);
  EXPECT_FALSE(b.rtoff()) << "never completes without an RTC clock";
  EXPECT_EQ(b.rtc.counter_now(), 0U);

  b.ctx.set_clock(Clock::Rtc, kLse);
  // The three cycles count from the moment the clock starts. The ten seconds spent without it
  // contribute nothing.
  b.ctx.advance(3 * b.period() - 1);
  EXPECT_FALSE(b.rtoff());
  b.ctx.advance(1);
  EXPECT_TRUE(b.rtoff());
  EXPECT_EQ(b.rtc.counter_now(), 77U);
}

TEST(RealTimeClock, RsfSetsAgainAtTheNextRtcClockEdge) {
  constexpr Ticks p = kTicksPerSecond / kLse;
  struct Case {
    Ticks clear_after_edge;
    Ticks low_for;
  };
  // Unlike the write operation, RSF waits for just the next edge: cleared 1 tick after an edge it
  // is low for p - 1, and cleared exactly on an edge it waits a whole period.
  for (const Case &c : {Case{0, p}, Case{1, p - 1}, Case{p / 2, p - p / 2}}) {
    Bench b;
    b.periods(4);
    EXPECT_TRUE(b.rsf());
    b.ctx.advance(c.clear_after_edge);
    b.set(kCrl, RTC_CRL_RSF);  // writing 1 leaves it
    EXPECT_TRUE(b.rsf());
    b.set(kCrl, 0);
    b.ctx.advance(c.low_for - 1);
    EXPECT_FALSE(b.rsf()) << "cleared " << c.clear_after_edge << " ticks after an edge";
    b.ctx.advance(1);
    EXPECT_TRUE(b.rsf()) << "cleared " << c.clear_after_edge << " ticks after an edge";
  }

  Bench stopped(0);
  stopped.set(kCrl, 0);
  stopped.ctx.advance_ms(5'000);
  EXPECT_FALSE(stopped.rsf()) << "no resynchronisation without an RTC clock";
}

TEST(RealTimeClock, AfterAnInterfaceResetOrGateTheCopiesWaitForTheNextEdge) {
  Bench b;
  b.configure({32767, 500, std::nullopt});
  // One wrap takes CNT from 500 to 501, and the 100 cycles left over take DIV from 32767 to 32667.
  b.periods(32768 + 100);  // CNT 501, DIV 32667

  // A system reset restarts the interface but not the core, so the copies read 0 until the next
  // edge brings in 501 and 32666.
  b.ctx.reset_all(ResetKind::System);
  EXPECT_EQ(b.crl(), RTC_CRL_RESET_VALUE) << "RSF and the flags cleared";
  EXPECT_EQ(b.counter(), 0U) << "not yet resynchronised";
  EXPECT_EQ(b.divider(), 0U);
  b.periods(1);
  EXPECT_TRUE(b.rsf());
  EXPECT_EQ(b.counter(), 501U);
  EXPECT_EQ(b.divider(), 32666U);

  // RSF is cleared with no edge between this and the gate closing, so finding it 0 later proves
  // that no copy was made in between.
  b.set(kCrl, 0);  // cleared before the gate closes
  b.rtc.set_clock_enabled(false);
  EXPECT_EQ(b.reg(kCntl), 0U) << "a gated interface does not answer";
  // One more wrap and 10 cycles: the core reaches 502 with DIV 32656, while the copies stay at 501
  // and 32666. The edge after the gate opens brings DIV to 32655.
  b.periods(32768 + 10);  // the core counts on
  EXPECT_EQ(b.rtc.counter_now(), 502U);
  b.rtc.set_clock_enabled(true);
  EXPECT_FALSE(b.rsf()) << "no update while gated";
  EXPECT_EQ(b.counter(), 501U) << "the copy from when the gate closed";
  EXPECT_EQ(b.divider(), 32666U);
  b.periods(1);
  EXPECT_TRUE(b.rsf());
  EXPECT_EQ(b.counter(), 502U);
  EXPECT_EQ(b.divider(), 32655U);
}

TEST(RealTimeClock, FlagsRaiseTheInterruptLineWithTheirEnables) {
  struct Case {
    const char *name;
    uint32_t enable;
    uint32_t flag;
    uint32_t counter;
    uint32_t alarm;
    uint64_t seconds;  // until the flag sets
  };
  // The alarms in the other two rows are parked on values the counter does not reach in the run.
  // The overflow row passes 0xFFFFFFFF on its way to 0, so its alarm sits at 0x7FFFFFFF instead.
  const Case cases[] = {
      {"second", RTC_CRH_SECIE, RTC_CRL_SECF, 100, 0xFFFFFFFF, 1},
      {"alarm", RTC_CRH_ALRIE, RTC_CRL_ALRF, 100, 103, 3},
      {"overflow", RTC_CRH_OWIE, RTC_CRL_OWF, 0xFFFFFFFE, 0x7FFFFFFF, 2},
  };
  for (const Case &c : cases) {
    for (const bool enabled : {true, false}) {
      Bench b;
      b.configure({32767, c.counter, c.alarm});
      b.set(kCrl, RTC_CRL_RSF);  // flags from the wait for RTOFF cleared
      if (enabled) b.set(kCrh, c.enable);
      b.ctx.advance(c.seconds * kTicksPerSecond - 1);
      EXPECT_FALSE(b.ctx.irq_level(RTC_IRQn)) << c.name;
      EXPECT_EQ(b.crl() & c.flag, 0U) << c.name;
      b.ctx.advance(1);
      EXPECT_EQ(b.ctx.irq_level(RTC_IRQn), enabled) << c.name << " enabled " << enabled;
      EXPECT_NE(b.crl() & c.flag, 0U) << c.name;
      // The cast wraps the sum as the counter does: 0xFFFFFFFE + 2 becomes 0.
      EXPECT_EQ(b.counter(), static_cast<uint32_t>(c.counter + c.seconds)) << c.name;
      if (!enabled) {
        b.set(kCrh, c.enable);
        EXPECT_TRUE(b.ctx.irq_level(RTC_IRQn)) << c.name << ": enabling a set flag";
      }
      // Writes 0 to the flag under test and 1 to the others, so the line must drop because of this
      // flag alone.
      b.set(kCrl, kKeepFlags & ~c.flag);
      EXPECT_FALSE(b.ctx.irq_level(RTC_IRQn)) << c.name << ": flag cleared";
      // One rising edge in either variant: at the flag when the enable was set beforehand, or at
      // the enable when the flag came first.
      EXPECT_EQ(b.ctx.irq_pulses(RTC_IRQn), 1) << c.name;
    }
  }
}

TEST(RealTimeClock, AlarmSetsOnTheIncrementThatReachesAlr) {
  Bench b;
  std::vector<std::pair<Ticks, bool>> alarm;
  b.rtc.alarm_signal = [&](bool level) { alarm.emplace_back(b.ctx.now(), level); };
  // From 10 the second increment reaches 12, so the alarm is due two seconds after the load.
  b.configure({32767, 10, 12});
  const Ticks loaded = b.ctx.now();
  b.periods(5 * kLseCycles);
  EXPECT_NE(b.crl() & RTC_CRL_ALRF, 0U);
  // Cleared five seconds after the load, which is the time expected for the falling level. The
  // signal holds until software clears ALRF and does not pulse.
  b.set(kCrl, kKeepFlags & ~RTC_CRL_ALRF);
  b.configure({std::nullopt, 12, std::nullopt});  // the counter written onto the alarm
  b.periods(32767);
  EXPECT_EQ(b.crl() & RTC_CRL_ALRF, 0U) << "a written counter is no increment";
  const std::vector<std::pair<Ticks, bool>> expected = {{loaded + 2 * kTicksPerSecond, true},
                                                        {loaded + 5 * kTicksPerSecond, false}};
  EXPECT_EQ(alarm, expected) << "EXTI line 17 follows ALRF, ALRIE or not";
}

TEST(RealTimeClock, SystemResetKeepsTheCoreCountingWithoutAStep) {
  Bench kept;
  // The twin gets the same settings and the same time but no reset, so any difference between the
  // two is a step caused by the reset.
  Bench twin;
  for (Bench *b : {&kept, &twin}) b->configure({32767, 5000, 5010});
  kept.periods(2 * kLseCycles + 1000);
  twin.periods(2 * kLseCycles + 1000);
  kept.set(kCrh, RTC_CRH_SECIE);
  kept.ctx.reset_all(ResetKind::System);
  EXPECT_EQ(kept.reg(kCrh), 0U);
  EXPECT_EQ(kept.crl(), RTC_CRL_RESET_VALUE);
  // Compares at once, after a few cycles, within a second and over eight seconds. Both stand at
  // 5002 beforehand, so the last step takes them to the alarm at 5010, which is checked after the
  // loop.
  for (const uint64_t step : {0U, 7U, 20000U, 32768U * 8}) {
    kept.periods(step);
    twin.periods(step);
    EXPECT_EQ(kept.rtc.counter_now(), twin.rtc.counter_now());
    EXPECT_EQ(kept.rtc.divider_now(), twin.rtc.divider_now());
    EXPECT_EQ(kept.rtc.prescaler_reload(), 32767U);
  }
  EXPECT_NE(kept.crl() & RTC_CRL_ALRF, 0U) << "the alarm survived the reset";

  kept.enter_configuration();
  kept.write_halves(kCnth, kCntl, 1);
  kept.exit_configuration();
  // Reset straight after CNF clears, with the write operation pending. The five periods that
  // follow exceed the three it needs, so a surviving operation would load 1 and part the twins.
  kept.ctx.reset_all(ResetKind::System);
  EXPECT_TRUE(kept.rtoff()) << "the reset abandons the write operation";
  kept.periods(5);
  twin.periods(5);
  EXPECT_EQ(kept.rtc.counter_now(), twin.rtc.counter_now());
}

TEST(RealTimeClock, PowerOnAndBackupDomainResetClearTheCore) {
  for (const bool power_on : {true, false}) {
    Bench b;
    b.configure({99, 1234, 2000});
    b.set(kCrh, RTC_CRH_OWIE);
    if (power_on) {
      b.ctx.reset_all(ResetKind::PowerOn);
    } else {
      b.rtc.backup_domain_reset();
    }
    EXPECT_EQ(b.rtc.counter_now(), 0U);
    EXPECT_EQ(b.rtc.prescaler_reload(), RTC_PRLL_RESET_VALUE);
    EXPECT_EQ(b.rtc.divider_now(), RTC_DIVL_RESET_VALUE);
    EXPECT_EQ(b.reg(kCrh), power_on ? 0U : RTC_CRH_OWIE) << "BDRST leaves the interface";
    b.periods(1);
    // PRL 0 counts on each cycle, so five periods run from 1999 to 2004, past the earlier alarm at
    // 2000. ALR is deliberately not written: ALRF would set if the old value had survived.
    b.configure({0, 1999, std::nullopt});
    b.set(kCrl, RTC_CRL_RSF);
    b.periods(5);
    EXPECT_EQ(b.crl() & RTC_CRL_ALRF, 0U) << "the alarm is back at 0xFFFFFFFF";
  }
}

TEST(RealTimeClock, ForeignRtcAtPowerOnCountsFromTheLsiReload) {
  BoardOptions options;
  options.backup_domain = BackupDomainAtPowerOn::ForeignRtc;
  Bench b(40000, options);
  EXPECT_EQ(b.rtc.prescaler_reload(), 39999U);
  // The starting count is not fixed by the test, so later checks are relative to it.
  const uint32_t start = b.rtc.counter_now();
  EXPECT_EQ(b.rtc.divider_now(), 19999U);
  // DIV starts at 19999, so the first increment comes after 20000 cycles and later ones after
  // 40000.
  b.periods(20000);
  EXPECT_EQ(b.rtc.counter_now(), start + 1);
  b.periods(40000);
  EXPECT_EQ(b.counter(), start + 2);
  EXPECT_EQ(b.divider(), 39999U);
}

TEST(RealTimeClock, CountingStartsWithTheRtcClock) {
  Bench b(0);
  b.ctx.advance_ms(10'000);
  EXPECT_EQ(b.rtc.counter_now(), 0U);
  EXPECT_EQ(b.rtc.divider_now(), RTC_DIVL_RESET_VALUE);
  b.ctx.set_clock(Clock::Rtc, kLse);
  // The first increment needs 0x8001 full cycles from the start of the clock; the ten seconds
  // before it must not shorten that.
  b.ctx.advance(0x8001 * b.period() - 1);
  EXPECT_EQ(b.rtc.counter_now(), 0U);
  b.ctx.advance(1);
  EXPECT_EQ(b.rtc.counter_now(), 1U);
}

TEST(RealTimeClock, ClockChangeKeepsThePositionInTheSecondAndTheCycle) {
  Bench b;
  b.configure({32767, 0, std::nullopt});
  const Ticks fast = b.period();
  // Ticks into an RTC cycle. It has to be less than one fast period, otherwise DIV would already
  // have moved on.
  const Ticks into_cycle = 40000;
  b.ctx.advance(16384 * fast + into_cycle);
  EXPECT_EQ(b.divider(), 16383U);
  b.ctx.set_clock(Clock::Rtc, kLse / 2);   // the rest of the cycle goes at half the rate
  // `set_clock` notifies the model whichever clock changed, so this call must leave the RTC's
  // position alone.
  b.ctx.set_clock(Clock::Core, 72000000);  // and the core clock plays no part
  const Ticks slow = b.period();
  // The unfinished part of the cycle, `fast - into_cycle` ticks, takes twice as long at half the
  // rate. DIV steps exactly at its end.
  b.ctx.advance(2 * (fast - into_cycle) - 1);
  EXPECT_EQ(b.divider(), 16383U);
  b.ctx.advance(1);
  EXPECT_EQ(b.divider(), 16382U);
  b.ctx.advance(16382 * slow);
  EXPECT_EQ(b.counter(), 0U);
  EXPECT_EQ(b.divider(), 0U);
  b.ctx.advance(slow);
  EXPECT_EQ(b.counter(), 1U);
  EXPECT_EQ(b.divider(), 32767U);
}

TEST(RealTimeClock, PulsesForTheTamperPinLastOneRtcCycle) {
  struct Level {
    Ticks at;
    bool alarm;
    bool second;
    bool operator==(const Level &o) const {
      return at == o.at && alarm == o.alarm && second == o.second;
    }
  };
  Bench b;
  std::vector<Level> levels;
  // Records each callback with its time, so the comparisons below also catch extra or repeated
  // calls.
  b.rtc.outputs = [&](bool alarm, bool second) { levels.push_back({b.ctx.now(), alarm, second}); };
  b.configure({32767, 0, 2});
  b.set(kCrh, RTC_CRH_SECIE | RTC_CRH_ALRIE);
  // Seconds and the alarm occur here with both interrupts enabled, yet no output is wanted, so no
  // callback may come.
  b.periods(5 * kLseCycles);
  EXPECT_TRUE(levels.empty()) << "nothing routed to the pin";

  const Ticks p = b.period();
  b.rtc.set_outputs_wanted(false, true);
  // Exactly five seconds after the load, hence on a second boundary: the first pulse is due at t
  // plus one second.
  const Ticks t = b.ctx.now();
  // The extra period takes in the end of the second pulse, because events due exactly at the end
  // of an advance still run.
  b.periods(2 * kLseCycles + 1);
  const std::vector<Level> seconds = {{t + kTicksPerSecond, false, true},
                                      {t + kTicksPerSecond + p, false, false},
                                      {t + 2 * kTicksPerSecond, false, true},
                                      {t + 2 * kTicksPerSecond + p, false, false}};
  EXPECT_EQ(levels, seconds);

  levels.clear();
  // PRL is left out, but the load still restarts DIV from the reload in force, so CNT reaches 2
  // exactly two seconds after u.
  b.configure({std::nullopt, 0, 2});
  b.rtc.set_outputs_wanted(true, false);
  const Ticks u = b.ctx.now();
  b.periods(6 * kLseCycles);
  const std::vector<Level> alarm = {{u + 2 * kTicksPerSecond, true, false},
                                    {u + 2 * kTicksPerSecond + p, false, false}};
  EXPECT_EQ(levels, alarm) << "one alarm pulse, at CNT == ALR";
}

TEST(RealTimeClock, InputsBeforeAttachTakeEffectAtTheFirstReset) {
  // Built without `Bench`, whose constructor attaches the model at once. The calls before `add`
  // run with no context, so they can only be remembered for later.
  RealTimeClock rtc;
  int pulses = 0;
  rtc.outputs = [&pulses](bool, bool second) { pulses += second ? 1 : 0; };
  rtc.set_clock_enabled(true);
  rtc.set_outputs_wanted(false, true);
  rtc.backup_domain_reset();
  ModelContext ctx;
  ctx.set_clock(Clock::Rtc, kLse);
  ctx.add(rtc);
  // Three wraps of the reset prescaler. The advance ends on the third, so the count of rising
  // levels is 3 and the register copy, updated on that same edge, reads 3 too.
  ctx.advance(3 * Ticks{0x8001} * (kTicksPerSecond / kLse));
  EXPECT_EQ(pulses, 3);
  EXPECT_EQ(ctx.read(rtc, kCntl), 3U) << "the interface answers: its gate was opened";
}

}  // namespace
}  // namespace vboard
