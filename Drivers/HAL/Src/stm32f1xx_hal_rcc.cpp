// HAL clock control: oscillators, system clock switch and bus dividers.
#include "stm32f1xx_hal.h"

namespace {

// Switches an oscillator on (RCC_xSE_ON: its enable bit; RCC_xSE_BYPASS: the bypass bit
// with it, set together while the oscillator is still off) and waits for its ready flag.
bool start_oscillator(volatile uint32_t &reg, uint32_t state, uint32_t ready, uint32_t timeout) {
  reg |= state;
  return hal_wait_register(reg, ready, ready, timeout);
}

// PLL output from its input (HSI / 2, or HSE after its predivider) and its factor (field n
// gives n + 2, at most 16).
uint32_t pll_clock_hz() {
  const uint32_t cfgr = RCC->CFGR;
  uint32_t factor = ((cfgr & RCC_CFGR_PLLMULL) >> RCC_CFGR_PLLMULL_Pos) + 2U;
  if (factor > 16U) {
    factor = 16U;
  }
  uint32_t input = HSI_VALUE / 2U;
  if ((cfgr & RCC_CFGR_PLLSRC) != 0U) {
    input = (cfgr & RCC_CFGR_PLLXTPRE) != 0U ? HSE_VALUE / 2U : HSE_VALUE;
  }
  return input * factor;
}

// Both APB divider fields, APB2's having APB1's layout three bits higher.
constexpr uint32_t kApb2Shift = RCC_CFGR_PPRE2_Pos - RCC_CFGR_PPRE1_Pos;
void set_apb_dividers(uint32_t apb1, uint32_t apb2) {
  MODIFY_REG(RCC->CFGR, RCC_CFGR_PPRE1 | RCC_CFGR_PPRE2, apb1 | apb2 << kApb2Shift);
}

}  // namespace

void hal_rcc_clock_enable(volatile uint32_t &enable_register, uint32_t enable_bit) {
  enable_register |= enable_bit;
  const uint32_t readback = enable_register;
  static_cast<void>(readback);
}

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef *RCC_OscInitStruct) {
  const uint32_t type = RCC_OscInitStruct->OscillatorType;
  if ((type & RCC_OSCILLATORTYPE_HSE) != 0U) {
    assert_param(RCC_OscInitStruct->HSEState != RCC_HSE_OFF);
    if (!start_oscillator(RCC->CR, RCC_OscInitStruct->HSEState, RCC_CR_HSERDY, HSE_TIMEOUT_VALUE)) {
      return HAL_TIMEOUT;
    }
  }
  if ((type & RCC_OSCILLATORTYPE_LSE) != 0U) {
    // The LSE lives in the backup domain; its write access stays on afterwards.
    assert_param(RCC_OscInitStruct->LSEState != RCC_LSE_OFF);
    if (!hal_pwr_allow_backup_writes() ||
        !start_oscillator(RCC->BDCR, RCC_OscInitStruct->LSEState, RCC_BDCR_LSERDY,
                          RCC_LSE_TIMEOUT_VALUE)) {
      return HAL_TIMEOUT;
    }
  }
  const RCC_PLLInitTypeDef &pll = RCC_OscInitStruct->PLL;
  if (pll.PLLState == RCC_PLL_NONE) {
    return HAL_OK;
  }
  // The PLL cannot be changed while it runs the system. Otherwise it is stopped, given its
  // input and factor, and started again if asked.
  if ((RCC->CFGR & RCC_CFGR_SWS) == RCC_CFGR_SWS_PLL) {
    return HAL_ERROR;
  }
  RCC->CR &= ~RCC_CR_PLLON;
  if (!hal_wait_register(RCC->CR, RCC_CR_PLLRDY, 0U, PLL_TIMEOUT_VALUE)) {
    return HAL_TIMEOUT;
  }
  if (pll.PLLState == RCC_PLL_ON) {
    MODIFY_REG(RCC->CFGR, RCC_CFGR_PLLXTPRE | RCC_CFGR_PLLSRC | RCC_CFGR_PLLMULL,
               RCC_OscInitStruct->HSEPredivValue | pll.PLLSource | pll.PLLMUL);
    if (!start_oscillator(RCC->CR, RCC_CR_PLLON, RCC_CR_PLLRDY, PLL_TIMEOUT_VALUE)) {
      return HAL_TIMEOUT;
    }
  }
  return HAL_OK;
}

// The PLL as system clock: more flash wait states first (never fewer, which is always safe),
// both APB dividers at 16 while the system clock changes, the AHB divider, the switch, then
// the APB dividers' own values; SystemCoreClock and the tick follow the new clock.
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef *RCC_ClkInitStruct, uint32_t FLatency) {
  assert_param(RCC_ClkInitStruct->ClockType == (RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_HCLK |
                                                RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2));
  assert_param(RCC_ClkInitStruct->SYSCLKSource == RCC_SYSCLKSOURCE_PLLCLK);
  if (FLatency > __HAL_FLASH_GET_LATENCY()) {
    __HAL_FLASH_SET_LATENCY(FLatency);
    if (__HAL_FLASH_GET_LATENCY() != FLatency) {
      return HAL_ERROR;
    }
  }
  set_apb_dividers(RCC_HCLK_DIV16, RCC_HCLK_DIV16);
  MODIFY_REG(RCC->CFGR, RCC_CFGR_HPRE, RCC_ClkInitStruct->AHBCLKDivider);
  if ((RCC->CR & RCC_CR_PLLRDY) == 0U) {
    return HAL_ERROR;
  }
  MODIFY_REG(RCC->CFGR, RCC_CFGR_SW, RCC_SYSCLKSOURCE_PLLCLK);
  if (!hal_wait_register(RCC->CFGR, RCC_CFGR_SWS, RCC_CFGR_SWS_PLL, CLOCKSWITCH_TIMEOUT_VALUE)) {
    return HAL_TIMEOUT;
  }
  set_apb_dividers(RCC_ClkInitStruct->APB1CLKDivider, RCC_ClkInitStruct->APB2CLKDivider);
  SystemCoreClock =
      pll_clock_hz() >> AHBPrescTable[(RCC->CFGR & RCC_CFGR_HPRE) >> RCC_CFGR_HPRE_Pos];
  static_cast<void>(HAL_InitTick(TICK_INT_PRIORITY));
  return HAL_OK;
}
