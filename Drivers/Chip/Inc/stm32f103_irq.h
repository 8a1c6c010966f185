// Exception and interrupt numbers of the STM32F103xB, CMSIS numbering: system exceptions
// are negative (exception number - 16), peripheral interrupts count from 0 in vector order.
#ifndef STM32F103_IRQ_H
#define STM32F103_IRQ_H

#include <cstdint>

// Priority bits the NVIC implements on this chip (the upper four of each priority byte).
#define __NVIC_PRIO_BITS 4U

// The peripheral interrupts in vector order (interrupt n sits in vector word 16 + n): the one
// list from which the enumeration below and the name table are made.
// clang-format off
#define CHIP_PERIPHERAL_IRQS(X) \
  X(WWDG) \
  X(PVD) \
  X(TAMPER) \
  X(RTC) \
  X(FLASH) \
  X(RCC) \
  X(EXTI0) \
  X(EXTI1) \
  X(EXTI2) \
  X(EXTI3) \
  X(EXTI4) \
  X(DMA1_Channel1) \
  X(DMA1_Channel2) \
  X(DMA1_Channel3) \
  X(DMA1_Channel4) \
  X(DMA1_Channel5) \
  X(DMA1_Channel6) \
  X(DMA1_Channel7) \
  X(ADC1_2) \
  X(USB_HP_CAN1_TX) \
  X(USB_LP_CAN1_RX0) \
  X(CAN1_RX1) \
  X(CAN1_SCE) \
  X(EXTI9_5) \
  X(TIM1_BRK) \
  X(TIM1_UP) \
  X(TIM1_TRG_COM) \
  X(TIM1_CC) \
  X(TIM2) \
  X(TIM3) \
  X(TIM4) \
  X(I2C1_EV) \
  X(I2C1_ER) \
  X(I2C2_EV) \
  X(I2C2_ER) \
  X(SPI1) \
  X(SPI2) \
  X(USART1) \
  X(USART2) \
  X(USART3) \
  X(EXTI15_10) \
  X(RTC_Alarm) \
  X(USBWakeUp)
// clang-format on

enum IRQn_Type : int32_t {
  NonMaskableInt_IRQn = -14,
  HardFault_IRQn = -13,
  MemoryManagement_IRQn = -12,
  BusFault_IRQn = -11,
  UsageFault_IRQn = -10,
  SVCall_IRQn = -5,
  DebugMonitor_IRQn = -4,
  PendSV_IRQn = -2,
  SysTick_IRQn = -1,

#define CHIP_IRQ_ENUMERATOR(name) name##_IRQn,
  CHIP_PERIPHERAL_IRQS(CHIP_IRQ_ENUMERATOR)
#undef CHIP_IRQ_ENUMERATOR
};

// Number of peripheral interrupts; vector table word of interrupt n is 16 + n.
constexpr uint32_t CHIP_IRQ_COUNT = 43U;
constexpr uint32_t CHIP_VECTOR_COUNT = 16U + CHIP_IRQ_COUNT;

static_assert(WWDG_IRQn == 0 && RTC_IRQn == 3 && DMA1_Channel1_IRQn == 11 && TIM3_IRQn == 29,
              "interrupt numbers");
static_assert(USBWakeUp_IRQn + 1 == static_cast<int32_t>(CHIP_IRQ_COUNT), "interrupt count");

// Names of the peripheral interrupts as IRQn_Type spells them without "_IRQn" ("RTC"); the
// handler of interrupt n is kChipIrqNames[n] followed by "_IRQHandler".
#define CHIP_IRQ_NAME(name) #name,
constexpr const char *kChipIrqNames[CHIP_IRQ_COUNT] = {CHIP_PERIPHERAL_IRQS(CHIP_IRQ_NAME)};
#undef CHIP_IRQ_NAME

#endif  // STM32F103_IRQ_H
