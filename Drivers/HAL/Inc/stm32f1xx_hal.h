// The HAL: configuration, register map, common definitions, the enabled module headers, and
// the HAL's own start-up and millisecond tick.
#ifndef STM32F1XX_HAL_H
#define STM32F1XX_HAL_H

#include "stm32f1xx_hal_def.h"
#include "stm32f1xx_hal_logic.h"

#ifdef HAL_RCC_MODULE_ENABLED
#include "stm32f1xx_hal_rcc.h"
#endif
#ifdef HAL_GPIO_MODULE_ENABLED
#include "stm32f1xx_hal_gpio.h"
#endif
#ifdef HAL_DMA_MODULE_ENABLED
#include "stm32f1xx_hal_dma.h"
#endif
#ifdef HAL_CORTEX_MODULE_ENABLED
#include "stm32f1xx_hal_cortex.h"
#endif
#ifdef HAL_ADC_MODULE_ENABLED
#include "stm32f1xx_hal_adc.h"
#endif
#ifdef HAL_FLASH_MODULE_ENABLED
#include "stm32f1xx_hal_flash.h"
#endif
#ifdef HAL_PWR_MODULE_ENABLED
#include "stm32f1xx_hal_pwr.h"
#endif
#ifdef HAL_RTC_MODULE_ENABLED
#include "stm32f1xx_hal_rtc.h"
#endif
#ifdef HAL_TIM_MODULE_ENABLED
#include "stm32f1xx_hal_tim.h"
#endif

// Tick period in ms, and the amount HAL_IncTick adds to uwTick. Stored in 8 bits.
enum HAL_TickFreqTypeDef : uint8_t {
  HAL_TICK_FREQ_10HZ = 100U,
  HAL_TICK_FREQ_100HZ = 10U,
  HAL_TICK_FREQ_1KHZ = 1U,
  HAL_TICK_FREQ_DEFAULT = HAL_TICK_FREQ_1KHZ,
};

extern "C" {
// Milliseconds since the tick started; written by HAL_IncTick only (SysTick handler).
extern volatile uint32_t uwTick;
// Current SysTick priority; 1 << __NVIC_PRIO_BITS until HAL_InitTick has set one.
extern uint32_t uwTickPrio;
extern HAL_TickFreqTypeDef uwTickFreq;

HAL_StatusTypeDef HAL_Init(void);
HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority);
void HAL_IncTick(void);
uint32_t HAL_GetTick(void);

// Board-level hook, called by HAL_Init as its last step. Empty unless the firmware has one.
void HAL_MspInit(void);
}

// Waits until (reg & mask) == value. Gives false once more than `timeout` ticks of
// HAL_GetTick have passed without it (the register is read once more at that point, so a
// wait that was held up elsewhere does not report a flag as late that is set).
bool hal_wait_register(const volatile uint32_t &reg, uint32_t mask, uint32_t value,
                       uint32_t timeout);

#endif  // STM32F1XX_HAL_H
