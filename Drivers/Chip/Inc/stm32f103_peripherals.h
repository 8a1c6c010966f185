// Hardware pointers to the STM32F103C8's registers, CMSIS names (RCC, GPIOA, ADC1, SCB, ...).
// Firmware only: host code uses the layouts and addresses of stm32f103_registers.h instead.
#ifndef STM32F103_PERIPHERALS_H
#define STM32F103_PERIPHERALS_H

#include "stm32f103_registers.h"

// NOLINTBEGIN(performance-no-int-to-ptr)
#define SysTick ((SysTick_Type *)SysTick_BASE)
// Each name expands to a cast of a fixed address, so no storage is reserved and a write through it
// reaches the hardware at once. The pointers themselves are not volatile; an access is kept by the
// compiler because the layout's members are declared volatile, as in EXTI_TypeDef.
#define NVIC ((NVIC_Type *)NVIC_BASE)
#define SCB ((SCB_Type *)SCB_BASE)
#define CoreDebug ((CoreDebug_Type *)CoreDebug_BASE)
#define DWT ((DWT_Type *)DWT_BASE)
#define ITM ((ITM_Type *)ITM_BASE)

#define TIM2 ((TIM_TypeDef *)TIM2_BASE)
#define TIM3 ((TIM_TypeDef *)TIM3_BASE)
#define TIM4 ((TIM_TypeDef *)TIM4_BASE)
// TIM1 lies on APB2 (0x40012C00) and TIM2..TIM4 on APB1, yet all four use one layout.
#define TIM1 ((TIM_TypeDef *)TIM1_BASE)
#define RTC ((RTC_TypeDef *)RTC_BASE)
#define BKP ((BKP_TypeDef *)BKP_BASE)
#define PWR ((PWR_TypeDef *)PWR_BASE)
#define AFIO ((AFIO_TypeDef *)AFIO_BASE)
#define EXTI ((EXTI_TypeDef *)EXTI_BASE)
#define GPIOA ((GPIO_TypeDef *)GPIOA_BASE)
#define GPIOB ((GPIO_TypeDef *)GPIOB_BASE)
#define GPIOC ((GPIO_TypeDef *)GPIOC_BASE)
#define GPIOD ((GPIO_TypeDef *)GPIOD_BASE)
#define GPIOE ((GPIO_TypeDef *)GPIOE_BASE)
#define ADC1 ((ADC_TypeDef *)ADC1_BASE)
#define ADC2 ((ADC_TypeDef *)ADC2_BASE)
#define DMA1 ((DMA_TypeDef *)DMA1_BASE)
#define DMA1_Channel1 ((DMA_Channel_TypeDef *)DMA1_Channel1_BASE)
#define DMA1_Channel2 ((DMA_Channel_TypeDef *)DMA1_Channel2_BASE)
#define DMA1_Channel3 ((DMA_Channel_TypeDef *)DMA1_Channel3_BASE)
#define DMA1_Channel4 ((DMA_Channel_TypeDef *)DMA1_Channel4_BASE)
#define DMA1_Channel5 ((DMA_Channel_TypeDef *)DMA1_Channel5_BASE)
#define DMA1_Channel6 ((DMA_Channel_TypeDef *)DMA1_Channel6_BASE)
#define DMA1_Channel7 ((DMA_Channel_TypeDef *)DMA1_Channel7_BASE)
#define RCC ((RCC_TypeDef *)RCC_BASE)
// The base is FLASH_R_BASE, the interface registers at 0x40022000. FLASH_BASE, 0x08000000, is the
// flash memory itself, where FLASH->CR would address program words.
#define FLASH ((FLASH_TypeDef *)FLASH_R_BASE)
// NOLINTEND(performance-no-int-to-ptr)

#endif  // STM32F103_PERIPHERALS_H
