// Virtual time: SysTick periods at two core clocks, exact access times and events of a
// peripheral model, the debugger-style halt, and determinism.
#include <unicorn/unicorn.h>

#include <cstring>

#include "board_fixture.h"
#include "probe_model.h"
#include "stm32f103_irq.h"
#include "stm32f103_memory_map.h"

namespace vboard {
namespace {

constexpr Ticks kMs = kTicksPerMillisecond;
constexpr Ticks kUs = kTicksPerMicrosecond;

// Times of the first `count` SysTick interrupts, found in steps of `step`.
std::vector<Ticks> tick_times(ImageBoard &b, int count, Ticks step) {
  // Each time recorded is the end of the step in which the counter changed, so it is exact only to
  // `step`, and two interrupts within one step would count as one.
  std::vector<Ticks> times;
  uint32_t seen = b.word("ticks");
  // The limit of one second of virtual time ends the loop when the interrupts stay away; the
  // result is then shorter than `count`, which the caller has to check.
  while (static_cast<int>(times.size()) < count && b.board.now() < 1000 * kMs) {
    b.board.run_for(step);
    const uint32_t t = b.word("ticks");
    if (t != seen) {
      times.push_back(b.board.now());
      seen = t;
    }
  }
  return times;
}

TEST(SysTickTiming, PeriodIsReloadPlusOneCoreCycles) {
  struct Case {
    uint32_t core_hz;
    Ticks step;
  };
  for (const Case c : {Case{8'000'000, kTicksPerSecond / 8'000'000},
                       Case{72'000'000, kTicksPerSecond / 72'000'000}}) {
    SCOPED_TRACE(c.core_hz);
    // Declared before the board, which is given its address, so that it is destroyed after the
    // board.
    FixedClockTree clocks;
    clocks.set(Clock::Core, c.core_hz);
    ImageBoard b("systick");
    b.board.set_clock_tree(&clocks);
    EXPECT_EQ(b.board.core_clock_hz(), c.core_hz);
    const std::vector<Ticks> times = tick_times(b, 4, c.step);
    ASSERT_EQ(times.size(), 4U);
    // 8000 cycles are 1 ms at 8 MHz and about 111 us at 72 MHz.
    const Ticks period = cycles_to_ticks(8000, c.core_hz);
    // Only differences are compared, since the first time also contains the image's start-up.
    for (size_t i = 1; i < times.size(); ++i) {
      // Stepping one core cycle at a time sees each interrupt at the exact cycle.
      EXPECT_EQ(times[i] - times[i - 1], period);
    }
    EXPECT_GT(b.word("countflag_seen"), 0U);
    EXPECT_LT(b.word("countflag_seen"), 5U) << "COUNTFLAG clears when CTRL is read";
  }
}

TEST(SysTickTiming, StandsStillWhileTheCoreIsHalted) {
  ImageBoard b("systick");
  b.board.run_for(3 * kMs + 10 * kUs);
  const uint32_t ticks = b.word("ticks");
  const uint32_t val = b.board.read_register("SysTick.VAL").value();
  const uint64_t instructions = b.board.instructions();
  b.board.halt_for(500 * kMs);
  EXPECT_EQ(b.board.read_register("SysTick.VAL"), val);
  EXPECT_EQ(b.board.instructions(), instructions);
  EXPECT_EQ(b.word("ticks"), ticks);
  EXPECT_GE(b.board.now(), 503 * kMs);
  // Two milliseconds are two whole periods of 8000 cycles at 8 MHz, so exactly two interrupts fall
  // in them wherever in its period the counter stood still.
  b.board.run_for(2 * kMs);
  EXPECT_EQ(b.word("ticks"), ticks + 2);
}

TEST(PeripheralTiming, AccessesSeeTheirInstructionsTimeAndEventsStopTheCoreOnTime) {
  ImageBoard b("peripheral_timing");
  auto probe = std::make_unique<ProbeModel>();
  // The board takes ownership below, so the pointer is fetched before the move and is good only
  // while `b` lives.
  ProbeModel *p = probe.get();
  b.board.add_peripheral(std::move(probe));
  b.board.power_on();
  // Long enough for the event, due 37 us after the write to B, and for the interrupt it raises.
  b.board.run_for(100 * kUs);
  const Ticks cycle = kTicksPerSecond / 8'000'000;
  ASSERT_EQ(p->access_times.size(), 3U);
  EXPECT_EQ(p->access_times[1] - p->access_times[0], 6 * cycle);
  EXPECT_EQ(p->access_times[2] - p->access_times[1], 1 * cycle);
  // The event runs at the first instruction boundary at or after its time.
  EXPECT_GE(p->fired_at, p->event_at);
  // One cycle is 125 ns here.
  EXPECT_LT(p->fired_at - p->event_at, cycle);
  EXPECT_EQ(b.word("irq_count"), 1U);
  EXPECT_TRUE(b.board.unmodelled_accesses().count("TIM2") == 0) << "the window has a model";
  EXPECT_EQ(b.board.read_register("PROBE.A"), 0U);
}

TEST(PeripheralTiming, HaltRunsEventsWithoutTheCore) {
  ImageBoard b("peripheral_timing");
  auto probe = std::make_unique<ProbeModel>();
  ProbeModel *p = probe.get();
  b.board.add_peripheral(std::move(probe));
  b.board.power_on();
  int fired = 0;
  // `ctx` is null until the model is attached, so this has to follow add_peripheral.
  p->ctx->schedule_at(b.board.now() + 10 * kMs, [&fired] { ++fired; });
  const uint64_t n = b.board.instructions();
  b.board.halt_for(20 * kMs);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(b.board.instructions(), n);
  EXPECT_EQ(b.board.now(), 20 * kMs);
}

TEST(Determinism, TwoRunsOfTheSameImageAreIdentical) {
  for (const char *image : {"systick", "priorities"}) {
    SCOPED_TRACE(image);
    ImageBoard first(image);
    ImageBoard second(image);
    for (int step = 0; step < 5; ++step) {
      // Spans of growing length with 13 odd ticks, 777 us, 1554 us and so on, make the runs stop
      // at varied points.
      const Ticks span = static_cast<Ticks>(step + 1) * 777 * kUs + 13;
      first.board.run_for(span);
      second.board.run_for(span);
      ASSERT_EQ(snapshot(first.board), snapshot(second.board)) << "step " << step;
    }
    // Two boards that never ran would also compare equal.
    EXPECT_GT(first.board.instructions(), 0U);
  }
}

}  // namespace
}  // namespace vboard
