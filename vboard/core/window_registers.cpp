/*
 * Turns the name of a peripheral window into its list of registers by choosing a name table.
 * Timers, GPIO ports and ADCs match on a prefix, so every instance of a kind shares one table; the
 * others need the exact name, and an unknown name gives an empty list.
 */
#include <string>

#include "peripheral.h"
#include "stm32f103_memory_map.h"
#include "stm32f103_register_names.h"

namespace vboard {

std::vector<RegisterInfo> chip_window_registers(std::string_view name) {
  if (name.rfind("TIM", 0) == 0) return register_infos(kTimRegisterNames);
  if (name.rfind("GPIO", 0) == 0) return register_infos(kGpioRegisterNames);
  if (name.rfind("ADC", 0) == 0) return register_infos(kAdcRegisterNames);
  if (name == "RCC") return register_infos(kRccRegisterNames);
  if (name == "FLASH") return register_infos(kFlashRegisterNames);
  if (name == "PWR") return register_infos(kPwrRegisterNames);
  // The low ten bits of the base are passed on as the offset of the block within its 1 KB window.
  if (name == "BKP")
    return register_infos(kBkpRegisterNames, static_cast<uint32_t>(BKP_BASE & 0x3FFU));
  if (name == "AFIO") return register_infos(kAfioRegisterNames);
  if (name == "EXTI") return register_infos(kExtiRegisterNames);
  if (name == "RTC") return register_infos(kRtcRegisterNames);
  if (name == "DMA1") {
    std::vector<RegisterInfo> regs = register_infos(kDmaRegisterNames);
    for (uint32_t ch = 1; ch <= DMA_CHANNEL_COUNT; ++ch) {
      // The channels share one name table, so each copy gets its channel number appended; channel
      // 2 lies one stride after channel 1.
      for (RegisterInfo r :
           register_infos(kDmaChannelRegisterNames,
                          DMA1_Channel1_BASE - DMA1_BASE + (ch - 1) * DMA_CHANNEL_STRIDE)) {
        r.name += std::to_string(ch);
        regs.push_back(std::move(r));
      }
    }
    return regs;
  }
  return {};
}

}  // namespace vboard
