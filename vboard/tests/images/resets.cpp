// Counts its boots in a variable the start-up code does not touch, and requests system
// resets through AIRCR.SYSRESETREQ until it has booted three times since power-on.
#include "test_image.h"

REPORT uint32_t boots __attribute__((section(".noinit")));
REPORT uint32_t zeroed;          // .bss: zero at main whatever RAM held before
REPORT uint32_t zeroed_at_main;  // copy of it taken first thing in main
REPORT uint32_t initialised = 0x5A5A1234;
REPORT uint32_t initialised_at_main;

extern "C" int main() {
  zeroed_at_main = zeroed;
  initialised_at_main = initialised;
  zeroed = 0xFFFFFFFF;
  initialised = 0;
  if (boots > 3) {  // power-on with RAM garbage: start counting again
    boots = 0;
  }
  boots = boots + 1;
  if (boots < 3) {
    SCB->AIRCR = (SCB_AIRCR_VECTKEY_VALUE << SCB_AIRCR_VECTKEY_Pos) | SCB_AIRCR_SYSRESETREQ;
    __asm volatile("dsb" ::: "memory");
  }
  for (;;) {
  }
}
