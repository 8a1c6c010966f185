// HAL power control: backup-domain write access.
#ifndef STM32F1XX_HAL_PWR_H
#define STM32F1XX_HAL_PWR_H

#include "stm32f1xx_hal_def.h"

// Bit-band alias of PWR_CR_DBP: one word write grants or withdraws backup-domain writes.
constexpr uint32_t PWR_CR_DBP_BB =
    bitband_alias(PWR_BASE + offsetof(PWR_TypeDef, CR), PWR_CR_DBP_Pos);

extern "C" {
// Allows writes to the backup domain (RTC, backup registers, RCC BDCR).
void HAL_PWR_EnableBkUpAccess(void);
}

#endif  // STM32F1XX_HAL_PWR_H
