// HAL analog-to-digital converter: set-up, channel sequence, DMA scan start and callbacks.
#include "stm32f1xx_hal.h"

namespace {

// CR2 bits that HAL_ADC_Init does not program, left out when it reads its work back.
constexpr uint32_t kCr2NotProgrammed = ADC_CR2_ADON | ADC_CR2_DMA | ADC_CR2_SWSTART |
                                       ADC_CR2_JSWSTART | ADC_CR2_JEXTTRIG | ADC_CR2_JEXTSEL |
                                       ADC_CR2_TSVREFE;

void set_internal_error(ADC_HandleTypeDef *hadc) {
  hadc->State |= HAL_ADC_STATE_ERROR_INTERNAL;
  hadc->ErrorCode |= HAL_ADC_ERROR_INTERNAL;
}

bool is_software_start(const ADC_HandleTypeDef *hadc) {
  return (hadc->Instance->CR2 & ADC_CR2_EXTSEL) == ADC_SOFTWARE_START;
}

// Switches the converter off and waits until it reports off.
bool disable(ADC_HandleTypeDef *hadc) {
  ADC_TypeDef *adc = hadc->Instance;
  if ((adc->CR2 & ADC_CR2_ADON) == 0U) {
    return true;
  }
  adc->CR2 &= ~ADC_CR2_ADON;
  if (!hal_wait_register(adc->CR2, ADC_CR2_ADON, 0U, ADC_DISABLE_TIMEOUT)) {
    set_internal_error(hadc);
    return false;
  }
  return true;
}

// Powers the converter up (setting ADON on a converter that is off starts no conversion),
// lets it settle for ADC_STAB_DELAY_US, and waits until it reports on.
bool enable(ADC_HandleTypeDef *hadc) {
  ADC_TypeDef *adc = hadc->Instance;
  if ((adc->CR2 & ADC_CR2_ADON) != 0U) {
    return true;
  }
  adc->CR2 |= ADC_CR2_ADON;
  for (uint32_t wait = ADC_STAB_DELAY_US * (SystemCoreClock / 1000000U); wait != 0U; --wait) {
    __asm__ volatile("");  // one pass per count, kept by the compiler
  }
  if (!hal_wait_register(adc->CR2, ADC_CR2_ADON, ADC_CR2_ADON, ADC_ENABLE_TIMEOUT)) {
    set_internal_error(hadc);
    return false;
  }
  return true;
}

ADC_HandleTypeDef *parent_of(DMA_HandleTypeDef *hdma) {
  return static_cast<ADC_HandleTypeDef *>(hdma->Parent);
}

// The DMA channel has stored the whole sequence. With an external trigger the converter
// stays armed for the next one, so the group remains busy.
void dma_conversion_complete(DMA_HandleTypeDef *hdma) {
  ADC_HandleTypeDef *hadc = parent_of(hdma);
  if ((hadc->State & (HAL_ADC_STATE_ERROR_INTERNAL | HAL_ADC_STATE_ERROR_DMA)) != 0U) {
    hadc->DMA_Handle->XferErrorCallback(hdma);
    return;
  }
  hadc->State |= HAL_ADC_STATE_REG_EOC;
  if (is_software_start(hadc) && hadc->Init.ContinuousConvMode == DISABLE) {
    hadc->State &= ~HAL_ADC_STATE_REG_BUSY;
    if ((hadc->State & HAL_ADC_STATE_INJ_BUSY) == 0U) {
      hadc->State |= HAL_ADC_STATE_READY;
    }
  }
  HAL_ADC_ConvCpltCallback(hadc);
}

void dma_half_conversion_complete(DMA_HandleTypeDef *hdma) {
  HAL_ADC_ConvHalfCpltCallback(parent_of(hdma));
}

void dma_error(DMA_HandleTypeDef *hdma) {
  ADC_HandleTypeDef *hadc = parent_of(hdma);
  hadc->State |= HAL_ADC_STATE_ERROR_DMA;
  hadc->ErrorCode |= HAL_ADC_ERROR_DMA;
  HAL_ADC_ErrorCallback(hadc);
}

}  // namespace

