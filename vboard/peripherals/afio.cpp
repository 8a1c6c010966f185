/*
 * Holds the port, remap and event-output settings as plain words and lets a mask per register
 * decide which bits a write changes. Writes go through apply_write; reads return the stored word,
 * except that MAPR passes through read_view, which hides SWJ_CFG. Nothing is announced when a
 * setting changes: users ask swj_config() and exti_port() when they need the value, so a new EXTI
 * port counts from the next query on.
 */
#include "afio.h"

#include <cstddef>

#include "register_rules.h"
#include "stm32f103_register_names.h"
#include "stm32f103_registers.h"

namespace vboard {
namespace {

constexpr uint32_t kEvcr = offsetof(AFIO_TypeDef, EVCR);
constexpr uint32_t kMapr = offsetof(AFIO_TypeDef, MAPR);
constexpr uint32_t kExticr = offsetof(AFIO_TypeDef, EXTICR);
constexpr uint32_t kExticrCount = 4;
constexpr uint32_t kExtiLines = 16;

constexpr RegisterRules kEvcrRules{AFIO_EVCR_PIN | AFIO_EVCR_PORT | AFIO_EVCR_EVOE, 0, 0, 0, 0};
constexpr uint32_t kMaprRemaps =
    AFIO_MAPR_SPI1_REMAP | AFIO_MAPR_I2C1_REMAP | AFIO_MAPR_USART1_REMAP | AFIO_MAPR_USART2_REMAP |
    AFIO_MAPR_USART3_REMAP | AFIO_MAPR_TIM1_REMAP | AFIO_MAPR_TIM2_REMAP | AFIO_MAPR_TIM3_REMAP |
    AFIO_MAPR_TIM4_REMAP | AFIO_MAPR_CAN_REMAP | AFIO_MAPR_PD01_REMAP | AFIO_MAPR_TIM5CH4_IREMAP |
    AFIO_MAPR_ADC1_ETRGINJ_REMAP | AFIO_MAPR_ADC1_ETRGREG_REMAP | AFIO_MAPR_ADC2_ETRGINJ_REMAP |
    AFIO_MAPR_ADC2_ETRGREG_REMAP;
// SWJ_CFG stands in the last mask, apart from the remaps: a write is stored, but read_view returns
// the field as 0. swj_config() therefore has to take it from mapr_ directly.
constexpr RegisterRules kMaprRules{kMaprRemaps, 0, 0, 0, AFIO_MAPR_SWJ_CFG};
// Four 4-bit port fields per register, the upper half reserved.
constexpr RegisterRules kExticrRules{0x0000FFFFU, 0, 0, 0, 0};

}  // namespace

AlternateFunctionIo::AlternateFunctionIo()
    : ChipPeripheral("AFIO", AFIO_BASE, register_infos(kAfioRegisterNames)) {}

// Every kind of reset clears all settings, which puts each EXTI line back on port A.
void AlternateFunctionIo::reset(ResetKind /*kind*/) {
  evcr_ = 0;
  mapr_ = 0;
  exticr_.fill(0);
}

uint32_t AlternateFunctionIo::swj_config() const {
  return (mapr_ & AFIO_MAPR_SWJ_CFG) >> AFIO_MAPR_SWJ_CFG_Pos;
}

uint32_t AlternateFunctionIo::exti_port(int line) const {
  if (line < 0 || static_cast<uint32_t>(line) >= kExtiLines) return 0;
  const auto l = static_cast<uint32_t>(line);
  return (exticr_[l / 4] >> afio_exticr_pos(l)) & AFIO_EXTICR_FIELD_MSK;
}

uint32_t AlternateFunctionIo::read_word(uint32_t offset) {
  if (offset >= kExticr && offset < kExticr + 4 * kExticrCount) {
    return exticr_[(offset - kExticr) / 4];
  }
  switch (offset) {
    case kEvcr:
      return evcr_;
    case kMapr:
      return read_view(mapr_, kMaprRules);
    default:
      return 0;  // MAPR2 and the reserved word
  }
}

void AlternateFunctionIo::write_word(uint32_t offset, uint32_t value, uint32_t bits) {
  if (offset >= kExticr && offset < kExticr + 4 * kExticrCount) {
    uint32_t &r = exticr_[(offset - kExticr) / 4];
    r = apply_write(r, value, kExticrRules, bits);
    return;
  }
  switch (offset) {
    case kEvcr:
      evcr_ = apply_write(evcr_, value, kEvcrRules, bits);
      break;
    case kMapr:
      mapr_ = apply_write(mapr_, value, kMaprRules, bits);
      break;
    default:
      break;
  }
}

}  // namespace vboard
