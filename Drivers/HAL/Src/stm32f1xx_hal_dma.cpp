// HAL DMA: channel set-up, start with interrupts, and the channel interrupt service.
#include "stm32f1xx_hal.h"

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_DMA_Init(DMA_HandleTypeDef * /*hdma*/) {
  return HAL_ERROR;
}

// Not implemented yet: reports failure.
HAL_StatusTypeDef HAL_DMA_Start_IT(DMA_HandleTypeDef * /*hdma*/, uint32_t /*SrcAddress*/,
                                   uint32_t /*DstAddress*/, uint32_t /*DataLength*/) {
  return HAL_ERROR;
}

// Not implemented yet: does nothing.
void HAL_DMA_IRQHandler(DMA_HandleTypeDef * /*hdma*/) {}
