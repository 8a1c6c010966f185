// Memory map of the STM32F103C8 (medium-density STM32F103xB): memories, bus bases,
// every peripheral address window, the Cortex-M3 system control space and bit-banding.
// Plain addresses only, so host code (the virtual board) can use it as well as the firmware.
#ifndef STM32F103_MEMORY_MAP_H
#define STM32F103_MEMORY_MAP_H

#include <cstdint>

// Memories.
constexpr uint32_t FLASH_BASE = 0x08000000U;
constexpr uint32_t FLASH_SIZE = 64U * 1024U;
constexpr uint32_t FLASH_END = FLASH_BASE + FLASH_SIZE - 1U;
constexpr uint32_t FLASH_PAGE_SIZE = 1024U;
constexpr uint32_t SRAM_BASE = 0x20000000U;
constexpr uint32_t SRAM_SIZE = 20U * 1024U;
constexpr uint32_t SRAM_END = SRAM_BASE + SRAM_SIZE - 1U;
constexpr uint32_t SYSTEM_MEMORY_BASE = 0x1FFFF000U;  // boot loader, 2 KB
constexpr uint32_t FLASHSIZE_BASE = 0x1FFFF7E0U;      // flash size in KB, 16-bit
constexpr uint32_t UID_BASE = 0x1FFFF7E8U;            // 96-bit unique device id
constexpr uint32_t OB_BASE = 0x1FFFF800U;             // option bytes

// Bit-band regions: each 1 MB region has a 32 MB alias in which every word maps one bit.
constexpr uint32_t SRAM_BB_REGION_BASE = SRAM_BASE;
constexpr uint32_t PERIPH_BASE = 0x40000000U;
constexpr uint32_t PERIPH_BB_REGION_BASE = PERIPH_BASE;
constexpr uint32_t BB_REGION_SIZE = 0x00100000U;
constexpr uint32_t SRAM_BB_BASE = 0x22000000U;
constexpr uint32_t PERIPH_BB_BASE = 0x42000000U;

// Alias word address of bit `bit` (0..31) of the byte-addressed word at `address`.
// Returns 0 for an address outside both bit-band regions or a bit number above 31.
constexpr uint32_t bitband_alias(uint32_t address, uint32_t bit) {
  if (bit > 31U) {
    return 0U;
  }
  if (address >= SRAM_BB_REGION_BASE && address - SRAM_BB_REGION_BASE < BB_REGION_SIZE) {
    return SRAM_BB_BASE + (address - SRAM_BB_REGION_BASE) * 32U + bit * 4U;
  }
  if (address >= PERIPH_BB_REGION_BASE && address - PERIPH_BB_REGION_BASE < BB_REGION_SIZE) {
    return PERIPH_BB_BASE + (address - PERIPH_BB_REGION_BASE) * 32U + bit * 4U;
  }
  return 0U;
}

// Bus bases.
constexpr uint32_t APB1PERIPH_BASE = PERIPH_BASE;
constexpr uint32_t APB2PERIPH_BASE = PERIPH_BASE + 0x00010000U;
constexpr uint32_t AHBPERIPH_BASE = PERIPH_BASE + 0x00020000U;

// APB1 peripherals.
constexpr uint32_t TIM2_BASE = APB1PERIPH_BASE + 0x0000U;
constexpr uint32_t TIM3_BASE = APB1PERIPH_BASE + 0x0400U;
constexpr uint32_t TIM4_BASE = APB1PERIPH_BASE + 0x0800U;
constexpr uint32_t RTC_BASE = APB1PERIPH_BASE + 0x2800U;
constexpr uint32_t WWDG_BASE = APB1PERIPH_BASE + 0x2C00U;
constexpr uint32_t IWDG_BASE = APB1PERIPH_BASE + 0x3000U;
constexpr uint32_t SPI2_BASE = APB1PERIPH_BASE + 0x3800U;
constexpr uint32_t USART2_BASE = APB1PERIPH_BASE + 0x4400U;
constexpr uint32_t USART3_BASE = APB1PERIPH_BASE + 0x4800U;
constexpr uint32_t I2C1_BASE = APB1PERIPH_BASE + 0x5400U;
constexpr uint32_t I2C2_BASE = APB1PERIPH_BASE + 0x5800U;
constexpr uint32_t USB_BASE = APB1PERIPH_BASE + 0x5C00U;
constexpr uint32_t USB_PMAADDR = APB1PERIPH_BASE + 0x6000U;  // USB/CAN shared SRAM
constexpr uint32_t CAN1_BASE = APB1PERIPH_BASE + 0x6400U;
constexpr uint32_t BKP_BASE = APB1PERIPH_BASE + 0x6C00U;
constexpr uint32_t PWR_BASE = APB1PERIPH_BASE + 0x7000U;

