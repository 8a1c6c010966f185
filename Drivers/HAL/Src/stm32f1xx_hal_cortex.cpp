// HAL operations on the Cortex-M3 core: interrupt priorities and enables, and SysTick.
#include "stm32f1xx_hal.h"

namespace {

// Priority bits the chip implements sit at the top of each 8-bit priority field.
constexpr uint32_t kPriorityShift = 8U - __NVIC_PRIO_BITS;
constexpr uint32_t kLowestPriority = (1U << __NVIC_PRIO_BITS) - 1U;

// Stores a priority level (0..15) into the priority byte of a system exception (negative
// IRQn: SysTick, PendSV, ...) or of a peripheral interrupt.
void set_priority_level(IRQn_Type IRQn, uint32_t level) {
  const auto byte = static_cast<uint8_t>(level << kPriorityShift);
  if (IRQn < 0) {
    // SHP[0] holds exception 4 (MemManage); exception n is IRQn + 16.
    SCB->SHP[static_cast<uint32_t>(IRQn) + 16U - 4U] = byte;
  } else {
    NVIC->IP[static_cast<uint32_t>(IRQn)] = byte;
  }
}

}  // namespace

// AIRCR takes the group with the register key in its upper half; the other bits are kept.
void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup) {
  uint32_t aircr = SCB->AIRCR;
  aircr &= ~(SCB_AIRCR_VECTKEY_Msk | SCB_AIRCR_PRIGROUP_Msk);
  aircr |= (SCB_AIRCR_VECTKEY_VALUE << SCB_AIRCR_VECTKEY_Pos) |
           ((PriorityGroup << SCB_AIRCR_PRIGROUP_Pos) & SCB_AIRCR_PRIGROUP_Msk);
  SCB->AIRCR = aircr;
}

// Packs the two priorities into the implemented bits as the current grouping splits them:
// PRIGROUP g (3..7) leaves g - 3 low bits for the sub-priority (none below 3) and the rest
// for preemption. Values too wide for their part are cut to it.
void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority) {
  const uint32_t group = (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos;
  const uint32_t sub_bits = group > 3U ? group - 3U : 0U;
  const uint32_t level =
      (PreemptPriority << sub_bits | (SubPriority & ((1U << sub_bits) - 1U))) & kLowestPriority;
  set_priority_level(IRQn, level);
}

// Peripheral interrupts only: system exceptions have no enable bit in the NVIC.
void HAL_NVIC_EnableIRQ(IRQn_Type IRQn) {
  if (IRQn >= 0) {
    const auto n = static_cast<uint32_t>(IRQn);
    NVIC->ISER[n / 32U] = 1U << (n % 32U);
  }
}

// Reload TicksNumb - 1, the lowest priority for the moment (HAL_InitTick sets the real one),
// the count cleared, then running on the processor clock with the exception on. A count that
// does not fit the 24-bit reload is refused and SysTick is left as it was.
uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb) {
  if (!hal::systick_reload_fits(TicksNumb)) {
    return 1U;
  }
  SysTick->LOAD = TicksNumb - 1U;
  set_priority_level(SysTick_IRQn, kLowestPriority);
  SysTick->VAL = 0U;
  SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_ENABLE_Msk;
  return 0U;
}
