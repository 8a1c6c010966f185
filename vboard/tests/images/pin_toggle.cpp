// PC13 as a push-pull output, toggled in a tight loop for the whole run: a pair of BSRR and
// BRR stores, then an ODR read-modify-write pair, over and over. The loop never stops, so a
// run of any length makes edges at the highest rate a store loop reaches.
#include "test_image.h"

REPORT uint32_t rounds;

extern "C" {
int main() {
  RCC->APB2ENR = RCC->APB2ENR | RCC_APB2ENR_IOPCEN;
  const uint32_t pos = gpio_cr_nibble_pos(13 - 8);
  GPIOC->CRH = (GPIOC->CRH & ~(GPIO_CR_NIBBLE_MSK << pos)) |
               ((GPIO_CR_MODE_OUTPUT_2MHZ | GPIO_CR_CNF_GP_OUTPUT_PP) << pos);
  constexpr uint32_t kPin = 1U << 13;
  for (;;) {
    GPIOC->BSRR = kPin;
    GPIOC->BRR = kPin;
    GPIOC->ODR = GPIOC->ODR ^ kPin;
    GPIOC->ODR = GPIOC->ODR ^ kPin;
    rounds = rounds + 1;
  }
}
}
