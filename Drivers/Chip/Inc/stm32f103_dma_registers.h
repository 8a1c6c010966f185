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

// clang-format off
#define CHIP_DMA_ISR_CHANNEL_FIELDS(X, n) \
  X(DMA_ISR, GIF##n, ((n)-1) * 4 + 0, 1) X(DMA_ISR, TCIF##n, ((n)-1) * 4 + 1, 1) \
  X(DMA_ISR, HTIF##n, ((n)-1) * 4 + 2, 1) X(DMA_ISR, TEIF##n, ((n)-1) * 4 + 3, 1)
#define CHIP_DMA_IFCR_CHANNEL_FIELDS(X, n) \
  X(DMA_IFCR, CGIF##n, ((n)-1) * 4 + 0, 1) X(DMA_IFCR, CTCIF##n, ((n)-1) * 4 + 1, 1) \
  X(DMA_IFCR, CHTIF##n, ((n)-1) * 4 + 2, 1) X(DMA_IFCR, CTEIF##n, ((n)-1) * 4 + 3, 1)
#define CHIP_DMA_ISR_FIELDS(X) \
  CHIP_DMA_ISR_CHANNEL_FIELDS(X, 1) CHIP_DMA_ISR_CHANNEL_FIELDS(X, 2) \
  CHIP_DMA_ISR_CHANNEL_FIELDS(X, 3) CHIP_DMA_ISR_CHANNEL_FIELDS(X, 4) \
  CHIP_DMA_ISR_CHANNEL_FIELDS(X, 5) CHIP_DMA_ISR_CHANNEL_FIELDS(X, 6) \
  CHIP_DMA_ISR_CHANNEL_FIELDS(X, 7)
#define CHIP_DMA_IFCR_FIELDS(X) \
  CHIP_DMA_IFCR_CHANNEL_FIELDS(X, 1) CHIP_DMA_IFCR_CHANNEL_FIELDS(X, 2) \
  CHIP_DMA_IFCR_CHANNEL_FIELDS(X, 3) CHIP_DMA_IFCR_CHANNEL_FIELDS(X, 4) \
  CHIP_DMA_IFCR_CHANNEL_FIELDS(X, 5) CHIP_DMA_IFCR_CHANNEL_FIELDS(X, 6) \
  CHIP_DMA_IFCR_CHANNEL_FIELDS(X, 7)
// clang-format on
CHIP_DMA_ISR_FIELDS(CHIP_DEFINE_FIELD)
CHIP_DMA_IFCR_FIELDS(CHIP_DEFINE_FIELD)

// CCR
// clang-format off
#define CHIP_DMA_CCR_FIELDS(X) \
  X(DMA_CCR, EN, 0, 1) \
  X(DMA_CCR, TCIE, 1, 1) \
  X(DMA_CCR, HTIE, 2, 1) \
  X(DMA_CCR, TEIE, 3, 1) \
  X(DMA_CCR, DIR, 4, 1) /* 1: memory to peripheral */ \
  X(DMA_CCR, CIRC, 5, 1) \
  X(DMA_CCR, PINC, 6, 1) \
  X(DMA_CCR, MINC, 7, 1) \
  X(DMA_CCR, PSIZE, 8, 2) /* 0: 8 bit, 1: 16 bit, 2: 32 bit */ \
  X(DMA_CCR, MSIZE, 10, 2) \
  X(DMA_CCR, PL, 12, 2) /* 0 low .. 3 very high */ \
  X(DMA_CCR, MEM2MEM, 14, 1)
// clang-format on
CHIP_DMA_CCR_FIELDS(CHIP_DEFINE_FIELD)
CHIP_VALUE(DMA_CCR_PSIZE_8BIT, DMA_CCR_PSIZE, 0);
CHIP_VALUE(DMA_CCR_PSIZE_16BIT, DMA_CCR_PSIZE, 1);
CHIP_VALUE(DMA_CCR_PSIZE_32BIT, DMA_CCR_PSIZE, 2);
CHIP_VALUE(DMA_CCR_MSIZE_8BIT, DMA_CCR_MSIZE, 0);
CHIP_VALUE(DMA_CCR_MSIZE_16BIT, DMA_CCR_MSIZE, 1);
CHIP_VALUE(DMA_CCR_MSIZE_32BIT, DMA_CCR_MSIZE, 2);

// clang-format off
#define CHIP_DMA_CNDTR_FIELDS(X) \
  X(DMA_CNDTR, NDT, 0, 16)
// clang-format on
CHIP_DMA_CNDTR_FIELDS(CHIP_DEFINE_FIELD)

#endif  // STM32F103_DMA_REGISTERS_H
