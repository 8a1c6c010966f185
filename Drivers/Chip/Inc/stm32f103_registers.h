// Register map of the STM32F103C8: the one definition of the chip's registers, shared by
// the firmware's HAL and the virtual board's peripheral models (host C++). It holds plain
// layouts, addresses and bit values only; hardware pointers are in stm32f103_peripherals.h.
//
// Register-name lists: every layout struct T has a list CHIP_<NAME>_REGISTERS(X) that
// expands X(member, count) once per register in address order, reserved gaps left out.
// count is 1 for a single register and the element count for an array member (NVIC ISER,
// SCB SHP, AFIO EXTICR, ...); element i lies at offsetof(T, member) + i * element size.
// CHIP_REGISTER_NAME (stm32f103_bits.h) turns an entry into a ChipRegisterName, and
// stm32f103_register_names.h has the finished table of every layout (kTimRegisterNames, ...).
//
// Field lists: every register with named bits or fields has a list
// CHIP_<PERIPHERAL>_<REGISTER>_FIELDS(X) (CHIP_RCC_CR_FIELDS, CHIP_TIM_CCMR1_FIELDS, ...)
// that expands X(register, field, pos, width) once per field. It defines the bit constants
// (RCC_CR_HSEON, ...) and fills the run-time field tables of stm32f103_register_fields.h
// (kRccRegisterFields, ...); see stm32f103_bits.h.
//
// Layout names: SysTick_Type, NVIC_Type, SCB_Type (core); RCC_TypeDef, FLASH_TypeDef,
// PWR_TypeDef, BKP_TypeDef, AFIO_TypeDef, GPIO_TypeDef, EXTI_TypeDef, ADC_TypeDef,
// DMA_TypeDef, DMA_Channel_TypeDef, TIM_TypeDef, RTC_TypeDef. Lists: CHIP_SYSTICK_REGISTERS,
// CHIP_NVIC_REGISTERS, CHIP_SCB_REGISTERS, CHIP_RCC_REGISTERS, CHIP_FLASH_REGISTERS,
// CHIP_PWR_REGISTERS, CHIP_BKP_REGISTERS, CHIP_AFIO_REGISTERS, CHIP_GPIO_REGISTERS,
// CHIP_EXTI_REGISTERS, CHIP_ADC_REGISTERS, CHIP_DMA_REGISTERS, CHIP_DMA_CHANNEL_REGISTERS,
// CHIP_TIM_REGISTERS, CHIP_RTC_REGISTERS.
#ifndef STM32F103_REGISTERS_H
#define STM32F103_REGISTERS_H

#include "stm32f103_bits.h"
#include "stm32f103_memory_map.h"
#include "stm32f103_irq.h"
#include "stm32f103_core_registers.h"
#include "stm32f103_rcc_registers.h"
#include "stm32f103_flash_registers.h"
#include "stm32f103_backup_registers.h"
#include "stm32f103_gpio_registers.h"
#include "stm32f103_exti_registers.h"
#include "stm32f103_adc_registers.h"
#include "stm32f103_dma_registers.h"
#include "stm32f103_tim_registers.h"
#include "stm32f103_rtc_registers.h"

#endif  // STM32F103_REGISTERS_H
