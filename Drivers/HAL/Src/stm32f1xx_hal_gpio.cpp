// HAL general-purpose I/O: pin configuration and output level.
#include "stm32f1xx_hal.h"

// Not implemented yet: does nothing.
void HAL_GPIO_Init(GPIO_TypeDef * /*GPIOx*/, GPIO_InitTypeDef * /*GPIO_Init*/) {}

// Not implemented yet: does nothing.
void HAL_GPIO_WritePin(GPIO_TypeDef * /*GPIOx*/, uint16_t /*GPIO_Pin*/,
                       GPIO_PinState /*PinState*/) {}
