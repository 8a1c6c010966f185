// HAL timers: time-base, clock-source and master-mode records, the handle, constants and
// the time-base operations.
#ifndef STM32F1XX_HAL_TIM_H
#define STM32F1XX_HAL_TIM_H

#include "stm32f1xx_hal_def.h"
#include "stm32f1xx_hal_dma.h"

struct TIM_Base_InitTypeDef {
  uint32_t Prescaler;          // counter clock = timer clock / (Prescaler + 1), 0..0xFFFF
  uint32_t CounterMode;        // TIM_COUNTERMODE_*
  uint32_t Period;             // auto-reload value: Period + 1 counts per cycle
  uint32_t ClockDivision;      // TIM_CLOCKDIVISION_*
  uint32_t RepetitionCounter;  // TIM1 only
  uint32_t AutoReloadPreload;  // TIM_AUTORELOAD_PRELOAD_*
};

struct TIM_ClockConfigTypeDef {
  uint32_t ClockSource;     // TIM_CLOCKSOURCE_*
  uint32_t ClockPolarity;   // external clock sources only: not acted on
  uint32_t ClockPrescaler;  // external clock sources only: not acted on
  uint32_t ClockFilter;     // external clock sources only: not acted on
};

struct TIM_MasterConfigTypeDef {
  uint32_t MasterOutputTrigger;  // TIM_TRGO_*: what drives TRGO
  uint32_t MasterSlaveMode;      // TIM_MASTERSLAVEMODE_*
};

enum HAL_TIM_StateTypeDef {
  HAL_TIM_STATE_RESET = 0x00U,
  HAL_TIM_STATE_READY = 0x01U,
  HAL_TIM_STATE_BUSY = 0x02U,
  HAL_TIM_STATE_TIMEOUT = 0x03U,
  HAL_TIM_STATE_ERROR = 0x04U,
};

enum HAL_TIM_ActiveChannel {
  HAL_TIM_ACTIVE_CHANNEL_1 = 0x01U,
  HAL_TIM_ACTIVE_CHANNEL_2 = 0x02U,
  HAL_TIM_ACTIVE_CHANNEL_3 = 0x04U,
  HAL_TIM_ACTIVE_CHANNEL_4 = 0x08U,
  HAL_TIM_ACTIVE_CHANNEL_CLEARED = 0x00U,
};

struct TIM_HandleTypeDef {
  TIM_TypeDef *Instance;  // timer registers, e.g. TIM3
  TIM_Base_InitTypeDef Init;
  HAL_TIM_ActiveChannel Channel;
  DMA_HandleTypeDef *hdma[7];  // DMA handles per request source (update, CC1..CC4, COM, trigger)
  HAL_LockTypeDef Lock;
  volatile HAL_TIM_StateTypeDef State;
};

constexpr uint32_t TIM_COUNTERMODE_UP = 0x00000000U;
constexpr uint32_t TIM_COUNTERMODE_DOWN = TIM_CR1_DIR;
constexpr uint32_t TIM_COUNTERMODE_CENTERALIGNED1 = 0x00000020U;
constexpr uint32_t TIM_COUNTERMODE_CENTERALIGNED2 = 0x00000040U;
constexpr uint32_t TIM_COUNTERMODE_CENTERALIGNED3 = TIM_CR1_CMS;

constexpr uint32_t TIM_CLOCKDIVISION_DIV1 = 0x00000000U;
constexpr uint32_t TIM_CLOCKDIVISION_DIV2 = 0x00000100U;
constexpr uint32_t TIM_CLOCKDIVISION_DIV4 = 0x00000200U;

constexpr uint32_t TIM_AUTORELOAD_PRELOAD_DISABLE = 0x00000000U;
constexpr uint32_t TIM_AUTORELOAD_PRELOAD_ENABLE = TIM_CR1_ARPE;

// Clock source: the internal timer clock, the one source served (a HAL code, not a field).
constexpr uint32_t TIM_CLOCKSOURCE_INTERNAL = 0x00001000U;

// Master mode: the CR2 MMS field in place.
constexpr uint32_t TIM_TRGO_RESET = TIM_CR2_MMS_RESET;
constexpr uint32_t TIM_TRGO_ENABLE = TIM_CR2_MMS_ENABLE;
constexpr uint32_t TIM_TRGO_UPDATE = TIM_CR2_MMS_UPDATE;
constexpr uint32_t TIM_TRGO_OC1 = TIM_CR2_MMS_COMPARE_PULSE;
constexpr uint32_t TIM_TRGO_OC1REF = TIM_CR2_MMS_OC1REF;
constexpr uint32_t TIM_TRGO_OC2REF = TIM_CR2_MMS_OC2REF;
constexpr uint32_t TIM_TRGO_OC3REF = TIM_CR2_MMS_OC3REF;
constexpr uint32_t TIM_TRGO_OC4REF = TIM_CR2_MMS_OC4REF;
constexpr uint32_t TIM_MASTERSLAVEMODE_ENABLE = TIM_SMCR_MSM;
constexpr uint32_t TIM_MASTERSLAVEMODE_DISABLE = 0x00000000U;

extern "C" {
// Time base from Init (HAL_ERROR only for a null handle); calls HAL_TIM_Base_MspInit first
// for a handle in HAL_TIM_STATE_RESET.
HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef *htim);
HAL_StatusTypeDef HAL_TIM_Base_Start(TIM_HandleTypeDef *htim);
// HAL_BUSY while the handle is locked.
HAL_StatusTypeDef HAL_TIM_ConfigClockSource(TIM_HandleTypeDef *htim,
                                            TIM_ClockConfigTypeDef *sClockSourceConfig);

// Low-level hook of HAL_TIM_Base_Init (clock gate). Empty unless the firmware has one.
void HAL_TIM_Base_MspInit(TIM_HandleTypeDef *htim);
}

#include "stm32f1xx_hal_tim_ex.h"

#endif  // STM32F1XX_HAL_TIM_H
