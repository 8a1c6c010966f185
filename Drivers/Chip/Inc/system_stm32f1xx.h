// System operations and clock variables of the CMSIS device layer. They are defined by the
// firmware (Src/system_stm32f1xx) and read by the HAL, which turns register fields into
// frequencies with the two prescaler shift tables.
#ifndef SYSTEM_STM32F1XX_H
#define SYSTEM_STM32F1XX_H

#include <cstdint>

extern "C" {
// HCLK in Hz as the software believes it to be.
extern uint32_t SystemCoreClock;
// Right shift from SYSCLK to HCLK, indexed by the 4-bit RCC_CFGR_HPRE field.
extern const uint8_t AHBPrescTable[16];
// Right shift from HCLK to PCLK1/PCLK2, indexed by a 3-bit RCC_CFGR_PPREx field.
extern const uint8_t APBPrescTable[8];

// Puts the clock controller back into its reset configuration and sets the vector table.
void SystemInit(void);
}

#endif  // SYSTEM_STM32F1XX_H
