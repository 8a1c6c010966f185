// HAL start-up and the millisecond tick that times every HAL time-out.
#include "stm32f1xx_hal.h"

// Milliseconds since the tick started. Written only by HAL_IncTick (SysTick handler); an
// aligned 32-bit access is atomic on the Cortex-M3, so readers need no lock.
volatile uint32_t uwTick = 0U;
// 16, outside the implemented levels 0..15: no SysTick priority set yet.
uint32_t uwTickPrio = 1U << __NVIC_PRIO_BITS;
HAL_TickFreqTypeDef uwTickFreq = HAL_TICK_FREQ_DEFAULT;

// Prefetch buffer on, all four priority bits for preemption, the tick from the clock that
// SystemCoreClock names, then the board's own settings. The tick's result is not examined:
// the start-up always carries on.
HAL_StatusTypeDef HAL_Init(void) {
#if PREFETCH_ENABLE
  __HAL_FLASH_PREFETCH_BUFFER_ENABLE();
#endif
  HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
  static_cast<void>(HAL_InitTick(TICK_INT_PRIORITY));
  HAL_MspInit();
  return HAL_OK;
}

// SysTick every tick period of uwTickFreq ms, from the core clock as SystemCoreClock gives it
// (so a wrong SystemCoreClock gives a wrong tick). Weak, as the HAL offers the tick source for
// replacement. A priority outside 0..15 is refused after SysTick has been started.
__attribute__((weak)) HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority) {
  if (HAL_SYSTICK_Config(SystemCoreClock / (1000U / uwTickFreq)) != 0U) {
    return HAL_ERROR;
  }
  if (TickPriority >= (1U << __NVIC_PRIO_BITS)) {
    return HAL_ERROR;
  }
  HAL_NVIC_SetPriority(SysTick_IRQn, TickPriority, 0U);
  uwTickPrio = TickPriority;
  return HAL_OK;
}

// Weak, as the HAL offers the tick source for replacement.
__attribute__((weak)) void HAL_IncTick(void) {
  uwTick = uwTick + uwTickFreq;
}

// Weak, as the HAL offers the tick source for replacement.
__attribute__((weak)) uint32_t HAL_GetTick(void) {
  return uwTick;
}

// Weak empty default: the firmware's own hook replaces it.
__attribute__((weak)) void HAL_MspInit(void) {}

bool hal_wait_register(const volatile uint32_t &reg, uint32_t mask, uint32_t value,
                       uint32_t timeout) {
  const uint32_t start = HAL_GetTick();
  while ((reg & mask) != value) {
    if (hal::timed_out(start, HAL_GetTick(), timeout)) {
      return (reg & mask) == value;
    }
  }
  return true;
}
