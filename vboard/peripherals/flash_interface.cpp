/*
 * Holds the flash control registers and the two key sequences that guard them, without touching
 * flash content. Writes are sent to a handler per register: ACR consults the clock tree before
 * moving the prefetch status, KEYR opens CR, and OPTKEYR works once CR is open. The LOCK bit in
 * cr_, the stages unlock_ and option_unlock_, and locked_up_ together decide which writes count.
 */
#include "flash_interface.h"

#include <cstddef>

#include "register_rules.h"
#include "stm32f103_register_names.h"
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

constexpr RegisterRules kAcrRules{FLASH_ACR_LATENCY | FLASH_ACR_HLFCYA | FLASH_ACR_PRFTBE, 0, 0, 0,
                                  0};
constexpr RegisterRules kSrRules{0, FLASH_SR_PGERR | FLASH_SR_WRPRTERR | FLASH_SR_EOP, 0, 0, 0};
constexpr RegisterRules kCrRules{FLASH_CR_PG | FLASH_CR_PER | FLASH_CR_MER | FLASH_CR_OPTPG |
                                     FLASH_CR_OPTER | FLASH_CR_ERRIE | FLASH_CR_EOPIE,
                                 0, FLASH_CR_OPTWRE, FLASH_CR_LOCK, 0};
constexpr RegisterRules kArRules{0, 0, 0, 0, 0xFFFFFFFFU};

// RM0008: the prefetch buffer may be switched only below 24 MHz and with HCLK = SYSCLK.
constexpr uint32_t kPrefetchSwitchLimitHz = 24'000'000;

}  // namespace

FlashInterface::FlashInterface()
    : ChipPeripheral("FLASH", FLASH_R_BASE, register_infos(kFlashRegisterNames)) {}

void FlashInterface::attach(PeripheralContext &context) {
  ChipPeripheral::attach(context);
  set_clock_enabled(true);
}

void FlashInterface::reset(ResetKind /*kind*/) {
  acr_ = FLASH_ACR_RESET_VALUE;
  sr_ = 0;
  cr_ = FLASH_CR_RESET_VALUE;
  ar_ = 0;
  unlock_ = KeyStage::First;
  // Apart from construction, this is the one place that ends a lock-up.
  locked_up_ = false;
  option_unlock_ = KeyStage::First;
}

uint32_t FlashInterface::latency() const {
  return (acr_ & FLASH_ACR_LATENCY) >> FLASH_ACR_LATENCY_Pos;
}

bool FlashInterface::prefetch_on() const {
  return (acr_ & FLASH_ACR_PRFTBS) != 0;
}

// Advances on the expected key and falls back to First on anything else. A repeated first key
// counts as wrong: KEY1, KEY1, KEY2 ends at First, not Done.
FlashInterface::KeyStage FlashInterface::next_stage(KeyStage stage, uint32_t key) {
  if (stage == KeyStage::First && key == FLASH_KEY1) return KeyStage::Second;
  if (stage == KeyStage::Second && key == FLASH_KEY2) return KeyStage::Done;
  return KeyStage::First;
}

uint32_t FlashInterface::read_word(uint32_t offset) {
  switch (offset) {
    case kAcr:
      return acr_;
    case kSr:
      return sr_;
    case kCr:
      return cr_;
    case kAr:
      return read_view(ar_, kArRules);
    case kObr:
      return FLASH_OBR_RESET_VALUE;
    case kWrpr:
      return FLASH_WRPR_RESET_VALUE;
    default:
      return 0;  // KEYR and OPTKEYR are write-only
  }
}

void FlashInterface::write_word(uint32_t offset, uint32_t value, uint32_t bits) {
  switch (offset) {
    case kAcr:
      write_acr(value, bits);
      break;
    case kKeyr:
      write_keyr(value);
      break;
    case kOptkeyr:
      write_optkeyr(value);
      break;
    case kSr:
      sr_ = apply_write(sr_, value, kSrRules, bits);
      break;
    case kCr:
      if ((cr_ & FLASH_CR_LOCK) != 0) break;  // a locked CR takes no write
      cr_ = apply_write(cr_, value, kCrRules, bits);
      // Takes the stage back from Done. Without this the next KEY1 would be met at Done, give
      // First and be treated as a wrong key, so a correct second unlock would lock up the
      // interface.
      if ((cr_ & FLASH_CR_LOCK) != 0) unlock_ = KeyStage::First;
      break;
    case kAr:
      ar_ = apply_write(ar_, value, kArRules, bits);
      break;
    default:
      break;
  }
}

void FlashInterface::write_acr(uint32_t value, uint32_t bits) {
  // PRFTBS is not among the writable bits, so next carries its old value unless the clock test
  // below replaces it.
  uint32_t next = apply_write(acr_, value, kAcrRules, bits);
  const uint32_t sysclk = ctx().clocks().hz(Clock::Sysclk);
  // At 8 MHz with HCLK equal to SYSCLK, writing PRFTBE = 1 sets PRFTBS in the same write; at 72
  // MHz only PRFTBE changes.
  if (sysclk < kPrefetchSwitchLimitHz && ctx().clocks().hz(Clock::Core) == sysclk) {
    next = (next & ~FLASH_ACR_PRFTBS) | ((next & FLASH_ACR_PRFTBE) != 0 ? FLASH_ACR_PRFTBS : 0U);
  }
  acr_ = next;
}

void FlashInterface::write_keyr(uint32_t value) {
  if ((cr_ & FLASH_CR_LOCK) == 0 || locked_up_) return;
  unlock_ = next_stage(unlock_, value);
  // A correct key gives Second or Done, so First here can only mean a wrong one.
  if (unlock_ == KeyStage::First) {
    locked_up_ = true;
  } else if (unlock_ == KeyStage::Done) {
    cr_ &= ~FLASH_CR_LOCK;
  }
}

void FlashInterface::write_optkeyr(uint32_t value) {
  if ((cr_ & FLASH_CR_LOCK) != 0) return;
  option_unlock_ = next_stage(option_unlock_, value);
  if (option_unlock_ == KeyStage::Done) {
    cr_ |= FLASH_CR_OPTWRE;
    // Back to the start, so that the two keys can be given again later.
    option_unlock_ = KeyStage::First;
  }
}

}  // namespace vboard
