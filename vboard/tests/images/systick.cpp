// SysTick with a reload of 7999 (a period of 8000 core cycles) and its exception enabled;
// the handler counts. The test measures the period in virtual time.
#include "test_image.h"

REPORT uint32_t ticks;
REPORT uint32_t countflag_seen;

extern "C" {
void SysTick_Handler() {
  ticks = ticks + 1;
}

int main() {
  SysTick->LOAD = 7999;
  SysTick->VAL = 0;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
  for (;;) {
    if ((SysTick->CTRL & SysTick_CTRL_COUNTFLAG) != 0) {
      countflag_seen = countflag_seen + 1;
    }
  }
}
}
