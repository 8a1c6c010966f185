// The end of a workload run on the STM32F103 map (the virtual board): the checksum in a RAM
// word the bench reads back over the debug port, then a final loop at workload_halt, where
// the bench's breakpoint stops the board.
#include "workload.h"

extern "C" {
volatile uint32_t workload_checksum;

[[noreturn, gnu::naked, gnu::noinline]] void workload_halt() {
  asm volatile("b .");
}

[[noreturn]] void workload_finish(uint32_t checksum) {
  workload_checksum = checksum;
  workload_halt();
}
}
