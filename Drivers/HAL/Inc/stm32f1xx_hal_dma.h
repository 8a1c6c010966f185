// HAL DMA: channel configuration record and handle, their constants and the channel
// operations.
#ifndef STM32F1XX_HAL_DMA_H
#define STM32F1XX_HAL_DMA_H

#include "stm32f1xx_hal_def.h"

struct DMA_InitTypeDef {
  uint32_t Direction;            // DMA_PERIPH_TO_MEMORY, DMA_MEMORY_TO_PERIPH, ...
  uint32_t PeriphInc;            // DMA_PINC_ENABLE, DMA_PINC_DISABLE
  uint32_t MemInc;               // DMA_MINC_ENABLE, DMA_MINC_DISABLE
  uint32_t PeriphDataAlignment;  // DMA_PDATAALIGN_*
  uint32_t MemDataAlignment;     // DMA_MDATAALIGN_*
  uint32_t Mode;                 // DMA_CIRCULAR
  uint32_t Priority;             // DMA_PRIORITY_*
};

enum HAL_DMA_StateTypeDef {
  HAL_DMA_STATE_RESET = 0x00U,
  HAL_DMA_STATE_READY = 0x01U,
  HAL_DMA_STATE_BUSY = 0x02U,
  HAL_DMA_STATE_TIMEOUT = 0x03U,
};

struct DMA_HandleTypeDef {
  DMA_Channel_TypeDef *Instance;  // channel registers, e.g. DMA1_Channel1
  DMA_InitTypeDef Init;
  HAL_LockTypeDef Lock;
  volatile HAL_DMA_StateTypeDef State;
  void *Parent;  // handle of the peripheral this channel serves
  void (*XferCpltCallback)(DMA_HandleTypeDef *hdma);
  void (*XferHalfCpltCallback)(DMA_HandleTypeDef *hdma);
  void (*XferErrorCallback)(DMA_HandleTypeDef *hdma);
  void (*XferAbortCallback)(DMA_HandleTypeDef *hdma);
  volatile uint32_t ErrorCode;  // HAL_DMA_ERROR_* or-ed
  DMA_TypeDef *DmaBaseAddress;  // controller registers (flags)
  uint32_t ChannelIndex;        // bit position of the channel's flags in ISR / IFCR
};

constexpr uint32_t HAL_DMA_ERROR_NONE = 0x00000000U;
constexpr uint32_t HAL_DMA_ERROR_TE = 0x00000001U;

constexpr uint32_t DMA_PERIPH_TO_MEMORY = 0x00000000U;
constexpr uint32_t DMA_MEMORY_TO_PERIPH = DMA_CCR_DIR;
constexpr uint32_t DMA_MEMORY_TO_MEMORY = DMA_CCR_MEM2MEM;
constexpr uint32_t DMA_PINC_ENABLE = DMA_CCR_PINC;
constexpr uint32_t DMA_PINC_DISABLE = 0x00000000U;
constexpr uint32_t DMA_MINC_ENABLE = DMA_CCR_MINC;
constexpr uint32_t DMA_MINC_DISABLE = 0x00000000U;
constexpr uint32_t DMA_PDATAALIGN_BYTE = DMA_CCR_PSIZE_8BIT;
constexpr uint32_t DMA_PDATAALIGN_HALFWORD = DMA_CCR_PSIZE_16BIT;
constexpr uint32_t DMA_PDATAALIGN_WORD = DMA_CCR_PSIZE_32BIT;
constexpr uint32_t DMA_MDATAALIGN_BYTE = DMA_CCR_MSIZE_8BIT;
constexpr uint32_t DMA_MDATAALIGN_HALFWORD = DMA_CCR_MSIZE_16BIT;
constexpr uint32_t DMA_MDATAALIGN_WORD = DMA_CCR_MSIZE_32BIT;
constexpr uint32_t DMA_CIRCULAR = DMA_CCR_CIRC;
constexpr uint32_t DMA_PRIORITY_LOW = 0x00000000U;
constexpr uint32_t DMA_PRIORITY_MEDIUM = 0x00001000U;
constexpr uint32_t DMA_PRIORITY_HIGH = 0x00002000U;
constexpr uint32_t DMA_PRIORITY_VERY_HIGH = 0x00003000U;

// Channel interrupt enables, as CCR bits.
constexpr uint32_t DMA_IT_TC = DMA_CCR_TCIE;
constexpr uint32_t DMA_IT_HT = DMA_CCR_HTIE;
constexpr uint32_t DMA_IT_TE = DMA_CCR_TEIE;

// Channel 1 flags in ISR / IFCR; channel n's are these shifted left by 4 * (n - 1).
constexpr uint32_t DMA_FLAG_GL1 = DMA_ISR_GIF1;
constexpr uint32_t DMA_FLAG_TC1 = DMA_ISR_TCIF1;
constexpr uint32_t DMA_FLAG_HT1 = DMA_ISR_HTIF1;
constexpr uint32_t DMA_FLAG_TE1 = DMA_ISR_TEIF1;

extern "C" {
// Channel configuration from Init, circular mode (DMA_CIRCULAR, the one mode served: a
// transfer never ends); HAL_ERROR only for a null handle. Leaves the channel off.
HAL_StatusTypeDef HAL_DMA_Init(DMA_HandleTypeDef *hdma);
// Starts a transfer with interrupts. HAL_BUSY while the handle is locked or not READY;
// otherwise the handle stays BUSY and locked until the first transfer-complete interrupt.
HAL_StatusTypeDef HAL_DMA_Start_IT(DMA_HandleTypeDef *hdma, uint32_t SrcAddress,
                                   uint32_t DstAddress, uint32_t DataLength);
// The channel's interrupt: serves at most one event per call.
void HAL_DMA_IRQHandler(DMA_HandleTypeDef *hdma);
}

#endif  // STM32F1XX_HAL_DMA_H
