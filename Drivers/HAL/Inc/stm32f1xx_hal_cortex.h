// HAL operations on the Cortex-M3 core: interrupt priorities and enables, SysTick.
#ifndef STM32F1XX_HAL_CORTEX_H
#define STM32F1XX_HAL_CORTEX_H

#include "stm32f1xx_hal_def.h"

// Priority grouping (AIRCR PRIGROUP value): how the four implemented priority bits split
// into preemption priority and sub-priority.
constexpr uint32_t NVIC_PRIORITYGROUP_0 = 0x7U;  // 0 preemption bits, 4 sub-priority bits
constexpr uint32_t NVIC_PRIORITYGROUP_1 = 0x6U;  // 1 / 3
constexpr uint32_t NVIC_PRIORITYGROUP_2 = 0x5U;  // 2 / 2
constexpr uint32_t NVIC_PRIORITYGROUP_3 = 0x4U;  // 3 / 1
constexpr uint32_t NVIC_PRIORITYGROUP_4 = 0x3U;  // 4 preemption bits, no sub-priority

extern "C" {
void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup);
void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority);
void HAL_NVIC_EnableIRQ(IRQn_Type IRQn);
// Starts SysTick with reload TicksNumb - 1 from the processor clock, exception on.
// Returns 0 on success, 1 when TicksNumb - 1 does not fit the 24-bit reload.
uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb);
}

#endif  // STM32F1XX_HAL_CORTEX_H
