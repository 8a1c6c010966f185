// HAL clock control, extended: the RTC and converter kernel clocks.
#include "stm32f1xx_hal.h"

namespace {

void set_bitband(uint32_t alias, uint32_t value) {
  *reinterpret_cast<volatile uint32_t *>(alias) = value;
}

// Selects the RTC clock. BDCR as it was, but for the source field, is written back after a
// backup-domain reset, so an LSE that ran runs again; it is given its start-up time.
HAL_StatusTypeDef select_rtc_clock(uint32_t selection) {
  if (!hal_pwr_allow_backup_writes()) {
    return HAL_TIMEOUT;
  }
  const uint32_t selected = RCC->BDCR & RCC_BDCR_RTCSEL;
  if (selected != RCC_RTCCLKSOURCE_NO_CLK && selected != (selection & RCC_BDCR_RTCSEL)) {
    const uint32_t kept = RCC->BDCR & ~RCC_BDCR_RTCSEL;
    set_bitband(RCC_BDCR_BDRST_BB, 1U);
    set_bitband(RCC_BDCR_BDRST_BB, 0U);
    RCC->BDCR = kept;
    if ((kept & RCC_BDCR_LSEON) != 0U &&
        !hal_wait_register(RCC->BDCR, RCC_BDCR_LSERDY, RCC_BDCR_LSERDY, RCC_LSE_TIMEOUT_VALUE)) {
      return HAL_TIMEOUT;
    }
  }
  MODIFY_REG(RCC->BDCR, RCC_BDCR_RTCSEL, selection);
  return HAL_OK;
}

}  // namespace

HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef *PeriphClkInit) {
  if ((PeriphClkInit->PeriphClockSelection & RCC_PERIPHCLK_RTC) != 0U) {
    const HAL_StatusTypeDef status = select_rtc_clock(PeriphClkInit->RTCClockSelection);
    if (status != HAL_OK) {
      return status;
    }
  }
  if ((PeriphClkInit->PeriphClockSelection & RCC_PERIPHCLK_ADC) != 0U) {
    MODIFY_REG(RCC->CFGR, RCC_CFGR_ADCPRE, PeriphClkInit->AdcClockSelection);
  }
  return HAL_OK;
}

uint32_t HAL_RCCEx_GetPeriphCLKFreq(uint32_t PeriphClk) {
  assert_param(PeriphClk == RCC_PERIPHCLK_RTC);
  UNUSED(PeriphClk);
  const uint32_t bdcr = RCC->BDCR;
  const bool lse_runs_rtc =
      (bdcr & (RCC_BDCR_RTCSEL | RCC_BDCR_LSERDY)) == (RCC_RTCCLKSOURCE_LSE | RCC_BDCR_LSERDY);
  return lse_runs_rtc ? LSE_VALUE : 0U;
}
