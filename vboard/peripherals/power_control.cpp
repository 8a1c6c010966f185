#include "power_control.h"

#include <cstddef>

#include "register_rules.h"
#include "stm32f103_register_names.h"
#include "stm32f103_registers.h"

namespace vboard {
namespace {

constexpr uint32_t kCr = offsetof(PWR_TypeDef, CR);
constexpr uint32_t kCsr = offsetof(PWR_TypeDef, CSR);

// CWUF and CSBF clear flags that the board never sets (no low-power modes), so as register
// bits they only need to read 0: they are left out of the stored bits.
constexpr RegisterRules kCrRules{PWR_CR_LPDS | PWR_CR_PDDS | PWR_CR_PVDE | PWR_CR_PLS | PWR_CR_DBP,
                                 0, 0, 0, 0};
constexpr RegisterRules kCsrRules{PWR_CSR_EWUP, 0, 0, 0, 0};

}  // namespace

PowerControl::PowerControl() : ChipPeripheral("PWR", PWR_BASE, register_infos(kPwrRegisterNames)) {}

void PowerControl::reset(ResetKind /*kind*/) {
  cr_ = 0;
  csr_ = 0;
}

bool PowerControl::backup_writes_enabled() const {
  return (cr_ & PWR_CR_DBP) != 0;
}

uint32_t PowerControl::read_word(uint32_t offset) {
  switch (offset) {
    case kCr:
      return cr_;
    case kCsr:
      return csr_;
    default:
      return 0;
  }
}

void PowerControl::write_word(uint32_t offset, uint32_t value, uint32_t bits) {
  switch (offset) {
    case kCr:
      cr_ = apply_write(cr_, value, kCrRules, bits);
      break;
    case kCsr:
      csr_ = apply_write(csr_, value, kCsrRules, bits);
      break;
    default:
      break;
  }
}

}  // namespace vboard
