// The access rules every block model shares: the clock gate and the reset line silence a
// block, narrow accesses touch only their byte lanes, and the register rules give each bit
// kind its answer to a write.
#include "chip_peripheral.h"

#include <gtest/gtest.h>

#include "model_context.h"
#include "register_rules.h"
#include "stm32f103_memory_map.h"

namespace vboard {
namespace {

// One register at offset 0 with a read/write low half, write-1-to-clear bit 16 and
// write-0-to-clear bit 17 (both set by the test through `flags`).
class OneRegister : public ChipPeripheral {
 public:
  OneRegister() : ChipPeripheral("ONE", TIM2_BASE, {{"R", 0, 4}}) {}
  void reset(ResetKind) override { value = 0x00030000U; }
  static constexpr RegisterRules kRules{0x0000FFFFU, 1U << 16, 1U << 17, 0, 0};
  uint32_t value = 0;
  int gate_changes = 0;

 protected:
  uint32_t read_word(uint32_t) override { return value; }
  void write_word(uint32_t, uint32_t v, uint32_t bits) override {
    value = apply_write(value, v, kRules, bits);
  }
  void clock_gate_changed(bool) override { ++gate_changes; }
};

TEST(ChipPeripheral, AClosedGateOrAHeldResetSilencesTheBlock) {
  ModelContext ctx;
  OneRegister r;
  ctx.add(r);
  ctx.write(r, 0, 0x1234);
  EXPECT_EQ(ctx.read(r, 0), 0U) << "gated at reset: reads 0";
  EXPECT_EQ(r.value, 0x00030000U) << "gated at reset: writes lost";

  r.set_clock_enabled(true);
  ctx.write(r, 0, 0x00031234);  // flags written as 1: w1c clears bit 16, w0c keeps bit 17
  EXPECT_EQ(ctx.read(r, 0), 0x00021234U);
  EXPECT_EQ(r.gate_changes, 1);

  r.set_held_in_reset(true);
  EXPECT_EQ(r.value, 0x00030000U) << "the reset puts the block back";
  ctx.write(r, 0, 0x5555);
  EXPECT_EQ(ctx.read(r, 0), 0U);
  r.set_held_in_reset(false);
  EXPECT_EQ(ctx.read(r, 0), 0x00030000U);
}

TEST(ChipPeripheral, NarrowAccessesTouchOnlyTheirLanes) {
  ModelContext ctx;
  OneRegister r;
  ctx.add(r);
  r.set_clock_enabled(true);
  r.value = 0x0003ABCDU;
  EXPECT_EQ(ctx.read(r, 0, 2), 0xABCDU);
  EXPECT_EQ(ctx.read(r, 2, 2), 0x0003U);
  EXPECT_EQ(ctx.read(r, 1, 1), 0xABU);
  ctx.write(r, 0, 0x0000, 2);  // the low half only: the flags of the high half stay
  EXPECT_EQ(r.value, 0x00030000U);
  ctx.write(r, 2, 0x0000, 2);  // writing 0 to the high half: the w0c flag clears
  EXPECT_EQ(r.value, 0x00010000U);
  ctx.write(r, 1, 0x12, 1);
  EXPECT_EQ(r.value, 0x00011200U);
}

}  // namespace
}  // namespace vboard
