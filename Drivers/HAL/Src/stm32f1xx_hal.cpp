// HAL start-up and the millisecond tick that times every HAL time-out.
#include "stm32f1xx_hal.h"

// Milliseconds since the tick started. Written only by HAL_IncTick (SysTick handler); an
// aligned 32-bit access is atomic on the Cortex-M3, so readers need no lock.
volatile uint32_t uwTick = 0U;
// 16, outside the implemented levels 0..15: no SysTick priority set yet.
uint32_t uwTickPrio = 1U << __NVIC_PRIO_BITS;
HAL_TickFreqTypeDef uwTickFreq = HAL_TICK_FREQ_DEFAULT;

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_Init(void) {
  return HAL_ERROR;
}

// Weak, as the HAL offers the tick source for replacement. Not implemented yet: reports
// failure.
__attribute__((weak)) HAL_StatusTypeDef HAL_InitTick(uint32_t /*TickPriority*/) {
  return HAL_ERROR;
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
