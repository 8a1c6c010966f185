// HAL timers, extended: master/slave synchronisation (trigger output).
#include "stm32f1xx_hal.h"

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(
    TIM_HandleTypeDef * /*htim*/, TIM_MasterConfigTypeDef * /*sMasterConfig*/) {
  return HAL_ERROR;
}
