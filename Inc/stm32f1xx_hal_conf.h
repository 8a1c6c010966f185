// Build-time configuration of the HAL for this board: which modules are built, the
// oscillator frequencies and start-up time-outs, and the system tick priority.
#ifndef STM32F1XX_HAL_CONF_H
#define STM32F1XX_HAL_CONF_H

// Modules in use.
#define HAL_MODULE_ENABLED
#define HAL_ADC_MODULE_ENABLED
#define HAL_CORTEX_MODULE_ENABLED
#define HAL_DMA_MODULE_ENABLED
#define HAL_FLASH_MODULE_ENABLED
#define HAL_GPIO_MODULE_ENABLED
#define HAL_PWR_MODULE_ENABLED
#define HAL_RCC_MODULE_ENABLED
#define HAL_RTC_MODULE_ENABLED
#define HAL_TIM_MODULE_ENABLED

// Oscillators.
#define HSE_VALUE 8000000U         // external crystal, Hz
#define HSE_STARTUP_TIMEOUT 100U   // ticks allowed for the external crystal to start
#define HSI_VALUE 8000000U         // internal RC oscillator, Hz
#define LSI_VALUE 40000U           // internal low-speed RC oscillator, Hz
#define LSE_VALUE 32768U           // watch crystal, Hz
#define LSE_STARTUP_TIMEOUT 5000U  // ticks allowed for the watch crystal to start

// System.
#define VDD_VALUE 3300U       // supply voltage, mV
#define TICK_INT_PRIORITY 0U  // SysTick preemption priority: the highest
#define USE_RTOS 0U           // no real-time kernel
#define PREFETCH_ENABLE 1U    // flash prefetch buffer on

// Parameter checks are compiled out.
#define assert_param(expr) ((void)0U)

#endif  // STM32F1XX_HAL_CONF_H
