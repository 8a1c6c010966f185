// HAL analog-to-digital converter: set-up, channel sequence, DMA scan start and callbacks.
#include "stm32f1xx_hal.h"

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef * /*hadc*/) {
  return HAL_ERROR;
}

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef * /*hadc*/,
                                        ADC_ChannelConfTypeDef * /*sConfig*/) {
  return HAL_ERROR;
}

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_ADC_Start_DMA(ADC_HandleTypeDef * /*hadc*/, uint32_t * /*pData*/,
                                    uint32_t /*Length*/) {
  return HAL_ERROR;
}

// Weak empty default: the firmware's own hook replaces it.
__attribute__((weak)) void HAL_ADC_MspInit(ADC_HandleTypeDef * /*hadc*/) {}

// Weak empty default: the firmware's own callback replaces it.
__attribute__((weak)) void HAL_ADC_ConvCpltCallback(ADC_HandleTypeDef * /*hadc*/) {}

// Weak empty default: the firmware's own callback replaces it.
__attribute__((weak)) void HAL_ADC_ConvHalfCpltCallback(ADC_HandleTypeDef * /*hadc*/) {}

// Weak empty default: the firmware's own callback replaces it.
__attribute__((weak)) void HAL_ADC_ErrorCallback(ADC_HandleTypeDef * /*hadc*/) {}
