// DMA controller DMA1 (seven channels) of the STM32F103xB: layouts, register names, bits.
#ifndef STM32F103_DMA_REGISTERS_H
#define STM32F103_DMA_REGISTERS_H

#include <cstddef>
#include <cstdint>

#include "stm32f103_bits.h"

// Controller-wide flags: ISR (read-only) and IFCR (write 1 to clear).
struct DMA_TypeDef {
  volatile uint32_t ISR;   // 0x00 interrupt status
  volatile uint32_t IFCR;  // 0x04 interrupt flag clear
};
static_assert(offsetof(DMA_TypeDef, IFCR) == 0x04U, "DMA layout");

// One channel, at DMA1_BASE + 0x08 + 20 * (n - 1); the fifth word of each is reserved.
struct DMA_Channel_TypeDef {
  volatile uint32_t CCR;    // 0x00 configuration
  volatile uint32_t CNDTR;  // 0x04 number of data to transfer
  volatile uint32_t CPAR;   // 0x08 peripheral address
  volatile uint32_t CMAR;   // 0x0C memory address
};
static_assert(offsetof(DMA_Channel_TypeDef, CNDTR) == 0x04U &&
                  offsetof(DMA_Channel_TypeDef, CPAR) == 0x08U &&
                  offsetof(DMA_Channel_TypeDef, CMAR) == 0x0CU,
              "DMA channel layout");

// clang-format off
#define CHIP_DMA_REGISTERS(X) \
  X(ISR, 1) \
  X(IFCR, 1)
// clang-format on
// clang-format off
#define CHIP_DMA_CHANNEL_REGISTERS(X) \
  X(CCR, 1) \
  X(CNDTR, 1) \
  X(CPAR, 1) \
  X(CMAR, 1)
// clang-format on

constexpr uint32_t DMA_CHANNEL_COUNT = 7U;

// ISR / IFCR: four flags per channel n (1..7) at bit 4 * (n - 1): global, transfer
// complete, half transfer, transfer error.
constexpr uint32_t dma_flag_pos(uint32_t channel) {
  return (channel - 1U) * 4U;
}
constexpr uint32_t DMA_FLAG_GIF_BITS = 0x1U;
constexpr uint32_t DMA_FLAG_TCIF_BITS = 0x2U;
constexpr uint32_t DMA_FLAG_HTIF_BITS = 0x4U;
constexpr uint32_t DMA_FLAG_TEIF_BITS = 0x8U;
constexpr uint32_t DMA_FLAG_ALL_BITS = 0xFU;

#define CHIP_DMA_CHANNEL_FLAGS(n)               \
  CHIP_BIT(DMA_ISR_GIF##n, ((n)-1) * 4 + 0);    \
  CHIP_BIT(DMA_ISR_TCIF##n, ((n)-1) * 4 + 1);   \
  CHIP_BIT(DMA_ISR_HTIF##n, ((n)-1) * 4 + 2);   \
  CHIP_BIT(DMA_ISR_TEIF##n, ((n)-1) * 4 + 3);   \
  CHIP_BIT(DMA_IFCR_CGIF##n, ((n)-1) * 4 + 0);  \
  CHIP_BIT(DMA_IFCR_CTCIF##n, ((n)-1) * 4 + 1); \
  CHIP_BIT(DMA_IFCR_CHTIF##n, ((n)-1) * 4 + 2); \
  CHIP_BIT(DMA_IFCR_CTEIF##n, ((n)-1) * 4 + 3)
CHIP_DMA_CHANNEL_FLAGS(1);
CHIP_DMA_CHANNEL_FLAGS(2);
CHIP_DMA_CHANNEL_FLAGS(3);
CHIP_DMA_CHANNEL_FLAGS(4);
CHIP_DMA_CHANNEL_FLAGS(5);
CHIP_DMA_CHANNEL_FLAGS(6);
CHIP_DMA_CHANNEL_FLAGS(7);

// CCR
CHIP_BIT(DMA_CCR_EN, 0);
CHIP_BIT(DMA_CCR_TCIE, 1);
CHIP_BIT(DMA_CCR_HTIE, 2);
CHIP_BIT(DMA_CCR_TEIE, 3);
CHIP_BIT(DMA_CCR_DIR, 4);  // 1: memory to peripheral
CHIP_BIT(DMA_CCR_CIRC, 5);
CHIP_BIT(DMA_CCR_PINC, 6);
CHIP_BIT(DMA_CCR_MINC, 7);
CHIP_FIELD(DMA_CCR_PSIZE, 8, 2);  // 0: 8 bit, 1: 16 bit, 2: 32 bit
CHIP_VALUE(DMA_CCR_PSIZE_8BIT, DMA_CCR_PSIZE, 0);
CHIP_VALUE(DMA_CCR_PSIZE_16BIT, DMA_CCR_PSIZE, 1);
CHIP_VALUE(DMA_CCR_PSIZE_32BIT, DMA_CCR_PSIZE, 2);
CHIP_FIELD(DMA_CCR_MSIZE, 10, 2);
CHIP_VALUE(DMA_CCR_MSIZE_8BIT, DMA_CCR_MSIZE, 0);
CHIP_VALUE(DMA_CCR_MSIZE_16BIT, DMA_CCR_MSIZE, 1);
CHIP_VALUE(DMA_CCR_MSIZE_32BIT, DMA_CCR_MSIZE, 2);
CHIP_FIELD(DMA_CCR_PL, 12, 2);  // 0 low .. 3 very high
CHIP_BIT(DMA_CCR_MEM2MEM, 14);

CHIP_FIELD(DMA_CNDTR_NDT, 0, 16);

#endif  // STM32F103_DMA_REGISTERS_H
