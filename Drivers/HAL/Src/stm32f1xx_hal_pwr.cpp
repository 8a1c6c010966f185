// HAL power control: backup-domain write access.
#include "stm32f1xx_hal.h"

// Not implemented yet: does nothing.
void HAL_PWR_EnableBkUpAccess(void) {}
