// HAL general-purpose I/O: pin configuration and output level.
#include "stm32f1xx_hal.h"

// Rewrites the configuration field (CNF above MODE) of each pin in Pin, pins 0..7 in CRL and
// 8..15 in CRH; the other pins keep theirs. Outputs get the Speed as MODE, with CNF from the
// mode's open-drain bit (4) and alternate-function bit (2); inputs float and analog pins are
// all zero. The output data register is not touched.
void HAL_GPIO_Init(GPIO_TypeDef *GPIOx, GPIO_InitTypeDef *GPIO_Init) {
  const uint32_t mode = GPIO_Init->Mode;
  assert_param(GPIO_Init->Pull == GPIO_NOPULL);
  uint32_t config = GPIO_CR_MODE_INPUT | GPIO_CR_CNF_ANALOG;
  if (mode == GPIO_MODE_INPUT) {
    config = GPIO_CR_CNF_INPUT_FLOATING;
  } else if (mode != GPIO_MODE_ANALOG) {
    config = GPIO_Init->Speed | (mode & GPIO_MODE_AF_PP) << 2U | (mode & 0x10U) >> 2U;
  }
  for (uint32_t pin = 0U; pin < 16U; ++pin) {
    if ((GPIO_Init->Pin & (1U << pin)) != 0U) {
      volatile uint32_t &cr = pin < 8U ? GPIOx->CRL : GPIOx->CRH;
      const uint32_t shift = gpio_cr_nibble_pos(pin);
      cr = (cr & ~(GPIO_CR_NIBBLE_MSK << shift)) | config << shift;
    }
  }
}

// One write to BSRR: the low half sets the named output bits, the high half clears them.
void HAL_GPIO_WritePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState) {
  GPIOx->BSRR = PinState != GPIO_PIN_RESET ? uint32_t{GPIO_Pin} : uint32_t{GPIO_Pin} << 16U;
}