// Off first, then scan mode, alignment, trigger source and continuous mode with the external
// trigger disabled, and the sequence length; CR2 is read back to confirm.
HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef *hadc) {
  if (hadc == nullptr) {
    return HAL_ERROR;
  }
  if (hadc->State == HAL_ADC_STATE_RESET) {
    hadc->ErrorCode = HAL_ADC_ERROR_NONE;
    hadc->Lock = HAL_UNLOCKED;
    HAL_ADC_MspInit(hadc);
  }
  if (!disable(hadc)) {
    return HAL_ERROR;
  }
  hadc->State = (hadc->State & ~(HAL_ADC_STATE_REG_BUSY | HAL_ADC_STATE_INJ_BUSY)) |
                HAL_ADC_STATE_BUSY_INTERNAL;
  const ADC_InitTypeDef &init = hadc->Init;
  assert_param(init.DiscontinuousConvMode == DISABLE);
  const uint32_t cr2 = init.DataAlign | init.ExternalTrigConv |
                       (init.ContinuousConvMode == ENABLE ? ADC_CR2_CONT : 0U);
  const bool scan = (init.ScanConvMode & ADC_CR1_SCAN) != 0U;
  ADC_TypeDef *adc = hadc->Instance;
  MODIFY_REG(adc->CR1, ADC_CR1_SCAN | ADC_CR1_DISCEN | ADC_CR1_DISCNUM, scan ? ADC_CR1_SCAN : 0U);
  MODIFY_REG(adc->CR2, ADC_CR2_ALIGN | ADC_CR2_EXTSEL | ADC_CR2_EXTTRIG | ADC_CR2_CONT, cr2);
  MODIFY_REG(adc->SQR1, ADC_SQR1_L, scan ? (init.NbrOfConversion - 1U) << ADC_SQR1_L_Pos : 0U);
  if ((adc->CR2 & ~kCr2NotProgrammed) != cr2) {
    hadc->State = (hadc->State & ~HAL_ADC_STATE_BUSY_INTERNAL) | HAL_ADC_STATE_ERROR_INTERNAL;
    hadc->ErrorCode |= HAL_ADC_ERROR_INTERNAL;
    return HAL_ERROR;
  }
  hadc->ErrorCode = HAL_ADC_ERROR_NONE;
  hadc->State = (hadc->State & ~HAL_ADC_STATE_BUSY_INTERNAL) | HAL_ADC_STATE_READY;
  return HAL_OK;
}

// The channel into the rank's 5-bit field of SQR3 (ranks 1-6), SQR2 (7-12) or SQR1 (13-16),
// and the sampling time into the channel's 3-bit field of SMPR2 (channels 0-9) or SMPR1.
HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef *hadc, ADC_ChannelConfTypeDef *sConfig) {
  __HAL_LOCK(hadc);
  ADC_TypeDef *adc = hadc->Instance;
  const uint32_t rank = sConfig->Rank;
  const uint32_t channel = sConfig->Channel;
  assert_param(channel <= ADC_CHANNEL_15);
  volatile uint32_t &sqr = rank <= 6U ? adc->SQR3 : rank <= 12U ? adc->SQR2 : adc->SQR1;
  const uint32_t sqr_shift = adc_sqr_pos(rank);
  MODIFY_REG(sqr, ADC_SQR_FIELD_MSK << sqr_shift, channel << sqr_shift);
  volatile uint32_t &smpr = channel < 10U ? adc->SMPR2 : adc->SMPR1;
  const uint32_t smpr_shift = adc_smpr_pos(channel);
  MODIFY_REG(smpr, ADC_SMPR_FIELD_MSK << smpr_shift, sConfig->SamplingTime << smpr_shift);
  __HAL_UNLOCK(hadc);
  return HAL_OK;
}

// Converter on, the DMA channel armed to store Length results at pData (the HAL's callbacks
// installed), then the external trigger enabled; a software-start trigger also starts the
// first conversion now. Both writes that set bits of CR2 while ADON is 1 change another bit
// as well, so neither starts a conversion by itself.
HAL_StatusTypeDef HAL_ADC_Start_DMA(ADC_HandleTypeDef *hadc, uint32_t *pData, uint32_t Length) {
  if ((ADC1->CR1 & ADC_CR1_DUALMOD) != 0U) {
    return HAL_ERROR;
  }
  __HAL_LOCK(hadc);
  if (!enable(hadc)) {
    __HAL_UNLOCK(hadc);
    return HAL_ERROR;
  }
  hadc->State = (hadc->State & ~(HAL_ADC_STATE_READY | HAL_ADC_STATE_REG_EOC |
                                 HAL_ADC_STATE_REG_OVR | HAL_ADC_STATE_REG_EOSMP)) |
                HAL_ADC_STATE_REG_BUSY;
  hadc->ErrorCode = HAL_ADC_ERROR_NONE;
  __HAL_UNLOCK(hadc);

  DMA_HandleTypeDef *hdma = hadc->DMA_Handle;
  hdma->XferCpltCallback = dma_conversion_complete;
  hdma->XferHalfCpltCallback = dma_half_conversion_complete;
  hdma->XferErrorCallback = dma_error;

  ADC_TypeDef *adc = hadc->Instance;
  adc->SR = ~ADC_SR_EOC;  // flags clear on a written 0
  adc->CR2 |= ADC_CR2_DMA;
  static_cast<void>(
      HAL_DMA_Start_IT(hdma, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&adc->DR)),
                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pData)), Length));
  adc->CR2 |= is_software_start(hadc) ? ADC_CR2_SWSTART | ADC_CR2_EXTTRIG : ADC_CR2_EXTTRIG;
  return HAL_OK;
}

// Weak empty default: the firmware's own hook replaces it.
__attribute__((weak)) void HAL_ADC_MspInit(ADC_HandleTypeDef * /*hadc*/) {}

// Weak empty default: the firmware's own callback replaces it.
__attribute__((weak)) void HAL_ADC_ConvCpltCallback(ADC_HandleTypeDef * /*hadc*/) {}

// Weak empty default: the firmware's own callback replaces it.
__attribute__((weak)) void HAL_ADC_ConvHalfCpltCallback(ADC_HandleTypeDef * /*hadc*/) {}

// Weak empty default: the firmware's own callback replaces it.
__attribute__((weak)) void HAL_ADC_ErrorCallback(ADC_HandleTypeDef * /*hadc*/) {}
