// Work for both of the board's engines: soft-float arithmetic (full of IT blocks) that
// SysTick interrupts every 997 cycles, and one store function that writes SRAM two hundred
// times before it writes a peripheral register, so that a block first seen clean touches
// register space later.
#include "test_image.h"

REPORT uint32_t ticks;
REPORT uint32_t rounds;
REPORT float sum;
REPORT uint32_t scratch[8];
REPORT uint32_t readback;

extern "C" {
void SysTick_Handler() {
  ticks = ticks + 1;
}

[[gnu::noinline]] void store(volatile uint32_t *where, uint32_t value) {
  *where = value;
}

[[gnu::noinline]] float series(float x) {
  float s = 0.0f;
  for (int k = 1; k < 12; ++k) {
    s = s + (k % 3 == 0 ? -x : x) / static_cast<float>(k);
    x = x * 0.999f;
  }
  return s;
}

int main() {
  SysTick->LOAD = 996;
  SysTick->VAL = 0;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
  for (uint32_t i = 0;; ++i) {
    sum = sum + series(static_cast<float>(i % 17) - 8.0f);
    store(i < 200 ? &scratch[i % 8] : &TIM4->ARR, i);
    if (i >= 200) readback = TIM4->ARR;
    rounds = i + 1;
  }
}
}
