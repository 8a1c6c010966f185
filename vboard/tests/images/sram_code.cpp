// Code that runs from SRAM: a two-instruction function (adds r0, r0, #1; bx lr) placed in
// .data, which the start-up code copies to RAM, called in a loop.
#include <stdint.h>

#include "test_image.h"

REPORT uint32_t sram_calls;

// Thumb: adds r0, r0, #1 (0x3001); bx lr (0x4770). Aligned for the instruction fetch.
__attribute__((aligned(4))) uint16_t add_one_in_ram[2] = {0x3001, 0x4770};

int main() {
  using AddOne = uint32_t (*)(uint32_t);
  const auto add_one = reinterpret_cast<AddOne>(reinterpret_cast<uintptr_t>(add_one_in_ram) | 1U);
  for (;;) sram_calls = add_one(sram_calls);
}
