// The memory map: bit-band aliases, unmodelled windows, reserved space, the flash alias and
// the System Control Space registers as a debugger sees them.
#include "board_fixture.h"
#include "stm32f103_memory_map.h"

namespace vboard {
namespace {

constexpr Ticks kMs = kTicksPerMillisecond;

TEST(BitBand, WritesAndReadsSingleBitsOfSramAndPeripherals) {
  ImageBoard b("bitband");
  b.board.run_for(kMs);
  const uint32_t expected = (0x0000F000U | 1U | (1U << 31)) & ~(1U << 12);
  EXPECT_EQ(b.word("word"), expected);
  EXPECT_EQ(b.word("read_bits"), expected);
  EXPECT_EQ(b.word("periph_value"), (1U << 2) | (1U << 14));
  EXPECT_EQ(b.word("periph_bit2"), 1U);
  // Each bit-band access to the unmodelled RCC window is a read-modify-write (or a read):
  // one store, three RMWs (2 each), one load and one alias load.
  EXPECT_EQ(b.board.unmodelled_accesses().at("RCC"), 1U + 3U * 2U + 1U + 1U);
}

TEST(MemoryMap, DebuggerViewOfMemoriesAndReservedSpace) {
  ImageBoard b("bitband");
  uint32_t at_zero = 0;
  uint32_t in_flash = 0;
  ASSERT_TRUE(b.board.debug_read(0, &at_zero, 4));
  ASSERT_TRUE(b.board.debug_read(FLASH_BASE, &in_flash, 4));
  EXPECT_EQ(at_zero, in_flash) << "flash is aliased at 0";
  EXPECT_EQ(in_flash, SRAM_BASE + SRAM_SIZE) << "initial stack pointer";
  uint32_t v = 0;
  EXPECT_FALSE(b.board.debug_read(0x40000C00, &v, 4)) << "reserved peripheral space";
  EXPECT_FALSE(b.board.debug_read(SRAM_BASE + SRAM_SIZE, &v, 4)) << "past the end of SRAM";
  EXPECT_FALSE(b.board.debug_read(FLASH_BASE + FLASH_SIZE, &v, 4)) << "past the end of flash";
  uint16_t flash_kb = 0;
  ASSERT_TRUE(b.board.debug_read(FLASHSIZE_BASE, &flash_kb, 2));
  EXPECT_EQ(flash_kb, 64);
  EXPECT_TRUE(b.board.unmodelled_accesses().empty()) << "debugger accesses are not counted";
}

TEST(SystemControlSpace, RegistersByName) {
  ImageBoard b("calls");
  EXPECT_EQ(b.board.read_register("SCB.CPUID"), 0x411FC231U);
  EXPECT_EQ(b.board.read_register("SCB.CCR"), 0U) << "r1p1: STKALIGN clear after reset";
  // AIRCR ignores writes without the key and reads back its key status.
  EXPECT_TRUE(b.board.write_register("SCB.AIRCR", 0x00000300));
  EXPECT_EQ(b.board.read_register("SCB.AIRCR"), 0xFA050000U);
  EXPECT_TRUE(b.board.write_register("SCB.AIRCR", 0x05FA0300));
  EXPECT_EQ(b.board.read_register("SCB.AIRCR"), 0xFA050300U);
  // Four priority bits; enable, pending and the pending number in ICSR.
  EXPECT_TRUE(b.board.write_register("NVIC.IP[29]", 0xFF));
  EXPECT_EQ(b.board.read_register("NVIC.IP[29]"), 0xF0U);
  EXPECT_TRUE(b.board.write_register("NVIC.ISER[0]", 1U << 29));
  EXPECT_TRUE(b.board.write_register("NVIC.ISPR[0]", 1U << 29));
  EXPECT_EQ(b.board.read_register("NVIC.ICER[0]"), 1U << 29);
  EXPECT_EQ((b.board.read_register("SCB.ICSR").value() >> 12) & 0x3FFU, 16U + 29U);
  EXPECT_TRUE(b.board.write_register("NVIC.ISER[1]", 0xFFFFFFFF));
  EXPECT_EQ(b.board.read_register("NVIC.ISER[1]"), 0x7FFU) << "43 interrupts";
  EXPECT_FALSE(b.board.read_register("NVIC.ISER[2]")) << "not on this chip";
  EXPECT_FALSE(b.board.read_register("SCB.NOPE"));
  EXPECT_FALSE(b.board.read_register("nodot"));
  // Unmodelled windows still have the register names of their layout.
  EXPECT_TRUE(b.board.write_register("TIM3.ARR", 0x1234));
  EXPECT_EQ(b.board.read_register("TIM3.ARR"), 0x1234U);
  const auto names = b.board.register_names();
  for (const char *n :
       {"SCB.VTOR", "SysTick.CTRL", "NVIC.IP[42]", "RCC.CFGR", "TIM3.CR1", "DMA1.CCR1"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  }
}

TEST(SystemControlSpace, SysTickCountFlagClearsOnRead) {
  ImageBoard b("calls");  // main spins in Thread mode; SysTick programmed by the debugger
  ASSERT_TRUE(b.board.write_register("SysTick.LOAD", 99));
  ASSERT_TRUE(b.board.write_register("SysTick.VAL", 0));
  ASSERT_TRUE(b.board.write_register("SysTick.CTRL", 5));  // processor clock, no exception
  b.board.run_for(kTicksPerSecond / 8'000'000 * 150);      // 150 cycles: one wrap
  EXPECT_EQ(b.board.read_register("SysTick.CTRL").value() & (1U << 16), 1U << 16);
  EXPECT_EQ(b.board.read_register("SysTick.CTRL").value() & (1U << 16), 0U);
  // Reload one cycle after the enable, zero 99 cycles later, reload again: 150 cycles after
  // the enable the counter has counted 49 times since its second reload.
  EXPECT_EQ(b.board.read_register("SysTick.VAL"), 50U);
}

}  // namespace
}  // namespace vboard
