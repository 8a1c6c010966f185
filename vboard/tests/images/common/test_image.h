// Shared helpers of the test images: the register map with its hardware pointers, and a
// marker for the globals through which an image reports to its test.
#pragma once

#include "stm32f103_peripherals.h"

// Results live in RAM as globals; the test reads them by symbol name (namespace-scope
// variables keep their plain names).
#define REPORT volatile

inline void enable_irqs() {
  __asm volatile("cpsie i" ::: "memory");
}
inline void disable_irqs() {
  __asm volatile("cpsid i" ::: "memory");
}
// The barrier makes the pended interrupt be taken before the next instruction.
inline void pend_irq(int irq) {
  NVIC->ISPR[irq / 32] = 1U << (irq % 32);
  __asm volatile("dsb\n isb" ::: "memory");
}
inline void enable_irq(int irq) {
  NVIC->ISER[irq / 32] = 1U << (irq % 32);
}
