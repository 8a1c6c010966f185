// Start-up of the workload images, shared by both maps (the linker script of each map places
// the table and gives _estack): the vector table, the reset entry (.data from flash, .bss
// cleared, the workload, its checksum handed to the map's workload_finish), and one handler
// for every other exception, which ends the run with a checksum no workload gives.
// WORKLOAD_ROUNDS sets the work (0: the empty image, which measures an engine's own start-up
// and exit).
#include <cstdint>

#include "workload.h"

#ifndef WORKLOAD_ROUNDS
#error "WORKLOAD_ROUNDS must be defined"
#endif

extern "C" {
extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[], _estack[];

[[noreturn]] void Reset_Handler() {
  const uint32_t *from = _sidata;
  for (uint32_t *to = _sdata; to < _edata;) *to++ = *from++;
  for (uint32_t *to = _sbss; to < _ebss;) *to++ = 0;
  workload_finish(workload_run(WORKLOAD_ROUNDS));
}

[[noreturn]] void Exception_Handler() {
  workload_finish(kWorkloadFaulted);
}
}

namespace {

using Vector = void (*)();

// Initial stack pointer, reset, then NMI .. SysTick (the workload enables no interrupt).
__attribute__((section(".isr_vector"), used))
const Vector vector_table[16] = {reinterpret_cast<Vector>(_estack),
                                 Reset_Handler,
                                 Exception_Handler,
                                 Exception_Handler,
                                 Exception_Handler,
                                 Exception_Handler,
                                 Exception_Handler,
                                 Exception_Handler,
                                 Exception_Handler,
                                 Exception_Handler,
                                 Exception_Handler,
                                 Exception_Handler,
                                 Exception_Handler,
                                 Exception_Handler,
                                 Exception_Handler,
                                 Exception_Handler};

}  // namespace
