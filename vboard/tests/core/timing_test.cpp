// Virtual time: SysTick periods at two core clocks, exact access times and events of a
// peripheral model, the debugger-style halt, and determinism.
#include <unicorn/unicorn.h>

#include <cstring>

#include "board_fixture.h"
#include "stm32f103_irq.h"
#include "stm32f103_memory_map.h"

namespace vboard {
namespace {

constexpr Ticks kMs = kTicksPerMillisecond;
constexpr Ticks kUs = kTicksPerMicrosecond;

// Times of the first `count` SysTick interrupts, found in steps of `step`.
std::vector<Ticks> tick_times(ImageBoard &b, int count, Ticks step) {
  std::vector<Ticks> times;
  uint32_t seen = b.word("ticks");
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
    FixedClockTree clocks;
    clocks.set(Clock::Core, c.core_hz);
    ImageBoard b("systick");
    b.board.set_clock_tree(&clocks);
    EXPECT_EQ(b.board.core_clock_hz(), c.core_hz);
    const std::vector<Ticks> times = tick_times(b, 4, c.step);
    ASSERT_EQ(times.size(), 4U);
    const Ticks period = cycles_to_ticks(8000, c.core_hz);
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
  b.board.run_for(2 * kMs);
  EXPECT_EQ(b.word("ticks"), ticks + 2);
}

// A model in the TIM2 window that records when it is accessed and can raise TIM2's line.
class ProbeModel : public Peripheral {
 public:
  std::string name() const override { return "PROBE"; }
  uint32_t base() const override { return TIM2_BASE; }
  uint32_t size() const override { return 0x400; }
  std::vector<RegisterInfo> registers() const override { return {{"A", 0, 4}, {"B", 4, 4}}; }
  void attach(PeripheralContext &context) override { ctx = &context; }
  void reset(ResetKind) override { access_times.clear(); }
  uint32_t read(uint32_t, uint32_t) override {
    access_times.push_back(ctx->now());
    return 0;
  }
  void write(uint32_t offset, uint32_t, uint32_t) override {
    access_times.push_back(ctx->now());
    if (offset == 4) {
      event_at = ctx->now() + 37 * kUs + 5;  // not on an instruction boundary
      ctx->schedule_at(event_at, [this] {
        fired_at = ctx->now();
        ctx->set_irq_pending(TIM2_IRQn);
      });
    }
  }
  PeripheralContext *ctx = nullptr;
  std::vector<Ticks> access_times;
  Ticks event_at = 0;
  Ticks fired_at = 0;
};

TEST(PeripheralTiming, AccessesSeeTheirInstructionsTimeAndEventsStopTheCoreOnTime) {
  ImageBoard b("peripheral_timing");
  auto probe = std::make_unique<ProbeModel>();
  ProbeModel *p = probe.get();
  b.board.add_peripheral(std::move(probe));
  b.board.power_on();
  b.board.run_for(100 * kUs);
  const Ticks cycle = kTicksPerSecond / 8'000'000;
  ASSERT_EQ(p->access_times.size(), 3U);
  EXPECT_EQ(p->access_times[1] - p->access_times[0], 6 * cycle);
  EXPECT_EQ(p->access_times[2] - p->access_times[1], 1 * cycle);
  // The event runs at the first instruction boundary at or after its time.
  EXPECT_GE(p->fired_at, p->event_at);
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
  p->ctx->schedule_at(b.board.now() + 10 * kMs, [&fired] { ++fired; });
  const uint64_t n = b.board.instructions();
  b.board.halt_for(20 * kMs);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(b.board.instructions(), n);
  EXPECT_EQ(b.board.now(), 20 * kMs);
}

// Everything a run leaves behind: counters, core registers and all of RAM.
std::vector<uint64_t> snapshot(Board &board) {
  std::vector<uint64_t> s = {board.now(), board.instructions(), board.cycles()};
  for (int r : {UC_ARM_REG_PC, UC_ARM_REG_SP, UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_XPSR}) {
    s.push_back(board.core_register(r));
  }
  std::vector<uint8_t> ram(SRAM_SIZE);
  board.debug_read(SRAM_BASE, ram.data(), ram.size());
  for (size_t i = 0; i < ram.size(); i += 8) {
    uint64_t v = 0;
    std::memcpy(&v, &ram[i], 8);
    s.push_back(v);
  }
  return s;
}

TEST(Determinism, TwoRunsOfTheSameImageAreIdentical) {
  for (const char *image : {"systick", "priorities"}) {
    SCOPED_TRACE(image);
    ImageBoard first(image);
    ImageBoard second(image);
    for (int step = 0; step < 5; ++step) {
      const Ticks span = static_cast<Ticks>(step + 1) * 777 * kUs + 13;
      first.board.run_for(span);
      second.board.run_for(span);
      ASSERT_EQ(snapshot(first.board), snapshot(second.board)) << "step " << step;
    }
    EXPECT_GT(first.board.instructions(), 0U);
  }
}

}  // namespace
}  // namespace vboard
