// Bit-band writes and reads through the SRAM alias and the peripheral alias (RCC APB2ENR,
// a register without a model yet, so plain storage).
#include "test_image.h"

REPORT uint32_t word;
REPORT uint32_t read_bits;     // bits of `word` read back through the alias
REPORT uint32_t periph_value;  // RCC->APB2ENR after bit-band writes
REPORT uint32_t periph_bit2;   // APB2ENR bit 2 read through the alias

namespace {
volatile uint32_t *alias(volatile void *address, uint32_t bit) {
  return reinterpret_cast<volatile uint32_t *>(
      bitband_alias(reinterpret_cast<uint32_t>(address), bit));
}
}  // namespace

extern "C" int main() {
  word = 0x0000F000;
  *alias(&word, 0) = 1;
  *alias(&word, 31) = 1;
  *alias(&word, 12) = 0;
  uint32_t bits = 0;
  for (uint32_t b = 0; b < 32; ++b) {
    bits |= (*alias(&word, b) & 1U) << b;
  }
  read_bits = bits;
  RCC->APB2ENR = 0x10;
  *alias(&RCC->APB2ENR, 2) = 1;
  *alias(&RCC->APB2ENR, 4) = 0;
  *alias(&RCC->APB2ENR, 14) = 1;
  periph_value = RCC->APB2ENR;
  periph_bit2 = *alias(&RCC->APB2ENR, 2);
  for (;;) {
  }
}
