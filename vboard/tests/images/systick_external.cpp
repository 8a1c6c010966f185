// SysTick on its external reference (CLKSOURCE = 0: HCLK / 8) with a reload of 999, so a
// period of 1000 reference counts, 8000 core cycles; the handler counts.
#include "test_image.h"

REPORT uint32_t ticks;

extern "C" {
void SysTick_Handler() {
  ticks = ticks + 1;
}

int main() {
  SysTick->LOAD = 999;
  SysTick->VAL = 0;
  SysTick->CTRL = SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
  for (;;) {
  }
}
}