// APB2 peripherals.
constexpr uint32_t AFIO_BASE = APB2PERIPH_BASE + 0x0000U;
constexpr uint32_t EXTI_BASE = APB2PERIPH_BASE + 0x0400U;
constexpr uint32_t GPIOA_BASE = APB2PERIPH_BASE + 0x0800U;
constexpr uint32_t GPIOB_BASE = APB2PERIPH_BASE + 0x0C00U;
constexpr uint32_t GPIOC_BASE = APB2PERIPH_BASE + 0x1000U;
constexpr uint32_t GPIOD_BASE = APB2PERIPH_BASE + 0x1400U;
constexpr uint32_t GPIOE_BASE = APB2PERIPH_BASE + 0x1800U;
constexpr uint32_t ADC1_BASE = APB2PERIPH_BASE + 0x2400U;
constexpr uint32_t ADC2_BASE = APB2PERIPH_BASE + 0x2800U;
constexpr uint32_t TIM1_BASE = APB2PERIPH_BASE + 0x2C00U;
constexpr uint32_t SPI1_BASE = APB2PERIPH_BASE + 0x3000U;
constexpr uint32_t USART1_BASE = APB2PERIPH_BASE + 0x3800U;

// AHB peripherals. A DMA channel's registers lie at 0x08 + 20 * (n - 1) in the controller.
constexpr uint32_t DMA1_BASE = AHBPERIPH_BASE + 0x0000U;
constexpr uint32_t DMA1_Channel1_BASE = DMA1_BASE + 0x0008U;
constexpr uint32_t DMA1_Channel2_BASE = DMA1_BASE + 0x001CU;
constexpr uint32_t DMA1_Channel3_BASE = DMA1_BASE + 0x0030U;
constexpr uint32_t DMA1_Channel4_BASE = DMA1_BASE + 0x0044U;
constexpr uint32_t DMA1_Channel5_BASE = DMA1_BASE + 0x0058U;
constexpr uint32_t DMA1_Channel6_BASE = DMA1_BASE + 0x006CU;
constexpr uint32_t DMA1_Channel7_BASE = DMA1_BASE + 0x0080U;
constexpr uint32_t DMA_CHANNEL_STRIDE = 0x14U;
constexpr uint32_t RCC_BASE = AHBPERIPH_BASE + 0x1000U;
constexpr uint32_t FLASH_R_BASE = AHBPERIPH_BASE + 0x2000U;  // flash interface registers
constexpr uint32_t CRC_BASE = AHBPERIPH_BASE + 0x3000U;

// Cortex-M3 private peripheral bus: system control space and debug.
constexpr uint32_t SCS_BASE = 0xE000E000U;
constexpr uint32_t SysTick_BASE = SCS_BASE + 0x0010U;
constexpr uint32_t NVIC_BASE = SCS_BASE + 0x0100U;
constexpr uint32_t SCB_BASE = SCS_BASE + 0x0D00U;
constexpr uint32_t CoreDebug_BASE = SCS_BASE + 0x0DF0U;
constexpr uint32_t SCS_SIZE = 0x1000U;
constexpr uint32_t ITM_BASE = 0xE0000000U;
constexpr uint32_t DWT_BASE = 0xE0001000U;
constexpr uint32_t FPB_BASE = 0xE0002000U;
constexpr uint32_t TPIU_BASE = 0xE0040000U;
constexpr uint32_t DBGMCU_BASE = 0xE0042000U;
constexpr uint32_t ROM_TABLE_BASE = 0xE00FF000U;

