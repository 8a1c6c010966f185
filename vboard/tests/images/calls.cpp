// Functions for the board's debugger-style call.
#include "test_image.h"

REPORT uint32_t calls_made;
REPORT uint32_t keep;  // never set: only keeps the functions in the image

extern "C" {
__attribute__((noinline)) uint32_t weighted_sum(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  calls_made = calls_made + 1;
  return a + 2 * b + 3 * c + 4 * d;
}

__attribute__((noinline)) uint32_t count_down(uint32_t n) {
  while (n != 0) {
    __asm volatile("" : "+r"(n));
    --n;
  }
  return 7;
}

__attribute__((noinline)) void forever() {
  for (;;) {
    __asm volatile("nop");
  }
}

int main() {
  if (keep != 0) {
    keep = weighted_sum(1, 2, 3, 4) + count_down(keep);
    forever();
  }
  for (;;) {
  }
}
}
