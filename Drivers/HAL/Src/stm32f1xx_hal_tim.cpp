// HAL timers: time base set-up and start, clock source.
#include "stm32f1xx_hal.h"

// Counter mode, clock division and auto-reload preload into CR1, then ARR, PSC (and the
// repetition counter, which only TIM1 has), then an update event so that the prescaler
// takes effect at once and both counters restart from 0. The counter is not started, and
// CR2, SMCR and DIER are not touched.
HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef *htim) {
  if (htim == nullptr) {
    return HAL_ERROR;
  }
  if (htim->State == HAL_TIM_STATE_RESET) {
    htim->Lock = HAL_UNLOCKED;
    HAL_TIM_Base_MspInit(htim);
  }
  htim->State = HAL_TIM_STATE_BUSY;
  TIM_TypeDef *tim = htim->Instance;
  const TIM_Base_InitTypeDef &init = htim->Init;
  uint32_t cr1 = tim->CR1;
  cr1 &= ~(TIM_CR1_DIR | TIM_CR1_CMS | TIM_CR1_CKD | TIM_CR1_ARPE);
  cr1 |= init.CounterMode | init.ClockDivision | init.AutoReloadPreload;
  tim->CR1 = cr1;
  tim->ARR = init.Period;
  tim->PSC = init.Prescaler;
  if (tim == TIM1) {
    tim->RCR = init.RepetitionCounter;
  }
  tim->EGR = TIM_EGR_UG;
  htim->State = HAL_TIM_STATE_READY;
  return HAL_OK;
}

// Starts the counter; no interrupt.
HAL_StatusTypeDef HAL_TIM_Base_Start(TIM_HandleTypeDef *htim) {
  htim->State = HAL_TIM_STATE_BUSY;
  htim->Instance->CR1 |= TIM_CR1_CEN;
  htim->State = HAL_TIM_STATE_READY;
  return HAL_OK;
}

// Slave mode, trigger selection and the external trigger are cleared (MSM is kept); then the
// internal clock, the one source served, is selected: slave mode off. Any other source is
// refused with HAL_ERROR.
HAL_StatusTypeDef HAL_TIM_ConfigClockSource(TIM_HandleTypeDef *htim,
                                            TIM_ClockConfigTypeDef *sClockSourceConfig) {
  __HAL_LOCK(htim);
  htim->State = HAL_TIM_STATE_BUSY;
  TIM_TypeDef *tim = htim->Instance;
  tim->SMCR &=
      ~(TIM_SMCR_SMS | TIM_SMCR_TS | TIM_SMCR_ETF | TIM_SMCR_ETPS | TIM_SMCR_ECE | TIM_SMCR_ETP);
  HAL_StatusTypeDef status = HAL_OK;
  if (sClockSourceConfig->ClockSource == TIM_CLOCKSOURCE_INTERNAL) {
    tim->SMCR &= ~TIM_SMCR_SMS;
  } else {
    status = HAL_ERROR;
  }
  htim->State = HAL_TIM_STATE_READY;
  __HAL_UNLOCK(htim);
  return status;
}

// Weak empty default: the firmware's own hook replaces it.
__attribute__((weak)) void HAL_TIM_Base_MspInit(TIM_HandleTypeDef * /*htim*/) {}
