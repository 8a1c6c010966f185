// An enabled interrupt without a handler of its own (TIM2) ends in Default_Handler.
#include "test_image.h"

REPORT uint32_t reached;

extern "C" int main() {
  reached = 1;
  enable_irq(TIM2_IRQn);
  pend_irq(TIM2_IRQn);
  reached = 2;
  for (;;) {
  }
}
