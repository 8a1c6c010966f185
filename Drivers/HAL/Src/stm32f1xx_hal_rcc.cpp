// HAL clock control: oscillators, system clock switch and bus dividers.
#include "stm32f1xx_hal.h"

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef * /*RCC_OscInitStruct*/) {
  return HAL_ERROR;
}

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef * /*RCC_ClkInitStruct*/,
                                      uint32_t /*FLatency*/) {
  return HAL_ERROR;
}

// Not implemented yet: reports no clock (0).
uint32_t HAL_RCC_GetSysClockFreq(void) {
  return 0U;
}

// Not implemented yet: reports no clock (0).
uint32_t HAL_RCC_GetHCLKFreq(void) {
  return 0U;
}

// Not implemented yet: reports no clock (0).
uint32_t HAL_RCC_GetPCLK1Freq(void) {
  return 0U;
}

// Not implemented yet: reports no clock (0).
uint32_t HAL_RCC_GetPCLK2Freq(void) {
  return 0U;
}
