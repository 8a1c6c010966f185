// WFE, SEV and YIELD. SysTick interrupts every 8000 core cycles and its handler counts; each
// case records how many ticks passed while it waited: 1 when WFE slept until the interrupt,
// 0 when it went on at once. The last case sleeps for good: with PRIMASK set and SEVONPEND
// clear, the pending SysTick is no wake-up event for WFE.
#include "test_image.h"

REPORT uint32_t ticks;
REPORT uint32_t stage;
REPORT uint32_t waited[6];      // ticks taken during each case's wait
REPORT uint32_t pended_asleep;  // SysTick pending after the masked wait of case 4

extern "C" void SysTick_Handler() {
  ticks = ticks + 1;
}

namespace {

// SEV sets the event register and the WFE right after it clears it without sleeping.
inline void clear_event() {
  __asm volatile("sev\n wfe" ::: "memory");
}

template <typename Wait>
uint32_t ticks_during(Wait wait) {
  const uint32_t before = ticks;
  wait();
  return ticks - before;
}

}  // namespace

extern "C" int main() {
  SysTick->LOAD = 7999;
  SysTick->VAL = 0;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;

  // YIELD is a hint: it does nothing.
  __asm volatile("yield\n yield.w" ::: "memory");
  stage = 1;

  // 0: with the event register clear, WFE (here its 32-bit form) sleeps until the interrupt.
  clear_event();
  waited[0] = ticks_during([] { __asm volatile("wfe.w" ::: "memory"); });
  // 1: the interrupt's entry and return set the event register: the next WFE goes on.
  waited[1] = ticks_during([] { __asm volatile("wfe" ::: "memory"); });
  // 2: SEV (32-bit form) sets it too.
  waited[2] = ticks_during([] { __asm volatile("sev.w\n wfe" ::: "memory"); });
  // 3: the first WFE after SEV consumes the event, the second sleeps.
  waited[3] = ticks_during([] { __asm volatile("sev\n wfe\n wfe" ::: "memory"); });

  // 4: with SEVONPEND, an interrupt that becomes pending wakes WFE even while PRIMASK masks
  // it; it is taken once the mask is cleared.
  disable_irqs();
  SCB->SCR = SCB_SCR_SEVONPEND;
  clear_event();
  waited[4] = ticks_during([] { __asm volatile("wfe" ::: "memory"); });
  pended_asleep = (SCB->ICSR & SCB_ICSR_PENDSTSET) != 0 ? 1 : 0;
  enable_irqs();

  // 5: with SEVONPEND, pending an interrupt that is not even enabled (WWDG) sets the event
  // register: WFE goes on at once.
  clear_event();
  waited[5] = ticks_during([] {
    NVIC->ISPR[0] = 1U << WWDG_IRQn;
    __asm volatile("wfe" ::: "memory");
  });
  NVIC->ICPR[0] = 1U << WWDG_IRQn;

  // Without SEVONPEND a masked interrupt does not end WFE (it would end WFI).
  SCB->SCR = 0;
  disable_irqs();
  clear_event();
  stage = 2;
  __asm volatile("wfe" ::: "memory");
  stage = 3;
  for (;;) {
  }
}
