// A load from reserved peripheral space (no peripheral at 0x40000C00 on this chip) raises a
// precise bus fault; BusFault is not enabled, so it escalates to HardFault, whose handler
// (Default_Handler here) spins.
#include "test_image.h"

REPORT uint32_t reached;
constexpr uint32_t kNothingThere = 0x40000C00U;

extern "C" __attribute__((noinline)) uint32_t read_nothing() {
  return *reinterpret_cast<volatile uint32_t *>(kNothingThere);
}

extern "C" int main() {
  reached = 1;
  reached = read_nothing();
  for (;;) {
  }
}
