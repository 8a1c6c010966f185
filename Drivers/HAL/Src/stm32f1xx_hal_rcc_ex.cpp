// HAL clock control, extended: RTC, converter and USB kernel clocks.
#include "stm32f1xx_hal.h"

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef * /*PeriphClkInit*/) {
  return HAL_ERROR;
}

// Not implemented yet: reports no clock (0).
uint32_t HAL_RCCEx_GetPeriphCLKFreq(uint32_t /*PeriphClk*/) {
  return 0U;
}
