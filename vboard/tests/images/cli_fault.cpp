// Stops in a fault soon after start: main stores to an address where the chip has nothing,
// a bus fault that escalates to HardFault, where the start-up code's handler spins. The
// `vboard` command must print the board's stop report and exit with 3.
#include <stdint.h>

extern "C" volatile uint32_t steps_before_fault;
volatile uint32_t steps_before_fault;

int main() {
  for (int i = 0; i < 100; ++i) steps_before_fault = steps_before_fault + 1;
  *reinterpret_cast<volatile uint32_t *>(0x30000000u) = 1;
  for (;;) {
  }
}
