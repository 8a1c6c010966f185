// A fault inside the HardFault handler: the core locks up.
#include "test_image.h"

constexpr uint32_t kNothingThere = 0x40000C00U;
REPORT uint32_t in_hardfault;

extern "C" {
void HardFault_Handler() {
  in_hardfault = 1;
  (void)*reinterpret_cast<volatile uint32_t *>(kNothingThere + 4);
  for (;;) {
  }
}

int main() {
  (void)*reinterpret_cast<volatile uint32_t *>(kNothingThere);
  for (;;) {
  }
}
}
