// Work for the debugger's tests: a loop in soft-float code (which the fast engine runs) that
// writes one global and reads another on every pass and calls a function of its own every
// sixteenth pass, and a SysTick handler that calls a function of its own, so that stops land
// in hot and in rare thread code, in handler code under an exception frame, and on the data
// accesses of both.
#include "test_image.h"

REPORT uint32_t passes;      // written once per pass: 1, 2, 3, ...
REPORT uint32_t source;      // read once per pass, written by nothing
REPORT uint32_t sink;        // written once per pass
REPORT uint32_t ticks;       // SysTick handler
REPORT float accumulated;    // soft-float work
REPORT uint32_t milestones;  // every sixteenth pass

extern "C" {
[[gnu::noinline]] void count_tick() {
  ticks = ticks + 1;
}

void SysTick_Handler() {
  count_tick();
}

[[gnu::noinline]] void milestone() {
  milestones = milestones + 1;
}

[[gnu::noinline]] float blend(float x, float y) {
  return x * 0.75f + y * 0.25f;
}

int main() {
  SysTick->LOAD = 1999;
  SysTick->VAL = 0;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
  for (uint32_t i = 0;; ++i) {
    float x = static_cast<float>(i % 11);
    for (int k = 0; k < 8; ++k) x = blend(x, static_cast<float>(k));
    accumulated = accumulated + x;
    sink = source + i;
    passes = i + 1;
    if ((i & 15U) == 15U) milestone();
  }
}
}
