// The flash interface through its registers: reset values and access kinds, the prefetch
// buffer's switching rule, and the unlock sequences of CR and the option bytes.
#include "flash_interface.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "model_context.h"
#include "stm32f103_registers.h"

namespace vboard {
namespace {

constexpr uint32_t kAcr = offsetof(FLASH_TypeDef, ACR);
constexpr uint32_t kKeyr = offsetof(FLASH_TypeDef, KEYR);
constexpr uint32_t kOptkeyr = offsetof(FLASH_TypeDef, OPTKEYR);
constexpr uint32_t kSr = offsetof(FLASH_TypeDef, SR);
constexpr uint32_t kCr = offsetof(FLASH_TypeDef, CR);
constexpr uint32_t kAr = offsetof(FLASH_TypeDef, AR);
constexpr uint32_t kObr = offsetof(FLASH_TypeDef, OBR);
constexpr uint32_t kWrpr = offsetof(FLASH_TypeDef, WRPR);

struct Flash {
  Flash() { ctx.add(flash); }
  uint32_t read(uint32_t offset) { return ctx.read(flash, offset); }
  void write(uint32_t offset, uint32_t value) { ctx.write(flash, offset, value); }
  void unlock() {
    write(kKeyr, FLASH_KEY1);
    write(kKeyr, FLASH_KEY2);
  }
  ModelContext ctx;
  FlashInterface flash;
};

TEST(FlashInterface, ResetValuesAndAccessKinds) {
  Flash f;
  EXPECT_TRUE(f.flash.answers()) << "FLITFEN is on at reset";
  struct Case {
    const char *name;
    uint32_t offset;
    uint32_t reset;
    uint32_t after_all_ones;  // written with CR unlocked, at 8 MHz
  };
  const Case cases[] = {
      {"ACR", kAcr, 0x00000030U, 0x0000003FU},  // PRFTBS follows PRFTBE at 8 MHz
      {"KEYR", kKeyr, 0, 0},                    // write-only
      {"OPTKEYR", kOptkeyr, 0, 0},              // write-only
      {"SR", kSr, 0, 0},                        // flags: write 1 to clear
      {"AR", kAr, 0, 0},                        // write-only
      {"OBR", kObr, 0x03FFFFFCU, 0x03FFFFFCU},  // read-only, erased option bytes
      {"WRPR", kWrpr, 0xFFFFFFFFU, 0xFFFFFFFFU},
      // Without STRT (no operation runs) and OPTWRE (only the option keys set it); writing
      // LOCK locks again.
      {"CR", kCr, 0x00000080U, 0x000014B7U},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.read(c.offset), c.reset);
  }
  f.unlock();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.offset != kKeyr && c.offset != kOptkeyr) f.write(c.offset, 0xFFFFFFFFU);
    EXPECT_EQ(f.read(c.offset), c.after_all_ones);
  }
  EXPECT_EQ(f.flash.latency(), 7U);
  f.write(kAcr, FLASH_ACR_LATENCY_2 | FLASH_ACR_PRFTBE);
  EXPECT_EQ(f.flash.latency(), 2U);
  EXPECT_TRUE(f.flash.prefetch_on());
}

TEST(FlashInterface, PrefetchBufferSwitchesOnlyBelow24MHzWithoutAhbDivider) {
  struct Case {
    uint32_t sysclk, hclk;
    bool switches;
  };
  for (const Case c : {Case{8'000'000, 8'000'000, true}, Case{16'000'000, 16'000'000, true},
                       Case{24'000'000, 24'000'000, false}, Case{72'000'000, 72'000'000, false},
                       Case{8'000'000, 4'000'000, false}}) {
    SCOPED_TRACE(testing::Message() << c.sysclk << " / " << c.hclk);
    Flash f;
    f.ctx.set_clock(Clock::Sysclk, c.sysclk);
    f.ctx.set_clock(Clock::Core, c.hclk);
    f.write(kAcr, FLASH_ACR_LATENCY_1);  // PRFTBE off
    EXPECT_EQ(f.read(kAcr) & FLASH_ACR_PRFTBE, 0U);
    EXPECT_EQ(f.flash.prefetch_on(), !c.switches);
    EXPECT_EQ((f.read(kAcr) & FLASH_ACR_PRFTBS) != 0, !c.switches);
    f.ctx.set_clock(Clock::Sysclk, 8'000'000);
    f.ctx.set_clock(Clock::Core, 8'000'000);
    f.write(kAcr, FLASH_ACR_LATENCY_1);  // rewritten at a clock that allows the switch
    EXPECT_FALSE(f.flash.prefetch_on());
  }
}

TEST(FlashInterface, KeySequencesUnlockCrAndTheOptionBytes) {
  Flash f;
  f.write(kCr, FLASH_CR_PG);
  EXPECT_EQ(f.read(kCr), FLASH_CR_LOCK) << "a locked CR takes no write";
  f.write(kOptkeyr, FLASH_KEY1);
  f.write(kOptkeyr, FLASH_KEY2);
  EXPECT_EQ(f.read(kCr), FLASH_CR_LOCK) << "the option keys need CR unlocked";

  f.unlock();
  f.write(kCr, FLASH_CR_PG);
  EXPECT_EQ(f.read(kCr), FLASH_CR_PG);
  f.write(kOptkeyr, FLASH_KEY2);  // a wrong key restarts the option sequence
  f.write(kOptkeyr, FLASH_KEY1);
  f.write(kOptkeyr, FLASH_KEY2);
  EXPECT_EQ(f.read(kCr), FLASH_CR_PG | FLASH_CR_OPTWRE);
  f.write(kCr, FLASH_CR_PG | FLASH_CR_OPTWRE);
  EXPECT_EQ(f.read(kCr), FLASH_CR_PG | FLASH_CR_OPTWRE) << "OPTWRE clears by writing 0";
  f.write(kCr, FLASH_CR_PG);
  EXPECT_EQ(f.read(kCr), FLASH_CR_PG);

  f.write(kCr, FLASH_CR_LOCK);
  EXPECT_EQ(f.read(kCr), FLASH_CR_LOCK);
  f.unlock();
  EXPECT_EQ(f.read(kCr), 0U) << "locked again, the keys unlock it again";

  // A wrong key locks the interface up until the next reset.
  f.write(kCr, FLASH_CR_LOCK);
  f.write(kKeyr, FLASH_KEY1);
  f.write(kKeyr, FLASH_KEY1);
  f.unlock();
  EXPECT_EQ(f.read(kCr), FLASH_CR_LOCK);
  f.ctx.reset_all(ResetKind::System);
  f.unlock();
  EXPECT_EQ(f.read(kCr), 0U);
}

}  // namespace
}  // namespace vboard