// One address window of peripheral space that the chip decodes.
struct ChipPeripheralWindow {
  const char *name;
  uint32_t base;
  uint32_t size;  // bytes
};

// Every peripheral window of the STM32F103C8 in address order (RM0008 memory map).
// Peripheral space outside these windows is reserved: accesses there fault.
inline constexpr ChipPeripheralWindow kChipPeripheralWindows[] = {
    {"TIM2", TIM2_BASE, 0x400U},
    {"TIM3", TIM3_BASE, 0x400U},
    {"TIM4", TIM4_BASE, 0x400U},
    {"RTC", RTC_BASE, 0x400U},
    {"WWDG", WWDG_BASE, 0x400U},
    {"IWDG", IWDG_BASE, 0x400U},
    {"SPI2", SPI2_BASE, 0x400U},
    {"USART2", USART2_BASE, 0x400U},
    {"USART3", USART3_BASE, 0x400U},
    {"I2C1", I2C1_BASE, 0x400U},
    {"I2C2", I2C2_BASE, 0x400U},
    {"USB", USB_BASE, 0x400U},
    {"USB_CAN_SRAM", USB_PMAADDR, 0x400U},
    {"CAN1", CAN1_BASE, 0x400U},
    {"BKP", BKP_BASE, 0x400U},
    {"PWR", PWR_BASE, 0x400U},
    {"AFIO", AFIO_BASE, 0x400U},
    {"EXTI", EXTI_BASE, 0x400U},
    {"GPIOA", GPIOA_BASE, 0x400U},
    {"GPIOB", GPIOB_BASE, 0x400U},
    {"GPIOC", GPIOC_BASE, 0x400U},
    {"GPIOD", GPIOD_BASE, 0x400U},
    {"GPIOE", GPIOE_BASE, 0x400U},
    {"ADC1", ADC1_BASE, 0x400U},
    {"ADC2", ADC2_BASE, 0x400U},
    {"TIM1", TIM1_BASE, 0x400U},
    {"SPI1", SPI1_BASE, 0x400U},
    {"USART1", USART1_BASE, 0x400U},
    {"DMA1", DMA1_BASE, 0x400U},
    {"RCC", RCC_BASE, 0x400U},
    {"FLASH", FLASH_R_BASE, 0x400U},
    {"CRC", CRC_BASE, 0x400U},
};

// The window that holds `address`, or nullptr for reserved peripheral space.
constexpr const ChipPeripheralWindow *chip_peripheral_window(uint32_t address) {
  for (const ChipPeripheralWindow &w : kChipPeripheralWindows) {
    if (address >= w.base && address - w.base < w.size) {
      return &w;
    }
  }
  return nullptr;
}

namespace stm32f103_detail {
constexpr bool windows_ascending_and_disjoint() {
  for (uint32_t i = 1; i < sizeof(kChipPeripheralWindows) / sizeof(kChipPeripheralWindows[0]);
       ++i) {
    const ChipPeripheralWindow &prev = kChipPeripheralWindows[i - 1];
    if (prev.base + prev.size > kChipPeripheralWindows[i].base) {
      return false;
    }
  }
  return true;
}
}  // namespace stm32f103_detail
static_assert(stm32f103_detail::windows_ascending_and_disjoint(),
              "peripheral windows must be sorted and must not overlap");

static_assert(SRAM_END == 0x20004FFFU && FLASH_END == 0x0800FFFFU, "memory sizes");
static_assert(bitband_alias(0x20000000U, 0) == 0x22000000U, "SRAM bit-band alias");
static_assert(bitband_alias(RCC_BASE + 0x18U, 2) == 0x42420308U, "peripheral bit-band alias");

#endif  // STM32F103_MEMORY_MAP_H
