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

// What the clock operations need before they touch RCC BDCR: the PWR clock on (switched on
// here if it was off; it stays on) and backup-domain writes allowed. False when the write
// access has not taken effect within RCC_DBP_TIMEOUT_VALUE ticks (stm32f1xx_hal_rcc.h).
bool hal_pwr_allow_backup_writes();

#endif  // STM32F1XX_HAL_PWR_H
