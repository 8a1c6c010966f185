// HAL timers: time base set-up and start, clock source.
#include "stm32f1xx_hal.h"

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef * /*htim*/) {
  return HAL_ERROR;
}

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_TIM_Base_Start(TIM_HandleTypeDef * /*htim*/) {
  return HAL_ERROR;
}

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_TIM_ConfigClockSource(TIM_HandleTypeDef * /*htim*/,
                                            TIM_ClockConfigTypeDef * /*sClockSourceConfig*/) {
  return HAL_ERROR;
}

// Weak empty default: the firmware's own hook replaces it.
__attribute__((weak)) void HAL_TIM_Base_MspInit(TIM_HandleTypeDef * /*htim*/) {}
