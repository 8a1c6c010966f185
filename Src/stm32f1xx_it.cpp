// Handlers of the processor's system exceptions. A fault stops the firmware where it happened,
// with the faulting context on the stack for a debugger; the other exceptions are never raised
// by the firmware and return at once.
#include "stm32f1xx_it.h"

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

}  // extern "C"
