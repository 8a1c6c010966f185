// HAL general-purpose I/O: pin masks, pin configuration record and the pin operations.
#ifndef STM32F1XX_HAL_GPIO_H
#define STM32F1XX_HAL_GPIO_H

#include "stm32f1xx_hal_def.h"

struct GPIO_InitTypeDef {
  uint32_t Pin;    // GPIO_PIN_* or-ed: the pins to configure
  uint32_t Mode;   // GPIO_MODE_*
  uint32_t Pull;   // GPIO_NOPULL: pull resistors on inputs are not served
  uint32_t Speed;  // GPIO_SPEED_FREQ_* (output modes only)
};

enum GPIO_PinState { GPIO_PIN_RESET = 0U, GPIO_PIN_SET = 1U };

// Pin masks: pin n is bit n.
constexpr uint16_t GPIO_PIN_0 = 0x0001U;
constexpr uint16_t GPIO_PIN_1 = 0x0002U;
constexpr uint16_t GPIO_PIN_2 = 0x0004U;
constexpr uint16_t GPIO_PIN_3 = 0x0008U;
constexpr uint16_t GPIO_PIN_4 = 0x0010U;
constexpr uint16_t GPIO_PIN_5 = 0x0020U;
constexpr uint16_t GPIO_PIN_6 = 0x0040U;
constexpr uint16_t GPIO_PIN_7 = 0x0080U;
constexpr uint16_t GPIO_PIN_8 = 0x0100U;
constexpr uint16_t GPIO_PIN_9 = 0x0200U;
constexpr uint16_t GPIO_PIN_10 = 0x0400U;
constexpr uint16_t GPIO_PIN_11 = 0x0800U;
constexpr uint16_t GPIO_PIN_12 = 0x1000U;
constexpr uint16_t GPIO_PIN_13 = 0x2000U;
constexpr uint16_t GPIO_PIN_14 = 0x4000U;
constexpr uint16_t GPIO_PIN_15 = 0x8000U;
constexpr uint16_t GPIO_PIN_All = 0xFFFFU;

// Pin modes. Bit 4 marks open drain. (External interrupt and event lines are not served.)
constexpr uint32_t GPIO_MODE_INPUT = 0x00000000U;
constexpr uint32_t GPIO_MODE_OUTPUT_PP = 0x00000001U;
constexpr uint32_t GPIO_MODE_OUTPUT_OD = 0x00000011U;
constexpr uint32_t GPIO_MODE_AF_PP = 0x00000002U;
constexpr uint32_t GPIO_MODE_AF_OD = 0x00000012U;
constexpr uint32_t GPIO_MODE_AF_INPUT = GPIO_MODE_INPUT;
constexpr uint32_t GPIO_MODE_ANALOG = 0x00000003U;

// Output speed, as the MODE bits of the pin's configuration nibble.
constexpr uint32_t GPIO_SPEED_FREQ_LOW = GPIO_CR_MODE_OUTPUT_2MHZ;
constexpr uint32_t GPIO_SPEED_FREQ_MEDIUM = GPIO_CR_MODE_OUTPUT_10MHZ;
constexpr uint32_t GPIO_SPEED_FREQ_HIGH = GPIO_CR_MODE_OUTPUT_50MHZ;

constexpr uint32_t GPIO_NOPULL = 0x00000000U;

extern "C" {
// Rewrites the configuration field of every pin in GPIO_Init->Pin; other pins keep theirs.
void HAL_GPIO_Init(GPIO_TypeDef *GPIOx, GPIO_InitTypeDef *GPIO_Init);
// Sets (GPIO_PIN_SET) or clears the output bits of GPIO_Pin with one write to BSRR.
void HAL_GPIO_WritePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState);
}

#include "stm32f1xx_hal_gpio_ex.h"

#endif  // STM32F1XX_HAL_GPIO_H
