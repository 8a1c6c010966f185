// HAL general-purpose I/O, extended: AFIO remaps of the debug port.
#ifndef STM32F1XX_HAL_GPIO_EX_H
#define STM32F1XX_HAL_GPIO_EX_H

#include "stm32f1xx_hal_def.h"

// Replaces the write-only SWJ_CFG field of AFIO MAPR, keeping the remap bits around it.
inline void hal_afio_set_swj_config(uint32_t swj_config) {
  uint32_t mapr = AFIO->MAPR;
  mapr &= ~AFIO_MAPR_SWJ_CFG_Msk;
  mapr |= swj_config;
  AFIO->MAPR = mapr;
}

// Full JTAG and serial-wire debug (reset state).
#define __HAL_AFIO_REMAP_SWJ_ENABLE() hal_afio_set_swj_config(AFIO_MAPR_SWJ_CFG_RESET)
// JTAG without NJTRST.
#define __HAL_AFIO_REMAP_SWJ_NONJTRST() hal_afio_set_swj_config(AFIO_MAPR_SWJ_CFG_NOJNTRST)
// JTAG off, serial-wire debug on PA13/PA14 kept; PA15, PB3, PB4 become ordinary pins.
#define __HAL_AFIO_REMAP_SWJ_NOJTAG() hal_afio_set_swj_config(AFIO_MAPR_SWJ_CFG_JTAGDISABLE)
// Both debug ports off.
#define __HAL_AFIO_REMAP_SWJ_DISABLE() hal_afio_set_swj_config(AFIO_MAPR_SWJ_CFG_DISABLE)

#endif  // STM32F1XX_HAL_GPIO_EX_H
