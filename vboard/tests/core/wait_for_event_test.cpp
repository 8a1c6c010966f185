// WFE sleeps until an event or an exception that is taken; SEV, exception entry and return
// and, with SEVONPEND, a new pending interrupt set the event register; YIELD is a no-op.
#include "board_fixture.h"

namespace vboard {
namespace {

constexpr Ticks kMs = kTicksPerMillisecond;

TEST(WaitForEvent, SleepsUntilAnEventOrAnInterrupt) {
  ImageBoard b("wait_for_event");
  b.board.run_for(10 * kMs);
  ASSERT_FALSE(b.board.stopped()) << b.board.stop_report().text;
  EXPECT_EQ(b.word("stage"), 2U) << "YIELD ran as a hint and the last WFE sleeps";
  // Ticks taken during each wait: WFE slept until the interrupt (1) or went on at once (0).
  EXPECT_EQ(b.words("waited", 6), (std::vector<uint32_t>{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(b.word("pended_asleep"), 1U) << "woken by SEVONPEND, SysTick still masked";
  EXPECT_EQ(b.word("ticks"), 3U);

  // Asleep with the interrupt masked and SEVONPEND clear: time passes, nothing executes.
  const uint64_t instructions = b.board.instructions();
  const uint64_t cycles = b.board.cycles();
  b.board.run_for(10 * kMs);
  EXPECT_EQ(b.board.instructions(), instructions);
  EXPECT_EQ(b.board.cycles(), cycles + 80'000);
  EXPECT_EQ(b.word("stage"), 2U);
  EXPECT_EQ(b.word("ticks"), 3U);
}

}  // namespace
}  // namespace vboard
