// HAL timers, extended: master/slave synchronisation (trigger output).
#include "stm32f1xx_hal.h"

// What drives TRGO (the MMS field of CR2) and whether the slave-mode trigger is delayed for
// synchronisation (MSM in SMCR).
HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef *htim,
                                                        TIM_MasterConfigTypeDef *sMasterConfig) {
  __HAL_LOCK(htim);
  htim->State = HAL_TIM_STATE_BUSY;
  TIM_TypeDef *tim = htim->Instance;
  MODIFY_REG(tim->CR2, TIM_CR2_MMS, sMasterConfig->MasterOutputTrigger);
  MODIFY_REG(tim->SMCR, TIM_SMCR_MSM, sMasterConfig->MasterSlaveMode);
  htim->State = HAL_TIM_STATE_READY;
  __HAL_UNLOCK(htim);
  return HAL_OK;
}
