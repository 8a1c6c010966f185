// Low-level hooks that the platform's init operations call back: clock gates, pin modes, the
// converter's DMA channel and interrupt lines. Each peripheral hook first checks that the
// handle is its own peripheral and does nothing for any other.
#include "main.h"

extern "C" {

// Board-wide settings, the last step of HAL_Init: AFIO and PWR clocks on for good (backup
// domain access needs PWR), JTAG off with serial-wire debug kept on PA13/PA14.
void HAL_MspInit(void) {
  __HAL_RCC_AFIO_CLK_ENABLE();
  __HAL_RCC_PWR_CLK_ENABLE();
  __HAL_AFIO_REMAP_SWJ_NOJTAG();
}

// ADC1: its clock and port A's, PA1..PA4 as analog inputs, and DMA1 channel 1 (the channel
// wired to ADC1's request) storing each 32-bit result in the next word of a circular buffer.
void HAL_ADC_MspInit(ADC_HandleTypeDef *hadc) {
  GPIO_InitTypeDef GPIO_InitStruct = {};
  if (hadc->Instance != ADC1) {
    return;
  }
  __HAL_RCC_ADC1_CLK_ENABLE();
  __HAL_RCC_GPIOA_CLK_ENABLE();

  GPIO_InitStruct.Pin = Motor_ADC_1_Pin | Motor_ADC_2_Pin | GPIO_PIN_3 | GPIO_PIN_4;
  GPIO_InitStruct.Mode = GPIO_MODE_ANALOG;
  HAL_GPIO_Init(GPIOA, &GPIO_InitStruct);

  hdma_adc1.Instance = DMA1_Channel1;
  hdma_adc1.Init.Direction = DMA_PERIPH_TO_MEMORY;
  hdma_adc1.Init.PeriphInc = DMA_PINC_DISABLE;
  hdma_adc1.Init.MemInc = DMA_MINC_ENABLE;
  hdma_adc1.Init.PeriphDataAlignment = DMA_PDATAALIGN_WORD;
  hdma_adc1.Init.MemDataAlignment = DMA_MDATAALIGN_WORD;
  hdma_adc1.Init.Mode = DMA_CIRCULAR;
  hdma_adc1.Init.Priority = DMA_PRIORITY_LOW;
  if (HAL_DMA_Init(&hdma_adc1) != HAL_OK) {
    Error_Handler();
  }
  __HAL_LINKDMA(hadc, DMA_Handle, hdma_adc1);
}

// RTC: backup-domain writes, the BKP clock, the RTC itself on, and its global interrupt
// enabled at priority 0 (no RTC event source is ever enabled, so it does not fire).
void HAL_RTC_MspInit(RTC_HandleTypeDef *hrtc) {
  if (hrtc->Instance != RTC) {
    return;
  }
  HAL_PWR_EnableBkUpAccess();
  __HAL_RCC_BKP_CLK_ENABLE();
  __HAL_RCC_RTC_ENABLE();
  HAL_NVIC_SetPriority(RTC_IRQn, 0, 0);
  HAL_NVIC_EnableIRQ(RTC_IRQn);
}

// TIM3: its clock only; the timer raises no interrupt.
void HAL_TIM_Base_MspInit(TIM_HandleTypeDef *htim_base) {
  if (htim_base->Instance == TIM3) {
    __HAL_RCC_TIM3_CLK_ENABLE();
  }
}

}  // extern "C"
