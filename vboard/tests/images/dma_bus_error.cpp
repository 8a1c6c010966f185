// A DMA transfer to an address where nothing answers: DMA1 channel 1 copies memory to memory,
// from a buffer in RAM to an address outside every memory and peripheral window. The chip
// answers with a transfer error: TEIF1 (and GIF1) set, the channel disabled, and the channel's
// interrupt taken; the handler records what it found and clears the flags.
#include "test_image.h"

REPORT uint32_t source[4] = {0x11111111U, 0x22222222U, 0x33333333U, 0x44444444U};
REPORT uint32_t handler_runs;
REPORT uint32_t isr_in_handler;
REPORT uint32_t ccr_in_handler;
REPORT uint32_t cndtr_in_handler;
REPORT uint32_t isr_after;
REPORT uint32_t done;

// Not decoded on this chip: no memory, no peripheral (the FSMC area of larger parts).
constexpr uint32_t kNothingThere = 0x60000000U;

extern "C" void DMA1_Channel1_IRQHandler() {
  ++handler_runs;
  isr_in_handler = DMA1->ISR;
  ccr_in_handler = DMA1_Channel1->CCR;
  cndtr_in_handler = DMA1_Channel1->CNDTR;
  DMA1->IFCR = DMA_IFCR_CGIF1;
}

extern "C" int main() {
  RCC->AHBENR |= RCC_AHBENR_DMA1EN;
  enable_irq(DMA1_Channel1_IRQn);
  DMA1_Channel1->CPAR = reinterpret_cast<uint32_t>(&source[0]);
  DMA1_Channel1->CMAR = kNothingThere;
  DMA1_Channel1->CNDTR = 4;
  // Memory to memory, read from the "peripheral" address, increments, words, errors raise
  // the interrupt.
  DMA1_Channel1->CCR = DMA_CCR_MEM2MEM | DMA_CCR_PINC | DMA_CCR_MINC | DMA_CCR_PSIZE_32BIT |
                       DMA_CCR_MSIZE_32BIT | DMA_CCR_TEIE | DMA_CCR_TCIE | DMA_CCR_EN;
  for (volatile int i = 0; i < 100; ++i) {
  }
  isr_after = DMA1->ISR;
  done = 1;
  for (;;) {
  }
}
