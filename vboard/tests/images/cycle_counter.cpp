// The firmware times itself with DWT's cycle counter: TRCENA and CYCCNTENA set, a loop of
// known length between two reads of CYCCNT; then the counter stopped (it holds), written
// (it takes the value), and without TRCENA (it does not count even when enabled); the ITM's
// software lock keeps TCR unwritten until LAR is unlocked.
#include "test_image.h"

REPORT uint32_t loop_cycles;
REPORT uint32_t stopped_first, stopped_second;
REPORT uint32_t written;
REPORT uint32_t without_trcena_first, without_trcena_second;
REPORT uint32_t demcr;
REPORT uint32_t itm_lsr_locked, itm_tcr_locked, itm_tcr_unlocked, itm_lsr_unlocked;
REPORT uint32_t done;

namespace {

// Cycles from one read of CYCCNT to the next around a loop of 100 passes: the first load,
// the move and 100 subtract-and-branch pairs (202 instructions) run in between.
uint32_t time_loop() {
  uint32_t start = 0, end = 0;
  __asm volatile(
      "ldr %0, [%2]\n"
      "movs r3, #100\n"
      "1: subs r3, #1\n"
      "bne 1b\n"
      "ldr %1, [%2]\n"
      : "=&r"(start), "=&r"(end)
      : "r"(&DWT->CYCCNT)
      : "r3", "cc", "memory");
  return end - start;
}

void spin() {
  for (int i = 0; i < 20; ++i) __asm volatile("nop");
}

}  // namespace

int main() {
  CoreDebug->DEMCR = CoreDebug->DEMCR | CoreDebug_DEMCR_TRCENA;
  demcr = CoreDebug->DEMCR;
  DWT->CYCCNT = 0;
  DWT->CTRL = DWT->CTRL | DWT_CTRL_CYCCNTENA;
  loop_cycles = time_loop();

  DWT->CTRL = DWT->CTRL & ~DWT_CTRL_CYCCNTENA;
  stopped_first = DWT->CYCCNT;
  spin();
  stopped_second = DWT->CYCCNT;
  DWT->CYCCNT = 1000;
  written = DWT->CYCCNT;

  CoreDebug->DEMCR = CoreDebug->DEMCR & ~CoreDebug_DEMCR_TRCENA;
  DWT->CTRL = DWT->CTRL | DWT_CTRL_CYCCNTENA;
  without_trcena_first = DWT->CYCCNT;
  spin();
  without_trcena_second = DWT->CYCCNT;

  itm_lsr_locked = ITM->LSR;
  ITM->TCR = ITM_TCR_ITMENA;
  itm_tcr_locked = ITM->TCR;
  ITM->LAR = ITM_LAR_KEY;
  ITM->TCR = ITM_TCR_ITMENA;
  itm_tcr_unlocked = ITM->TCR;
  itm_lsr_unlocked = ITM->LSR;
  done = 1;
  for (;;) {
  }
}
