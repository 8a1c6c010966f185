// HAL operations on the Cortex-M3 core: interrupt controller and SysTick.
#include "stm32f1xx_hal.h"

// Not implemented yet: does nothing.
void HAL_NVIC_SetPriorityGrouping(uint32_t /*PriorityGroup*/) {}

// Not implemented yet: does nothing.
void HAL_NVIC_SetPriority(IRQn_Type /*IRQn*/, uint32_t /*PreemptPriority*/,
                          uint32_t /*SubPriority*/) {}

// Not implemented yet: does nothing.
void HAL_NVIC_EnableIRQ(IRQn_Type /*IRQn*/) {}

// Not implemented yet: reports failure (1) and leaves SysTick alone.
uint32_t HAL_SYSTICK_Config(uint32_t /*TicksNumb*/) {
  return 1U;
}
