// SysTick counting on the external reference clock (CLKSOURCE = 0), HCLK / 8 on this chip:
// the counter steps once per eight core cycles and the interrupt comes every (reload + 1) x 8
// core cycles, at either core clock.
#include "board_fixture.h"
#include "stm32f103_core_registers.h"

namespace vboard {
namespace {

TEST(SysTickReference, CountsOncePerEightCoreCycles) {
  for (const uint32_t core_hz : {8'000'000U, 72'000'000U}) {
    SCOPED_TRACE(core_hz);
    FixedClockTree clocks;
    clocks.set(Clock::Core, core_hz);
    ImageBoard b("systick_external");
    b.board.set_clock_tree(&clocks);
    const Ticks cycle = kTicksPerSecond / core_hz;

    // Find the first interrupt to the cycle, then the next two.
    std::vector<Ticks> times;
    uint32_t seen = b.word("ticks");
    while (times.size() < 3 && b.board.now() < 100 * kTicksPerMillisecond) {
      b.board.run_for(cycle);
      if (const uint32_t t = b.word("ticks"); t != seen) {
        times.push_back(b.board.now());
        seen = t;
      }
    }
    ASSERT_EQ(times.size(), 3U);
    EXPECT_EQ(times[1] - times[0], cycles_to_ticks(8000, core_hz));
    EXPECT_EQ(times[2] - times[1], cycles_to_ticks(8000, core_hz));

    // Between interrupts the current value drops by one every eight cycles.
    b.board.run_for(800 * cycle);
    const uint32_t before = b.board.read_register("SysTick.VAL").value();
    b.board.run_for(400 * cycle);
    const uint32_t after = b.board.read_register("SysTick.VAL").value();
    EXPECT_EQ(before - after, 50U) << before << " -> " << after;
    EXPECT_EQ(b.board.read_register("SysTick.CTRL").value() & SysTick_CTRL_CLKSOURCE, 0U);
  }
}

}  // namespace
}  // namespace vboard
