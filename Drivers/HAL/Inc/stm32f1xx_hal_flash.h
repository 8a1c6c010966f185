// HAL flash interface: wait states and prefetch buffer.
#ifndef STM32F1XX_HAL_FLASH_H
#define STM32F1XX_HAL_FLASH_H

#include "stm32f1xx_hal_def.h"

// Wait states: 0 up to 24 MHz SYSCLK, 1 up to 48 MHz, 2 up to 72 MHz.
constexpr uint32_t FLASH_LATENCY_0 = FLASH_ACR_LATENCY_0;
constexpr uint32_t FLASH_LATENCY_1 = FLASH_ACR_LATENCY_1;
constexpr uint32_t FLASH_LATENCY_2 = FLASH_ACR_LATENCY_2;

#define __HAL_FLASH_PREFETCH_BUFFER_ENABLE() (FLASH->ACR |= FLASH_ACR_PRFTBE)
#define __HAL_FLASH_PREFETCH_BUFFER_DISABLE() (FLASH->ACR &= ~FLASH_ACR_PRFTBE)
#define __HAL_FLASH_SET_LATENCY(__LATENCY__) \
  (FLASH->ACR = (FLASH->ACR & ~FLASH_ACR_LATENCY) | (__LATENCY__))
#define __HAL_FLASH_GET_LATENCY() (FLASH->ACR & FLASH_ACR_LATENCY)

#endif  // STM32F1XX_HAL_FLASH_H
