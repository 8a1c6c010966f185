/*
 * Turns level changes on numbered lines into pending bits and drives the NVIC inputs from them.
 * line_input() compares the new level with levels_, and an edge chosen by RTSR or FTSR sets a bit
 * in pr_ if IMR lets it through; a SWIER write can set the same bits. update_irqs() then
 * recomputes the interrupt levels from pr_ and imr_, so it has to follow a change to either.
 */
#include "exti.h"

#include <cstddef>

#include "register_rules.h"
#include "stm32f103_register_names.h"

namespace vboard {
namespace {

constexpr uint32_t kImr = offsetof(EXTI_TypeDef, IMR);
constexpr uint32_t kEmr = offsetof(EXTI_TypeDef, EMR);
constexpr uint32_t kRtsr = offsetof(EXTI_TypeDef, RTSR);
constexpr uint32_t kFtsr = offsetof(EXTI_TypeDef, FTSR);
constexpr uint32_t kSwier = offsetof(EXTI_TypeDef, SWIER);
constexpr uint32_t kPr = offsetof(EXTI_TypeDef, PR);

constexpr RegisterRules kLineRules{EXTI_LINES_MSK, 0, 0, 0, 0};
constexpr RegisterRules kPrRules{0, EXTI_LINES_MSK, 0, 0, 0};

// The NVIC interrupt of each group of lines.
struct LineGroup {
  uint32_t lines;
  int irq;
};
constexpr LineGroup kGroups[] = {
    {EXTI_PR_PR0, EXTI0_IRQn},
    {EXTI_PR_PR1, EXTI1_IRQn},
    {EXTI_PR_PR2, EXTI2_IRQn},
    {EXTI_PR_PR3, EXTI3_IRQn},
    {EXTI_PR_PR4, EXTI4_IRQn},
    {EXTI_PR_PR5 | EXTI_PR_PR6 | EXTI_PR_PR7 | EXTI_PR_PR8 | EXTI_PR_PR9, EXTI9_5_IRQn},
    {EXTI_PR_PR10 | EXTI_PR_PR11 | EXTI_PR_PR12 | EXTI_PR_PR13 | EXTI_PR_PR14 | EXTI_PR_PR15,
     EXTI15_10_IRQn},
    {1U << EXTI_LINE_PVD, PVD_IRQn},
    {1U << EXTI_LINE_RTC_ALARM, RTC_Alarm_IRQn},
    {1U << EXTI_LINE_USB_WAKEUP, USBWakeUp_IRQn},
};

}  // namespace

Exti::Exti() : ChipPeripheral("EXTI", EXTI_BASE, register_infos(kExtiRegisterNames)) {
  set_clock_enabled(true);  // no gate on this chip
}

void Exti::reset(ResetKind /*kind*/) {
  imr_ = emr_ = rtsr_ = ftsr_ = swier_ = pr_ = 0;
  update_irqs();
}

void Exti::line_input(int line, bool level) {
  if (line < 0 || line >= static_cast<int>(EXTI_LINE_COUNT)) return;
  const uint32_t bit = 1U << line;
  const bool was = (levels_ & bit) != 0;
  if (was == level) return;
  // The level is stored before the triggers are tested, so an edge on a masked or unselected line
  // is used up: enabling the line later does not make it pending.
  levels_ = level ? (levels_ | bit) : (levels_ & ~bit);
  const uint32_t triggers = level ? rtsr_ : ftsr_;
  if ((triggers & imr_ & bit) == 0) return;
  pr_ |= bit;
  update_irqs();
}

uint32_t Exti::read_word(uint32_t offset) {
  switch (offset) {
    case kImr:
      return imr_;
    case kEmr:
      return emr_;
    case kRtsr:
      return rtsr_;
    case kFtsr:
      return ftsr_;
    case kSwier:
      return swier_;
    case kPr:
      return pr_;
    default:
      return 0;
  }
}

void Exti::write_word(uint32_t offset, uint32_t value, uint32_t bits) {
  switch (offset) {
    case kImr:
      imr_ = apply_write(imr_, value, kLineRules, bits);
      break;
    case kEmr:
      emr_ = apply_write(emr_, value, kLineRules, bits);
      // EMR, RTSR and FTSR play no part in the interrupt levels, so these cases skip
      // update_irqs().
      return;
    case kRtsr:
      rtsr_ = apply_write(rtsr_, value, kLineRules, bits);
      return;
    case kFtsr:
      ftsr_ = apply_write(ftsr_, value, kLineRules, bits);
      return;
    case kSwier: {
      const uint32_t next = apply_write(swier_, value, kLineRules, bits);
      pr_ |= next & ~swier_ & imr_;  // a bit going from 0 to 1 on an unmasked line
      swier_ = next;
      break;
    }
    case kPr:
      pr_ = apply_write(pr_, value, kPrRules, bits);
      swier_ &= ~(value & bits & kPrRules.w1c);  // writing 1 to PR clears SWIER too
      break;
    default:
      return;
  }
  update_irqs();
}

void Exti::update_irqs() {
  // Masking a pending line lowers its interrupt but keeps the PR bit, so unmasking raises it
  // again. In a shared group the level stays high until the last requesting line is cleared or
  // masked.
  const uint32_t requests = pr_ & imr_;
  for (const LineGroup &g : kGroups) ctx().set_irq_level(g.irq, (requests & g.lines) != 0);
}

}  // namespace vboard
