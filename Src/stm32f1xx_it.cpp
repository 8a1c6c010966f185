// Handlers of the processor's system exceptions and of the three interrupts the firmware
// enables. A fault stops the firmware where it happened, with the faulting context on the
// stack for a debugger; the other system exceptions are never raised by the firmware and
// return at once. The interrupt handlers only forward to the platform with the global handle.
#include "stm32f1xx_it.h"

#include "main.h"

extern "C" {

void NMI_Handler(void) {}

void HardFault_Handler(void) {
  for (;;) {
  }
}

// MemManage, BusFault and UsageFault are never enabled, so they escalate to HardFault; their
// handlers stop the same way should they ever be entered.
void MemManage_Handler(void) {
  for (;;) {
  }
}

void BusFault_Handler(void) {
  for (;;) {
  }
}

void UsageFault_Handler(void) {
  for (;;) {
  }
}

void SVC_Handler(void) {}

void DebugMon_Handler(void) {}

void PendSV_Handler(void) {}

// The 1 ms tick that times every platform time-out.
void SysTick_Handler(void) {
  HAL_IncTick();
}

// Enabled at the interrupt controller, but no RTC event is: never entered in practice.
void RTC_IRQHandler(void) {
  HAL_RTCEx_RTCIRQHandler(&hrtc);
}

// Half and whole scans of the converter's DMA channel: the platform keeps its handle states.
void DMA1_Channel1_IRQHandler(void) {
  HAL_DMA_IRQHandler(&hdma_adc1);
}

}  // extern "C"
