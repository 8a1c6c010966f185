// HAL analog-to-digital converter: configuration records, handle, constants, operations and
// the event callbacks.
#ifndef STM32F1XX_HAL_ADC_H
#define STM32F1XX_HAL_ADC_H

#include "stm32f1xx_hal_def.h"
#include "stm32f1xx_hal_dma.h"

struct ADC_InitTypeDef {
  uint32_t DataAlign;              // ADC_DATAALIGN_RIGHT, ADC_DATAALIGN_LEFT
  uint32_t ScanConvMode;           // ADC_SCAN_ENABLE, ADC_SCAN_DISABLE
  uint32_t ContinuousConvMode;     // ENABLE, DISABLE
  uint32_t NbrOfConversion;        // ranks of the regular group, 1..16
  uint32_t DiscontinuousConvMode;  // DISABLE: discontinuous mode is not served
  uint32_t NbrOfDiscConversion;    // not acted on
  uint32_t ExternalTrigConv;       // ADC_EXTERNALTRIGCONV_*, ADC_SOFTWARE_START
};

struct ADC_ChannelConfTypeDef {
  uint32_t Channel;       // ADC_CHANNEL_*
  uint32_t Rank;          // ADC_REGULAR_RANK_*
  uint32_t SamplingTime;  // ADC_SAMPLETIME_*
};

struct ADC_HandleTypeDef {
  ADC_TypeDef *Instance;  // converter registers, e.g. ADC1
  ADC_InitTypeDef Init;
  DMA_HandleTypeDef *DMA_Handle;  // DMA channel serving the regular group
  HAL_LockTypeDef Lock;
  volatile uint32_t State;      // HAL_ADC_STATE_* bits
  volatile uint32_t ErrorCode;  // HAL_ADC_ERROR_* bits
};

// Handle state bits.
constexpr uint32_t HAL_ADC_STATE_RESET = 0x00000000U;
constexpr uint32_t HAL_ADC_STATE_READY = 0x00000001U;
constexpr uint32_t HAL_ADC_STATE_BUSY_INTERNAL = 0x00000002U;
constexpr uint32_t HAL_ADC_STATE_TIMEOUT = 0x00000004U;
constexpr uint32_t HAL_ADC_STATE_ERROR_INTERNAL = 0x00000010U;
constexpr uint32_t HAL_ADC_STATE_ERROR_CONFIG = 0x00000020U;
constexpr uint32_t HAL_ADC_STATE_ERROR_DMA = 0x00000040U;
constexpr uint32_t HAL_ADC_STATE_REG_BUSY = 0x00000100U;
constexpr uint32_t HAL_ADC_STATE_REG_EOC = 0x00000200U;
constexpr uint32_t HAL_ADC_STATE_REG_OVR = 0x00000400U;
constexpr uint32_t HAL_ADC_STATE_REG_EOSMP = 0x00000800U;
constexpr uint32_t HAL_ADC_STATE_INJ_BUSY = 0x00001000U;
constexpr uint32_t HAL_ADC_STATE_INJ_EOC = 0x00002000U;
constexpr uint32_t HAL_ADC_STATE_AWD1 = 0x00010000U;
constexpr uint32_t HAL_ADC_STATE_MULTIMODE_SLAVE = 0x00100000U;

// Error code bits.
constexpr uint32_t HAL_ADC_ERROR_NONE = 0x00U;
constexpr uint32_t HAL_ADC_ERROR_INTERNAL = 0x01U;
constexpr uint32_t HAL_ADC_ERROR_OVR = 0x02U;
constexpr uint32_t HAL_ADC_ERROR_DMA = 0x04U;

constexpr uint32_t ADC_DATAALIGN_RIGHT = 0x00000000U;
constexpr uint32_t ADC_DATAALIGN_LEFT = ADC_CR2_ALIGN;
constexpr uint32_t ADC_SCAN_DISABLE = 0x00000000U;
constexpr uint32_t ADC_SCAN_ENABLE = ADC_CR1_SCAN;

// Regular-group trigger of ADC1/ADC2, as the CR2 EXTSEL field in place.
constexpr uint32_t ADC_EXTERNALTRIGCONV_T1_CC1 = ADC_CR2_EXTSEL_TIM1_CC1;
constexpr uint32_t ADC_EXTERNALTRIGCONV_T1_CC2 = ADC_CR2_EXTSEL_TIM1_CC2;
constexpr uint32_t ADC_EXTERNALTRIGCONV_T1_CC3 = ADC_CR2_EXTSEL_TIM1_CC3;
constexpr uint32_t ADC_EXTERNALTRIGCONV_T2_CC2 = ADC_CR2_EXTSEL_TIM2_CC2;
constexpr uint32_t ADC_EXTERNALTRIGCONV_T3_TRGO = ADC_CR2_EXTSEL_TIM3_TRGO;
constexpr uint32_t ADC_EXTERNALTRIGCONV_T4_CC4 = ADC_CR2_EXTSEL_TIM4_CC4;
constexpr uint32_t ADC_EXTERNALTRIGCONV_EXT_IT11 = ADC_CR2_EXTSEL_EXTI11;
constexpr uint32_t ADC_SOFTWARE_START = ADC_CR2_EXTSEL_SWSTART;

