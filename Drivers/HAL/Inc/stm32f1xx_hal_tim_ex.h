// HAL timers, extended: master/slave synchronisation.
#ifndef STM32F1XX_HAL_TIM_EX_H
#define STM32F1XX_HAL_TIM_EX_H

#include "stm32f1xx_hal_tim.h"

extern "C" {
// Both values in sMasterConfig are register bits already in position: TIM_TRGO_* for CR2 MMS,
// TIM_MASTERSLAVEMODE_* for SMCR MSM.
HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef *htim,
                                                        TIM_MasterConfigTypeDef *sMasterConfig);
}

#endif  // STM32F1XX_HAL_TIM_EX_H
