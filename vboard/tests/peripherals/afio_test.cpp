// AFIO through its registers: access kinds, the write-only SWJ_CFG field, the EXTI line
// ports, and the reset.
#include "afio.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "model_context.h"
#include "stm32f103_registers.h"

namespace vboard {
namespace {

constexpr uint32_t kEvcr = offsetof(AFIO_TypeDef, EVCR);
constexpr uint32_t kMapr = offsetof(AFIO_TypeDef, MAPR);
constexpr uint32_t kExticr1 = offsetof(AFIO_TypeDef, EXTICR);
constexpr uint32_t kMapr2 = offsetof(AFIO_TypeDef, MAPR2);

struct Afio {
  Afio() {
    ctx.add(afio);
    afio.set_clock_enabled(true);
  }
  uint32_t read(uint32_t offset) { return ctx.read(afio, offset); }
  void write(uint32_t offset, uint32_t value, uint32_t width = 4) {
    ctx.write(afio, offset, value, width);
  }
  ModelContext ctx;
  AlternateFunctionIo afio;
};

TEST(AlternateFunctionIo, ResetValuesAndAccessKinds) {
  Afio a;
  const struct {
    const char *name;
    uint32_t offset;
    uint32_t after_all_ones;
  } cases[] = {
      {"EVCR", kEvcr, 0x000000FFU},
      {"MAPR", kMapr, 0x001FFFFFU},  // the remaps; SWJ_CFG reads 0
      {"EXTICR1", kExticr1, 0x0000FFFFU},
      {"EXTICR2", kExticr1 + 4, 0x0000FFFFU},
      {"EXTICR3", kExticr1 + 8, 0x0000FFFFU},
      {"EXTICR4", kExticr1 + 12, 0x0000FFFFU},
      {"MAPR2", kMapr2, 0},  // no remap of a medium-density device
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(a.read(c.offset), 0U);
    a.write(c.offset, 0xFFFFFFFFU);
    EXPECT_EQ(a.read(c.offset), c.after_all_ones);
  }
  EXPECT_EQ(a.afio.swj_config(), 7U);
  a.ctx.reset_all(ResetKind::System);
  for (const auto &c : cases) EXPECT_EQ(a.read(c.offset), 0U) << c.name;
  EXPECT_EQ(a.afio.swj_config(), 0U);
}

TEST(AlternateFunctionIo, SwjConfigIsWriteOnlyAndKeepsTheLastValueWritten) {
  Afio a;
  // The firmware's usual read-modify-write: clear the field, set JTAG off, write back.
  a.write(kMapr, AFIO_MAPR_TIM3_REMAP);
  a.write(kMapr, (a.read(kMapr) & ~AFIO_MAPR_SWJ_CFG) | AFIO_MAPR_SWJ_CFG_JTAGDISABLE);
  EXPECT_EQ(a.read(kMapr), AFIO_MAPR_TIM3_REMAP);
  EXPECT_EQ(a.afio.swj_config(), 2U);
  a.write(kMapr, AFIO_MAPR_PD01_REMAP, 2);  // the low half: SWJ_CFG untouched
  EXPECT_EQ(a.afio.swj_config(), 2U);
  EXPECT_EQ(a.read(kMapr), AFIO_MAPR_PD01_REMAP) << "the remaps of the low half rewritten";
  a.write(kMapr, a.read(kMapr));  // a plain read-modify-write writes the field as 0
  EXPECT_EQ(a.afio.swj_config(), 0U);
}

TEST(AlternateFunctionIo, ExtiLinesTakeTheirPortFromExticr) {
  Afio a;
  a.write(kExticr1, 0x0000'0210U);       // lines 0..3 on A, B, C, A
  a.write(kExticr1 + 8, 0x0000'3000U);   // line 11: D
  a.write(kExticr1 + 12, 0x0004'4000U);  // line 15: E; the upper half is reserved
  const struct {
    int line;
    uint32_t port;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {11, 3}, {15, 4}, {16, 0}, {-1, 0}};
  for (const auto &c : cases) EXPECT_EQ(a.afio.exti_port(c.line), c.port) << c.line;
  EXPECT_EQ(a.read(kExticr1 + 12), 0x4000U);
}

}  // namespace
}  // namespace vboard
