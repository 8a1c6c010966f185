// HAL power control: backup-domain write access.
#include "stm32f1xx_hal.h"

void HAL_PWR_EnableBkUpAccess(void) {
  *reinterpret_cast<volatile uint32_t *>(PWR_CR_DBP_BB) = 1U;
}

bool hal_pwr_allow_backup_writes() {
  // The PWR clock comes first: without it CR could neither be read for DBP nor take the write.
  __HAL_RCC_PWR_CLK_ENABLE();
  if ((PWR->CR & PWR_CR_DBP) != 0U) {
    return true;
  }
  HAL_PWR_EnableBkUpAccess();
  return hal_wait_register(PWR->CR, PWR_CR_DBP, PWR_CR_DBP, RCC_DBP_TIMEOUT_VALUE);
}
