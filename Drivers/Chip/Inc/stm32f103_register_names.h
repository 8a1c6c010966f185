// Register-name tables of every layout struct, built from the CHIP_<NAME>_REGISTERS lists:
// name, offset, element count and element width of each register, in address order. A
// debugger or a peripheral model can list or look up registers without repeating the layout.
#ifndef STM32F103_REGISTER_NAMES_H
#define STM32F103_REGISTER_NAMES_H

#include <cstddef>
#include <cstdint>

#include "stm32f103_registers.h"

#define CHIP_REGISTER_NAME_TABLE(table, T, LIST) \
  inline constexpr ChipRegisterName table[] = {LIST(CHIP_REGISTER_NAME_X_##T)}

// One X per layout struct, since a list macro passes only (member, count) to X.
#define CHIP_REGISTER_NAME_X_SysTick_Type(r, n) CHIP_REGISTER_NAME(SysTick_Type, r, n),
#define CHIP_REGISTER_NAME_X_NVIC_Type(r, n) CHIP_REGISTER_NAME(NVIC_Type, r, n),
#define CHIP_REGISTER_NAME_X_SCB_Type(r, n) CHIP_REGISTER_NAME(SCB_Type, r, n),
#define CHIP_REGISTER_NAME_X_RCC_TypeDef(r, n) CHIP_REGISTER_NAME(RCC_TypeDef, r, n),
#define CHIP_REGISTER_NAME_X_FLASH_TypeDef(r, n) CHIP_REGISTER_NAME(FLASH_TypeDef, r, n),
#define CHIP_REGISTER_NAME_X_PWR_TypeDef(r, n) CHIP_REGISTER_NAME(PWR_TypeDef, r, n),
#define CHIP_REGISTER_NAME_X_BKP_TypeDef(r, n) CHIP_REGISTER_NAME(BKP_TypeDef, r, n),
#define CHIP_REGISTER_NAME_X_GPIO_TypeDef(r, n) CHIP_REGISTER_NAME(GPIO_TypeDef, r, n),
#define CHIP_REGISTER_NAME_X_AFIO_TypeDef(r, n) CHIP_REGISTER_NAME(AFIO_TypeDef, r, n),
#define CHIP_REGISTER_NAME_X_EXTI_TypeDef(r, n) CHIP_REGISTER_NAME(EXTI_TypeDef, r, n),
#define CHIP_REGISTER_NAME_X_ADC_TypeDef(r, n) CHIP_REGISTER_NAME(ADC_TypeDef, r, n),
#define CHIP_REGISTER_NAME_X_DMA_TypeDef(r, n) CHIP_REGISTER_NAME(DMA_TypeDef, r, n),
#define CHIP_REGISTER_NAME_X_DMA_Channel_TypeDef(r, n) \
  CHIP_REGISTER_NAME(DMA_Channel_TypeDef, r, n),
#define CHIP_REGISTER_NAME_X_TIM_TypeDef(r, n) CHIP_REGISTER_NAME(TIM_TypeDef, r, n),
#define CHIP_REGISTER_NAME_X_RTC_TypeDef(r, n) CHIP_REGISTER_NAME(RTC_TypeDef, r, n),

CHIP_REGISTER_NAME_TABLE(kSysTickRegisterNames, SysTick_Type, CHIP_SYSTICK_REGISTERS);
CHIP_REGISTER_NAME_TABLE(kNvicRegisterNames, NVIC_Type, CHIP_NVIC_REGISTERS);
CHIP_REGISTER_NAME_TABLE(kScbRegisterNames, SCB_Type, CHIP_SCB_REGISTERS);
CHIP_REGISTER_NAME_TABLE(kRccRegisterNames, RCC_TypeDef, CHIP_RCC_REGISTERS);
CHIP_REGISTER_NAME_TABLE(kFlashRegisterNames, FLASH_TypeDef, CHIP_FLASH_REGISTERS);
CHIP_REGISTER_NAME_TABLE(kPwrRegisterNames, PWR_TypeDef, CHIP_PWR_REGISTERS);
CHIP_REGISTER_NAME_TABLE(kBkpRegisterNames, BKP_TypeDef, CHIP_BKP_REGISTERS);
CHIP_REGISTER_NAME_TABLE(kGpioRegisterNames, GPIO_TypeDef, CHIP_GPIO_REGISTERS);
CHIP_REGISTER_NAME_TABLE(kAfioRegisterNames, AFIO_TypeDef, CHIP_AFIO_REGISTERS);
CHIP_REGISTER_NAME_TABLE(kExtiRegisterNames, EXTI_TypeDef, CHIP_EXTI_REGISTERS);
CHIP_REGISTER_NAME_TABLE(kAdcRegisterNames, ADC_TypeDef, CHIP_ADC_REGISTERS);
CHIP_REGISTER_NAME_TABLE(kDmaRegisterNames, DMA_TypeDef, CHIP_DMA_REGISTERS);
CHIP_REGISTER_NAME_TABLE(kDmaChannelRegisterNames, DMA_Channel_TypeDef, CHIP_DMA_CHANNEL_REGISTERS);
CHIP_REGISTER_NAME_TABLE(kTimRegisterNames, TIM_TypeDef, CHIP_TIM_REGISTERS);
CHIP_REGISTER_NAME_TABLE(kRtcRegisterNames, RTC_TypeDef, CHIP_RTC_REGISTERS);

// A table is well formed when its registers come in address order without overlapping,
// each has a whole number of one- or four-byte elements, and the registers and the reserved
// gaps of the layout together fill the struct exactly: a register left out of a list,
// listed twice or out of order breaks one of these.
template <size_t N>
constexpr bool chip_register_names_well_formed(const ChipRegisterName (&names)[N],
                                               size_t layout_size, size_t reserved_bytes) {
  uint32_t end = 0;
  size_t covered = 0;
  for (const ChipRegisterName &r : names) {
    if (r.offset < end || r.count == 0 || (r.width != 1U && r.width != 4U)) {
      return false;
    }
    end = r.offset + r.count * r.width;
    covered += static_cast<size_t>(r.count) * r.width;
  }
  return end <= layout_size && covered + reserved_bytes == layout_size;
}

static_assert(chip_register_names_well_formed(kSysTickRegisterNames, sizeof(SysTick_Type), 0));
static_assert(chip_register_names_well_formed(
    kNvicRegisterNames, sizeof(NVIC_Type),
    sizeof(NVIC_Type::RESERVED0) + sizeof(NVIC_Type::RESERVED1) + sizeof(NVIC_Type::RESERVED2) +
        sizeof(NVIC_Type::RESERVED3) + sizeof(NVIC_Type::RESERVED4) +
        sizeof(NVIC_Type::RESERVED5)));
static_assert(chip_register_names_well_formed(kScbRegisterNames, sizeof(SCB_Type),
                                              sizeof(SCB_Type::RESERVED0)));
static_assert(chip_register_names_well_formed(kRccRegisterNames, sizeof(RCC_TypeDef), 0));
static_assert(chip_register_names_well_formed(kFlashRegisterNames, sizeof(FLASH_TypeDef),
                                              sizeof(FLASH_TypeDef::RESERVED)));
static_assert(chip_register_names_well_formed(kPwrRegisterNames, sizeof(PWR_TypeDef), 0));
static_assert(chip_register_names_well_formed(kBkpRegisterNames, sizeof(BKP_TypeDef),
                                              sizeof(BKP_TypeDef::RESERVED0)));
static_assert(chip_register_names_well_formed(kGpioRegisterNames, sizeof(GPIO_TypeDef), 0));
static_assert(chip_register_names_well_formed(kAfioRegisterNames, sizeof(AFIO_TypeDef),
                                              sizeof(AFIO_TypeDef::RESERVED0)));
static_assert(chip_register_names_well_formed(kExtiRegisterNames, sizeof(EXTI_TypeDef), 0));
static_assert(chip_register_names_well_formed(kAdcRegisterNames, sizeof(ADC_TypeDef), 0));
static_assert(chip_register_names_well_formed(kDmaRegisterNames, sizeof(DMA_TypeDef), 0));
static_assert(chip_register_names_well_formed(kDmaChannelRegisterNames, sizeof(DMA_Channel_TypeDef),
                                              0));
static_assert(chip_register_names_well_formed(kTimRegisterNames, sizeof(TIM_TypeDef), 0));
static_assert(chip_register_names_well_formed(kRtcRegisterNames, sizeof(RTC_TypeDef), 0));

#endif  // STM32F103_REGISTER_NAMES_H
