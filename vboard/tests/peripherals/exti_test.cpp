// The external interrupt controller through its registers: access kinds, edge detection per
// trigger selection, the software trigger, the pending flags and the NVIC line of each group.
#include "exti.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "model_context.h"
#include "stm32f103_registers.h"

namespace vboard {
namespace {

// Offsets are taken from the register struct, so the tests name a register by its byte distance
// from the peripheral's base and hold no absolute address.
constexpr uint32_t kImr = offsetof(EXTI_TypeDef, IMR);
constexpr uint32_t kEmr = offsetof(EXTI_TypeDef, EMR);
constexpr uint32_t kRtsr = offsetof(EXTI_TypeDef, RTSR);
constexpr uint32_t kFtsr = offsetof(EXTI_TypeDef, FTSR);
constexpr uint32_t kSwier = offsetof(EXTI_TypeDef, SWIER);
constexpr uint32_t kPr = offsetof(EXTI_TypeDef, PR);

// One Exti on its own ModelContext. Register accesses go through the context, levels enter
// directly through exti.line_input, and the resulting interrupt requests are read back with
// ctx.irq_level. Members are built before the constructor's body, so exti already exists when it
// is added.
struct Controller {
  Controller() { ctx.add(exti); }
  uint32_t read(uint32_t offset) { return ctx.read(exti, offset); }
  void write(uint32_t offset, uint32_t value) { ctx.write(exti, offset, value); }
  ModelContext ctx;
  Exti exti;
};

TEST(Exti, AnswersWithoutAClockGateAndHoldsNineteenLinesPerRegister) {
  struct Case {
    const char *reg;
    uint32_t offset;
    uint32_t after_all_ones;
  };
  const Case cases[] = {
      {"IMR", kImr, EXTI_LINES_MSK},     {"EMR", kEmr, EXTI_LINES_MSK},
      {"RTSR", kRtsr, EXTI_LINES_MSK},   {"FTSR", kFtsr, EXTI_LINES_MSK},
      {"SWIER", kSwier, EXTI_LINES_MSK}, {"PR, write 1 clears", kPr, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reg);
    // Each row needs a fresh controller. On a shared one the IMR row would leave the lines
    // unmasked, the SWIER row would then pend them, and the PR row would not start at 0.
    Controller x;
    EXPECT_EQ(x.read(c.offset), 0U);
    x.write(c.offset, 0xFFFFFFFFU);
    EXPECT_EQ(x.read(c.offset), c.after_all_ones);
  }
  // The table takes its expectation from this same constant, so its value is checked separately:
  // 0x7FFFF is nineteen ones, bits 0 to 18.
  EXPECT_EQ(EXTI_LINES_MSK, 0x7FFFFU);
}

TEST(Exti, EdgesSetThePendingBitAsTheTriggerSelectionAndTheMaskSay) {
  struct Case {
    const char *what;
    bool rising;
    bool falling;
    bool unmasked;
    int pending_after_rise;  // PR after a rising edge (cleared again), then after a falling
    int pending_after_fall;
  };
  const Case cases[] = {
      {"rising only", true, false, true, 1, 0}, {"falling only", false, true, true, 0, 1},
      {"both edges", true, true, true, 1, 1},   {"no trigger selected", false, false, true, 0, 0},
      {"masked line", true, true, false, 0, 0},
  };
  constexpr int kLine = 7;
  constexpr uint32_t kBit = 1U << kLine;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Controller x;
    x.write(kRtsr, c.rising ? kBit : 0);
    x.write(kFtsr, c.falling ? kBit : 0);
    x.write(kImr, c.unmasked ? kBit : 0);
    // Nothing has driven the line yet, so it counts as low and this first high level is a rising
    // edge.
    x.exti.line_input(kLine, true);
    EXPECT_EQ(x.read(kPr), c.pending_after_rise ? kBit : 0U);
    EXPECT_EQ(x.ctx.irq_level(EXTI9_5_IRQn), c.pending_after_rise == 1);
    x.exti.line_input(kLine, true);  // no edge: the level stays
    // Clearing here lets the falling edge start from PR 0, so a bit seen after it can only come
    // from that edge.
    x.write(kPr, kBit);
    EXPECT_FALSE(x.ctx.irq_level(EXTI9_5_IRQn));
    x.exti.line_input(kLine, false);
    EXPECT_EQ(x.read(kPr), c.pending_after_fall ? kBit : 0U);
    EXPECT_EQ(x.ctx.irq_level(EXTI9_5_IRQn), c.pending_after_fall == 1);
  }
}

TEST(Exti, TheSoftwareTriggerPendsAnUnmaskedLineOnceUntilPrClearsIt) {
  Controller x;
  constexpr uint32_t kBit = 1U << 3;
  x.write(kSwier, kBit);  // masked: SWIER takes the bit, PR does not
  EXPECT_EQ(x.read(kSwier), kBit);
  EXPECT_EQ(x.read(kPr), 0U);
  x.write(kPr, kBit);  // writing 1 to PR clears SWIER
  EXPECT_EQ(x.read(kSwier), 0U);

  x.write(kImr, kBit);
  x.write(kSwier, kBit);
  EXPECT_EQ(x.read(kPr), kBit);
  EXPECT_TRUE(x.ctx.irq_level(EXTI3_IRQn));
  x.write(kPr, kBit);
  EXPECT_FALSE(x.ctx.irq_level(EXTI3_IRQn));
  x.write(kSwier, 0);  // SWIER already 0 again: writing 0 does nothing
  // The write of 1 to PR above also cleared SWIER, so this is a change from 0 to 1 again and pends
  // the line a second time.
  x.write(kSwier, kBit);
  x.write(kPr, 0);  // writing 0 leaves PR
  EXPECT_EQ(x.read(kPr), kBit);
  x.write(kImr, 0);  // masking the line drops the request; the flag stays
  EXPECT_FALSE(x.ctx.irq_level(EXTI3_IRQn));
  EXPECT_EQ(x.read(kPr), kBit);
  // No new edge or trigger is needed: the request is raised as long as a pending flag meets a set
  // mask bit, and the flag was kept in PR.
  x.write(kImr, kBit);
  EXPECT_TRUE(x.ctx.irq_level(EXTI3_IRQn));
}

TEST(Exti, EachLineRequestsTheInterruptOfItsGroup) {
  int irq_of_line[EXTI_LINE_COUNT];
  for (int line = 0; line < 5; ++line) irq_of_line[line] = EXTI0_IRQn + line;
  for (int line = 5; line <= 9; ++line) irq_of_line[line] = EXTI9_5_IRQn;
  for (int line = 10; line <= 15; ++line) irq_of_line[line] = EXTI15_10_IRQn;
  irq_of_line[16] = PVD_IRQn;
  irq_of_line[17] = RTC_Alarm_IRQn;
  irq_of_line[18] = USBWakeUp_IRQn;
  const int irqs[] = {EXTI0_IRQn,   EXTI1_IRQn,     EXTI2_IRQn, EXTI3_IRQn,     EXTI4_IRQn,
                      EXTI9_5_IRQn, EXTI15_10_IRQn, PVD_IRQn,   RTC_Alarm_IRQn, USBWakeUp_IRQn};
  for (int line = 0; line < static_cast<int>(EXTI_LINE_COUNT); ++line) {
    SCOPED_TRACE(line);
    Controller x;
    // Every line is unmasked but only one has a trigger, so just that line can pend.
    x.write(kImr, EXTI_LINES_MSK);
    x.write(kRtsr, 1U << line);
    x.exti.line_input(line, true);
    for (int irq : irqs) {
      EXPECT_EQ(x.ctx.irq_level(irq), irq == irq_of_line[line]) << kChipIrqNames[irq];
    }
  }
  Controller x;
  // With every line unmasked and sensitive to a rising edge, an out-of-range number that landed on
  // a real line would show up in PR.
  x.write(kImr, EXTI_LINES_MSK);
  x.write(kRtsr, EXTI_LINES_MSK);
  x.exti.line_input(19, true);  // there is no line 19
  x.exti.line_input(-1, true);
  EXPECT_EQ(x.read(kPr), 0U);
}

TEST(Exti, AResetClearsTheRegistersButNotTheLevelsOnTheLines) {
  Controller x;
  x.write(kImr, 1U);
  x.write(kRtsr, 1U);
  x.exti.line_input(0, true);
  EXPECT_TRUE(x.ctx.irq_level(EXTI0_IRQn));
  x.ctx.reset_all(ResetKind::System);
  EXPECT_EQ(x.read(kPr), 0U);
  EXPECT_EQ(x.read(kImr), 0U);
  x.write(kImr, 1U);
  // The reset cleared RTSR, so with only this trigger selected PR can be set by a move from high
  // to low and by nothing else.
  x.write(kFtsr, 1U);
  x.exti.line_input(0, true);  // still high: no edge
  EXPECT_EQ(x.read(kPr), 0U);
  x.exti.line_input(0, false);
  EXPECT_EQ(x.read(kPr), 1U);
}

}  // namespace
}  // namespace vboard
