// Common definitions of the HAL: status codes, the handle lock, generic register helpers and
// the DMA link macro. Every HAL module header includes this one.
#ifndef STM32F1XX_HAL_DEF_H
#define STM32F1XX_HAL_DEF_H

#include <cstddef>
#include <cstdint>

#include "stm32f1xx_hal_conf.h"
#include "stm32f103_registers.h"
#include "stm32f103_peripherals.h"
#include "system_stm32f1xx.h"

// Result of every HAL initialisation and configuration operation.
enum HAL_StatusTypeDef {
  HAL_OK = 0x00U,
  HAL_ERROR = 0x01U,
  HAL_BUSY = 0x02U,
  HAL_TIMEOUT = 0x03U,
};

// Per-handle flag that keeps two configuration calls on one handle apart.
enum HAL_LockTypeDef {
  HAL_UNLOCKED = 0x00U,
  HAL_LOCKED = 0x01U,
};

enum FunctionalState { DISABLE = 0U, ENABLE = 1U };
enum FlagStatus { RESET = 0U, SET = 1U };

// Largest time-out: wait for ever.
constexpr uint32_t HAL_MAX_DELAY = 0xFFFFFFFFU;

// NOLINTBEGIN(bugprone-macro-parentheses)
#define UNUSED(X) (void)(X)

#define SET_BIT(REG, BIT) ((REG) |= (BIT))
#define CLEAR_BIT(REG, BIT) ((REG) &= ~(BIT))
#define READ_BIT(REG, BIT) ((REG) & (BIT))
#define CLEAR_REG(REG) ((REG) = (0x0U))
#define WRITE_REG(REG, VAL) ((REG) = (VAL))
#define READ_REG(REG) ((REG))
#define MODIFY_REG(REG, CLEARMASK, SETMASK) \
  WRITE_REG((REG), (((READ_REG(REG)) & (~(CLEARMASK))) | (SETMASK)))

// Takes the handle's lock, or makes the calling operation return HAL_BUSY.
#define __HAL_LOCK(__HANDLE__)              \
  do {                                      \
    if ((__HANDLE__)->Lock == HAL_LOCKED) { \
      return HAL_BUSY;                      \
    }                                       \
    (__HANDLE__)->Lock = HAL_LOCKED;        \
  } while (0U)

#define __HAL_UNLOCK(__HANDLE__)       \
  do {                                 \
    (__HANDLE__)->Lock = HAL_UNLOCKED; \
  } while (0U)

// Links a peripheral handle and its DMA handle both ways: the peripheral's DMA field points
// at the DMA handle, and the DMA handle's Parent at the peripheral handle.
#define __HAL_LINKDMA(__HANDLE__, __PPP_DMA_FIELD__, __DMA_HANDLE__) \
  do {                                                               \
    (__HANDLE__)->__PPP_DMA_FIELD__ = &(__DMA_HANDLE__);             \
    (__DMA_HANDLE__).Parent = (__HANDLE__);                          \
  } while (0U)
// NOLINTEND(bugprone-macro-parentheses)

#endif  // STM32F1XX_HAL_DEF_H