// External channels 0..15. (The internal sensors on 16 and 17 are not served.)
constexpr uint32_t ADC_CHANNEL_0 = 0U;
constexpr uint32_t ADC_CHANNEL_1 = 1U;
constexpr uint32_t ADC_CHANNEL_2 = 2U;
constexpr uint32_t ADC_CHANNEL_3 = 3U;
constexpr uint32_t ADC_CHANNEL_4 = 4U;
constexpr uint32_t ADC_CHANNEL_5 = 5U;
constexpr uint32_t ADC_CHANNEL_6 = 6U;
constexpr uint32_t ADC_CHANNEL_7 = 7U;
constexpr uint32_t ADC_CHANNEL_8 = 8U;
constexpr uint32_t ADC_CHANNEL_9 = 9U;
constexpr uint32_t ADC_CHANNEL_10 = 10U;
constexpr uint32_t ADC_CHANNEL_11 = 11U;
constexpr uint32_t ADC_CHANNEL_12 = 12U;
constexpr uint32_t ADC_CHANNEL_13 = 13U;
constexpr uint32_t ADC_CHANNEL_14 = 14U;
constexpr uint32_t ADC_CHANNEL_15 = 15U;

constexpr uint32_t ADC_REGULAR_RANK_1 = 1U;
constexpr uint32_t ADC_REGULAR_RANK_2 = 2U;
constexpr uint32_t ADC_REGULAR_RANK_3 = 3U;
constexpr uint32_t ADC_REGULAR_RANK_4 = 4U;
constexpr uint32_t ADC_REGULAR_RANK_5 = 5U;
constexpr uint32_t ADC_REGULAR_RANK_6 = 6U;
constexpr uint32_t ADC_REGULAR_RANK_7 = 7U;
constexpr uint32_t ADC_REGULAR_RANK_8 = 8U;
constexpr uint32_t ADC_REGULAR_RANK_9 = 9U;
constexpr uint32_t ADC_REGULAR_RANK_10 = 10U;
constexpr uint32_t ADC_REGULAR_RANK_11 = 11U;
constexpr uint32_t ADC_REGULAR_RANK_12 = 12U;
constexpr uint32_t ADC_REGULAR_RANK_13 = 13U;
constexpr uint32_t ADC_REGULAR_RANK_14 = 14U;
constexpr uint32_t ADC_REGULAR_RANK_15 = 15U;
constexpr uint32_t ADC_REGULAR_RANK_16 = 16U;

// Sampling time in ADC clock cycles, as the 3-bit SMPx code.
constexpr uint32_t ADC_SAMPLETIME_1CYCLE_5 = 0U;
constexpr uint32_t ADC_SAMPLETIME_7CYCLES_5 = 1U;
constexpr uint32_t ADC_SAMPLETIME_13CYCLES_5 = 2U;
constexpr uint32_t ADC_SAMPLETIME_28CYCLES_5 = 3U;
constexpr uint32_t ADC_SAMPLETIME_41CYCLES_5 = 4U;
constexpr uint32_t ADC_SAMPLETIME_55CYCLES_5 = 5U;
constexpr uint32_t ADC_SAMPLETIME_71CYCLES_5 = 6U;
constexpr uint32_t ADC_SAMPLETIME_239CYCLES_5 = 7U;

// Time-outs in ticks, and the power-up settling time of the converter in µs.
constexpr uint32_t ADC_ENABLE_TIMEOUT = 2U;
constexpr uint32_t ADC_DISABLE_TIMEOUT = 2U;
constexpr uint32_t ADC_STAB_DELAY_US = 1U;

extern "C" {
// Calls HAL_ADC_MspInit first for a handle in HAL_ADC_STATE_RESET, then switches the
// converter off and programs the regular group's mode, trigger source and length; the
// external trigger stays disabled. HAL_ERROR (ERROR_INTERNAL) when the converter does not
// switch off within ADC_DISABLE_TIMEOUT ticks or CR2 does not hold what was written.
HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef *hadc);
// One rank of the regular sequence and its channel's sampling time; HAL_BUSY while locked.
HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef *hadc, ADC_ChannelConfTypeDef *sConfig);
// Scan with DMA into pData, Length transfers, then the trigger armed. HAL_ERROR in dual mode
// or when the converter does not report on within ADC_ENABLE_TIMEOUT ticks (no DMA, no
// trigger then); HAL_BUSY while locked. The DMA start's own result is not examined.
HAL_StatusTypeDef HAL_ADC_Start_DMA(ADC_HandleTypeDef *hadc, uint32_t *pData, uint32_t Length);

// Low-level hook of HAL_ADC_Init (clock gates, pins, DMA link). Empty unless the firmware
// has one.
void HAL_ADC_MspInit(ADC_HandleTypeDef *hadc);

// Event callbacks of a DMA scan; empty unless the firmware has its own.
void HAL_ADC_ConvCpltCallback(ADC_HandleTypeDef *hadc);
void HAL_ADC_ConvHalfCpltCallback(ADC_HandleTypeDef *hadc);
void HAL_ADC_ErrorCallback(ADC_HandleTypeDef *hadc);
}

#endif  // STM32F1XX_HAL_ADC_H
