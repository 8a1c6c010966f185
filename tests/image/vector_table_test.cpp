// The vector table of the image: 67 words at the start of flash, each handler slot bound to
// the handler of its name, or to Default_Handler where the firmware defines none.
#include <elf.h>

#include <array>

#include "image_fixture.h"

namespace {

constexpr uint32_t kWords = 67;

enum class Bound { kOwnHandler, kDefault, kOwnOrDefault };

struct Slot {
  const char *handler;  // cppcheck-suppress unusedStructMember ; nullptr: reserved word, zero
  Bound bound;          // cppcheck-suppress unusedStructMember
};

// Words 2 to 66. The firmware defines the system exception handlers now; SysTick, RTC and
// DMA1 channel 1 get handlers of their own as their subsystems are built.
std::array<Slot, kWords> slots() {
  std::array<Slot, kWords> s{};
  s[2] = {"NMI_Handler", Bound::kOwnHandler};
  s[3] = {"HardFault_Handler", Bound::kOwnHandler};
  s[4] = {"MemManage_Handler", Bound::kOwnHandler};
  s[5] = {"BusFault_Handler", Bound::kOwnHandler};
  s[6] = {"UsageFault_Handler", Bound::kOwnHandler};
  s[11] = {"SVC_Handler", Bound::kOwnHandler};
  s[12] = {"DebugMon_Handler", Bound::kOwnHandler};
  s[14] = {"PendSV_Handler", Bound::kOwnHandler};
  s[15] = {"SysTick_Handler", Bound::kOwnOrDefault};
  const char *const peripheral[43] = {"WWDG_IRQHandler",
                                      "PVD_IRQHandler",
                                      "TAMPER_IRQHandler",
                                      "RTC_IRQHandler",
                                      "FLASH_IRQHandler",
                                      "RCC_IRQHandler",
                                      "EXTI0_IRQHandler",
                                      "EXTI1_IRQHandler",
                                      "EXTI2_IRQHandler",
                                      "EXTI3_IRQHandler",
                                      "EXTI4_IRQHandler",
                                      "DMA1_Channel1_IRQHandler",
                                      "DMA1_Channel2_IRQHandler",
                                      "DMA1_Channel3_IRQHandler",
                                      "DMA1_Channel4_IRQHandler",
                                      "DMA1_Channel5_IRQHandler",
                                      "DMA1_Channel6_IRQHandler",
                                      "DMA1_Channel7_IRQHandler",
                                      "ADC1_2_IRQHandler",
                                      "USB_HP_CAN1_TX_IRQHandler",
                                      "USB_LP_CAN1_RX0_IRQHandler",
                                      "CAN1_RX1_IRQHandler",
                                      "CAN1_SCE_IRQHandler",
                                      "EXTI9_5_IRQHandler",
                                      "TIM1_BRK_IRQHandler",
                                      "TIM1_UP_IRQHandler",
                                      "TIM1_TRG_COM_IRQHandler",
                                      "TIM1_CC_IRQHandler",
                                      "TIM2_IRQHandler",
                                      "TIM3_IRQHandler",
                                      "TIM4_IRQHandler",
                                      "I2C1_EV_IRQHandler",
                                      "I2C1_ER_IRQHandler",
                                      "I2C2_EV_IRQHandler",
                                      "I2C2_ER_IRQHandler",
                                      "SPI1_IRQHandler",
                                      "SPI2_IRQHandler",
                                      "USART1_IRQHandler",
                                      "USART2_IRQHandler",
                                      "USART3_IRQHandler",
                                      "EXTI15_10_IRQHandler",
                                      "RTC_Alarm_IRQHandler",
                                      "USBWakeUp_IRQHandler"};
  for (uint32_t n = 0; n < 43; ++n) {
    const bool later = n == 3 || n == 11;  // RTC, DMA1 channel 1
    s[16 + n] = {peripheral[n], later ? Bound::kOwnOrDefault : Bound::kDefault};
  }
  return s;
}

using VectorTable = FirmwareImage;

TEST_F(VectorTable, SixtySevenWordsAtStartOfFlash) {
  const vboard::ElfSection *table = image().section(".isr_vector");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->address, kFlashBase);
  EXPECT_EQ(table->load_address, kFlashBase);
  EXPECT_EQ(table->size, kWords * 4U);
  EXPECT_EQ(address_of("g_pfnVectors"), kFlashBase);

  EXPECT_EQ(flash_word(kFlashBase), 0x20004FFFU) << "initial stack pointer";
  EXPECT_EQ(flash_word(kFlashBase), address_of("_estack"));
  EXPECT_EQ(flash_word(kFlashBase + 66U * 4U), 0xF108F85FU) << "BootRAM";

  const auto s = slots();
  for (uint32_t word = 2; word < 66; ++word) {
    if (s[word].handler == nullptr) {
      EXPECT_EQ(flash_word(kFlashBase + word * 4U), 0U) << "reserved word " << word;
    }
  }
}

TEST_F(VectorTable, ResetSlotIsTheEntryPoint) {
  const uint32_t reset = flash_word(kFlashBase + 4U);
  EXPECT_EQ(reset, address_of("Reset_Handler"));
  EXPECT_EQ(reset & 1U, 1U) << "Thumb bit";
  EXPECT_EQ(image().entry() | 1U, reset);
}

TEST_F(VectorTable, EveryHandlerSlotIsBoundToItsHandlerOrDefault) {
  const uint32_t fallback = address_of("Default_Handler");
  ASSERT_EQ(fallback & 1U, 1U);
  const auto s = slots();
  for (uint32_t word = 2; word < 66; ++word) {
    if (s[word].handler == nullptr) {
      continue;
    }
    SCOPED_TRACE(testing::Message() << "word " << word << " " << s[word].handler);
    const uint32_t entry = flash_word(kFlashBase + word * 4U);
    const auto symbol = image().symbol(s[word].handler);
    ASSERT_TRUE(symbol.has_value()) << "handler name not in the image";
    EXPECT_EQ(entry, symbol->value);
    EXPECT_EQ(entry & 1U, 1U) << "Thumb bit";
    const bool own = symbol->binding == STB_GLOBAL && entry != fallback;
    const bool weak_default = symbol->binding == STB_WEAK && entry == fallback;
    switch (s[word].bound) {
      case Bound::kOwnHandler:
        EXPECT_TRUE(own) << "expected the firmware's own handler";
        break;
      case Bound::kDefault:
        EXPECT_TRUE(weak_default) << "expected the weak alias of Default_Handler";
        break;
      case Bound::kOwnOrDefault:
        EXPECT_TRUE(own || weak_default);
        break;
    }
  }
}

// Default_Handler spins: a Thumb branch to itself at the label Infinite_Loop.
TEST_F(VectorTable, DefaultHandlerIsABranchToItself) {
  const uint32_t code = address_of("Default_Handler") & ~1U;
  EXPECT_EQ(address_of("Infinite_Loop") & ~1U, code);
  EXPECT_EQ(flash_word(code) & 0xFFFFU, 0xE7FEU) << "b .";
}

}  // namespace
