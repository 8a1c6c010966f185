// HAL DMA: channel set-up, start with interrupts, and the channel interrupt service.
#include "stm32f1xx_hal.h"

namespace {

// Every field of CCR that the channel's Init record sets.
constexpr uint32_t kCcrConfigFields = DMA_CCR_DIR | DMA_CCR_CIRC | DMA_CCR_PINC | DMA_CCR_MINC |
                                      DMA_CCR_PSIZE | DMA_CCR_MSIZE | DMA_CCR_PL | DMA_CCR_MEM2MEM;

}  // namespace

// Finds the channel's flags in the controller (four per channel, from bit 0 for channel 1)
// and writes the configuration fields; the channel stays disabled, its interrupts off.
HAL_StatusTypeDef HAL_DMA_Init(DMA_HandleTypeDef *hdma) {
  if (hdma == nullptr) {
    return HAL_ERROR;
  }
  assert_param(hdma->Init.Mode == DMA_CIRCULAR);
  const uint32_t channel_offset = reinterpret_cast<uintptr_t>(hdma->Instance) - DMA1_Channel1_BASE;
  hdma->ChannelIndex = channel_offset / DMA_CHANNEL_STRIDE * 4U;
  hdma->DmaBaseAddress = DMA1;
  hdma->State = HAL_DMA_STATE_BUSY;
  const DMA_InitTypeDef &init = hdma->Init;
  MODIFY_REG(hdma->Instance->CCR, kCcrConfigFields,
             init.Direction | init.PeriphInc | init.MemInc | init.PeriphDataAlignment |
                 init.MemDataAlignment | init.Mode | init.Priority);
  hdma->ErrorCode = HAL_DMA_ERROR_NONE;
  hdma->State = HAL_DMA_STATE_READY;
  hdma->Lock = HAL_UNLOCKED;
  return HAL_OK;
}

// Programs and enables the channel with its transfer-complete, transfer-error and (when a
// half-transfer callback is set) half-transfer interrupts. The handle stays locked until the
// transfer-complete interrupt.
HAL_StatusTypeDef HAL_DMA_Start_IT(DMA_HandleTypeDef *hdma, uint32_t SrcAddress,
                                   uint32_t DstAddress, uint32_t DataLength) {
  __HAL_LOCK(hdma);
  if (hdma->State != HAL_DMA_STATE_READY) {
    __HAL_UNLOCK(hdma);
    return HAL_BUSY;
  }
  hdma->State = HAL_DMA_STATE_BUSY;
  hdma->ErrorCode = HAL_DMA_ERROR_NONE;
  DMA_Channel_TypeDef *channel = hdma->Instance;
  channel->CCR &= ~DMA_CCR_EN;
  hdma->DmaBaseAddress->IFCR = DMA_FLAG_GL1 << hdma->ChannelIndex;
  channel->CNDTR = DataLength;
  const bool to_peripheral = hdma->Init.Direction == DMA_MEMORY_TO_PERIPH;
  channel->CPAR = to_peripheral ? DstAddress : SrcAddress;
  channel->CMAR = to_peripheral ? SrcAddress : DstAddress;
  if (hdma->XferHalfCpltCallback != nullptr) {
    channel->CCR |= DMA_IT_TC | DMA_IT_HT | DMA_IT_TE;
  } else {
    channel->CCR &= ~DMA_IT_HT;
    channel->CCR |= DMA_IT_TC | DMA_IT_TE;
  }
  channel->CCR |= DMA_CCR_EN;
  return HAL_OK;
}

// Serves one pending event whose interrupt is enabled: half transfer, else transfer
// complete, else transfer error. The channel runs in circular mode (the one mode served) and
// goes on after the first two, so its interrupts and the handle's state stay as they are. A
// transfer error has stopped the channel: its interrupts go off and the handle records it.
void HAL_DMA_IRQHandler(DMA_HandleTypeDef *hdma) {
  const uint32_t flags = hdma->DmaBaseAddress->ISR >> hdma->ChannelIndex;
  DMA_Channel_TypeDef *channel = hdma->Instance;
  const uint32_t enabled = channel->CCR;
  volatile uint32_t &clear = hdma->DmaBaseAddress->IFCR;
  if ((flags & DMA_FLAG_HT1) != 0U && (enabled & DMA_IT_HT) != 0U) {
    clear = DMA_FLAG_HT1 << hdma->ChannelIndex;
    if (hdma->XferHalfCpltCallback != nullptr) {
      hdma->XferHalfCpltCallback(hdma);
    }
  } else if ((flags & DMA_FLAG_TC1) != 0U && (enabled & DMA_IT_TC) != 0U) {
    clear = DMA_FLAG_TC1 << hdma->ChannelIndex;
    __HAL_UNLOCK(hdma);
    if (hdma->XferCpltCallback != nullptr) {
      hdma->XferCpltCallback(hdma);
    }
  } else if ((flags & DMA_FLAG_TE1) != 0U && (enabled & DMA_IT_TE) != 0U) {
    channel->CCR &= ~(DMA_IT_TC | DMA_IT_HT | DMA_IT_TE);
    clear = DMA_FLAG_GL1 << hdma->ChannelIndex;
    hdma->ErrorCode = HAL_DMA_ERROR_TE;
    hdma->State = HAL_DMA_STATE_READY;
    __HAL_UNLOCK(hdma);
    if (hdma->XferErrorCallback != nullptr) {
      hdma->XferErrorCallback(hdma);
    }
  }
}
