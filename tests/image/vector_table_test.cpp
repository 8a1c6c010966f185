// The vector table of the image: 67 words at the start of flash, each handler slot bound to
// the handler of its name, or to Default_Handler where the firmware defines none.
#include <elf.h>

#include <array>
#include <string>

#include "image_fixture.h"
#include "stm32f103_irq.h"

namespace {

constexpr uint32_t kWords = 67;

enum class Bound { kOwnHandler, kDefault };

struct Slot {
  const char *handler;  // cppcheck-suppress unusedStructMember ; nullptr: reserved word, zero
  Bound bound;          // cppcheck-suppress unusedStructMember
};

// Words 2 to 66. The firmware defines the system exception handlers and those of SysTick, the
// RTC and DMA1 channel 1; every other peripheral slot holds Default_Handler.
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
  s[15] = {"SysTick_Handler", Bound::kOwnHandler};
  // The chip's interrupt list, from the register map: the handler of interrupt n is its name
  // with "_IRQHandler".
  static std::array<std::string, CHIP_IRQ_COUNT> peripheral;
  for (uint32_t n = 0; n < CHIP_IRQ_COUNT; ++n) {
    peripheral[n] = std::string(kChipIrqNames[n]) + "_IRQHandler";
    const bool own = n == RTC_IRQn || n == DMA1_Channel1_IRQn;
    s[16 + n] = {peripheral[n].c_str(), own ? Bound::kOwnHandler : Bound::kDefault};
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
