// Priority order: with PRIMASK set, pends six interrupts at once; after PRIMASK is cleared
// they are taken in priority order, equal priorities by exception number. Then, under a
// grouping with one sub-priority bit, a handler pends an interrupt of the same group and
// a lower sub-priority value (which must wait) and one of a higher group (which preempts).
#include "test_image.h"

REPORT uint32_t order[16];
REPORT uint32_t order_count;
REPORT uint32_t phase_done;

namespace {
void log(uint32_t irq) {
  order[order_count++] = irq;
}
void set_priority(int irq, uint32_t prio) {
  NVIC->IP[irq] = static_cast<uint8_t>(prio << 4);
}
constexpr uint32_t kAircrKey = SCB_AIRCR_VECTKEY_VALUE << SCB_AIRCR_VECTKEY_Pos;
}  // namespace

extern "C" {
void EXTI0_IRQHandler() {
  log(EXTI0_IRQn);
}
void EXTI1_IRQHandler() {
  log(EXTI1_IRQn);
}
void EXTI2_IRQHandler() {
  log(EXTI2_IRQn);
}
void EXTI3_IRQHandler() {
  log(EXTI3_IRQn);
}
void EXTI4_IRQHandler() {
  log(EXTI4_IRQn);
}
void TIM2_IRQHandler() {
  log(TIM2_IRQn);
  if (phase_done == 1) {
    pend_irq(TIM4_IRQn);  // same group, better sub-priority: must not preempt
    pend_irq(TIM3_IRQn);  // higher group: preempts at once
    log(100);             // marks the end of TIM2's handler
  }
}
void TIM3_IRQHandler() {
  log(TIM3_IRQn);
}
void TIM4_IRQHandler() {
  log(TIM4_IRQn);
}

int main() {
  // Phase 0: four preemption bits. Priorities: EXTI3 1, EXTI1 2, EXTI4 2, EXTI0 3,
  // EXTI2 2, TIM2 0 -> TIM2, EXTI3, EXTI1, EXTI2, EXTI4, EXTI0.
  SCB->AIRCR = kAircrKey | (3U << SCB_AIRCR_PRIGROUP_Pos);
  const int irqs[] = {EXTI0_IRQn, EXTI1_IRQn, EXTI2_IRQn, EXTI3_IRQn, EXTI4_IRQn, TIM2_IRQn};
  const uint32_t prios[] = {3, 2, 2, 1, 2, 0};
  disable_irqs();
  for (int i = 0; i < 6; ++i) {
    set_priority(irqs[i], prios[i]);
    enable_irq(irqs[i]);
    pend_irq(irqs[i]);
  }
  enable_irqs();
  phase_done = 1;
  // Phase 1: PRIGROUP 4 -> group priority in bits 7:5, sub-priority in bit 4.
  // TIM2 handler pends TIM4 and TIM3 -> TIM2, TIM3 (preempting), 100, TIM4.
  SCB->AIRCR = kAircrKey | (4U << SCB_AIRCR_PRIGROUP_Pos);
  set_priority(TIM2_IRQn, 0x7);  // group 3, sub 1
  set_priority(TIM4_IRQn, 0x6);  // group 3, sub 0: better, but may not preempt
  set_priority(TIM3_IRQn, 0x2);  // group 1: preempts
  enable_irq(TIM3_IRQn);
  enable_irq(TIM4_IRQn);
  pend_irq(TIM2_IRQn);
  phase_done = 2;
  for (;;) {
  }
}
}
