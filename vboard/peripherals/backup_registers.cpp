/*
 * Stores the backup-domain registers and derives from RTCCR and the two RTC pulse levels what the
 * tamper pin shows. Whatever can alter that result (a reset, an RTCCR write, a new pulse level)
 * ends in update_outputs(), which compares it with the last values reported and calls the
 * callbacks. Register writes first have to pass writes_allowed; reads do not.
 */
#include "backup_registers.h"

#include <cstddef>

#include "register_rules.h"
#include "stm32f103_register_names.h"
#include "stm32f103_registers.h"

namespace vboard {
namespace {

constexpr uint32_t kDr1 = offsetof(BKP_TypeDef, DR1);
constexpr uint32_t kDr10 = offsetof(BKP_TypeDef, DR10);
constexpr uint32_t kRtccr = offsetof(BKP_TypeDef, RTCCR);
constexpr uint32_t kCr = offsetof(BKP_TypeDef, CR);
constexpr uint32_t kCsr = offsetof(BKP_TypeDef, CSR);
// Reads and writes index dr_ by (offset - kDr1) / 4, which holds only without gaps: DR10 lies 36
// bytes after DR1 and gives dr_[9].
static_assert(kDr10 - kDr1 == (BKP_DR_COUNT - 1) * 4, "data registers one word apart");

constexpr RegisterRules kDrRules{BKP_DR_D, 0, 0, 0, 0};
constexpr RegisterRules kRtccrRules{BKP_RTCCR_CAL | BKP_RTCCR_CCO | BKP_RTCCR_ASOE | BKP_RTCCR_ASOS,
                                    0, 0, 0, 0};
constexpr RegisterRules kCrRules{BKP_CR_TPE | BKP_CR_TPAL, 0, 0, 0, 0};
// CTE and CTI would clear TEF and TIF, which nothing sets: they only need to read 0.
constexpr RegisterRules kCsrRules{BKP_CSR_TPIE, 0, 0, 0, 0};

}  // namespace

BackupRegisters::BackupRegisters()
    : ChipPeripheral("BKP", BKP_BASE, register_infos(kBkpRegisterNames)) {}

// Reports nothing itself, so a caller must run update_outputs() afterwards, because clearing
// rtccr_ can release the pin.
void BackupRegisters::clear_registers() {
  dr_.fill(0);
  rtccr_ = 0;
  cr_ = 0;
  csr_ = 0;
}

// Only a power-on clears the contents, yet every kind of reset reports both outputs again, changed
// or not.
void BackupRegisters::reset(ResetKind kind) {
  if (kind == ResetKind::PowerOn) {
    clear_registers();
    alarm_pulse_ = false;
    second_pulse_ = false;
    if (ctx().options().backup_domain == BackupDomainAtPowerOn::ForeignRtc) {
      for (uint32_t n = 1; n <= BKP_DR_COUNT; ++n) dr_[n - 1] = foreign_data(n);
    }
  }
  update_outputs(true);
}

// The pulse levels stay, being inputs from the RTC rather than registers. With rtccr_ at 0 the pin
// is released whatever they are.
void BackupRegisters::backup_domain_reset() {
  clear_registers();
  update_outputs(false);
}

void BackupRegisters::set_rtc_outputs(bool alarm_pulse, bool second_pulse) {
  alarm_pulse_ = alarm_pulse;
  second_pulse_ = second_pulse;
  update_outputs(false);
}

int BackupRegisters::pin_drive() const {
  if ((rtccr_ & BKP_RTCCR_CCO) != 0) return 1;
  if ((rtccr_ & BKP_RTCCR_ASOE) == 0) return -1;
  const bool pulse = (rtccr_ & BKP_RTCCR_ASOS) != 0 ? second_pulse_ : alarm_pulse_;
  return pulse ? 1 : 0;
}

// The new values are stored before each callback, so a callback that leads back here through
// set_rtc_outputs() finds them current and does not repeat the call. The pin level is worked out
// only after rtc_output_wanted has returned, and so includes any pulse level changed during that
// call.
void BackupRegisters::update_outputs(bool always) {
  const bool pulses_out = (rtccr_ & BKP_RTCCR_CCO) == 0 && (rtccr_ & BKP_RTCCR_ASOE) != 0;
  const bool second = (rtccr_ & BKP_RTCCR_ASOS) != 0;
  const bool alarm_wanted = pulses_out && !second;
  const bool second_wanted = pulses_out && second;
  if (always || alarm_wanted != alarm_wanted_ || second_wanted != second_wanted_) {
    alarm_wanted_ = alarm_wanted;
    second_wanted_ = second_wanted;
    if (rtc_output_wanted) rtc_output_wanted(alarm_wanted_, second_wanted_);
  }
  const int drive = pin_drive();
  if (always || drive != drive_) {
    drive_ = drive;
    if (tamper_pin) tamper_pin(drive_);
  }
}

uint32_t BackupRegisters::read_word(uint32_t offset) {
  if (offset >= kDr1 && offset <= kDr10) return dr_[(offset - kDr1) / 4];
  switch (offset) {
    case kRtccr:
      return rtccr_;
    case kCr:
      return cr_;
    case kCsr:
      return csr_;
    default:
      return 0;
  }
}

void BackupRegisters::write_word(uint32_t offset, uint32_t value, uint32_t bits) {
  // A refused write is dropped whole and without a signal, for data and control registers alike.
  if (!writes_allowed || !writes_allowed()) return;
  if (offset >= kDr1 && offset <= kDr10) {
    uint32_t &dr = dr_[(offset - kDr1) / 4];
    dr = apply_write(dr, value, kDrRules, bits);
    return;
  }
  switch (offset) {
    case kRtccr:
      rtccr_ = apply_write(rtccr_, value, kRtccrRules, bits);
      // Of the registers written here only RTCCR feeds the outputs; CR and CSR need no update.
      update_outputs(false);
      break;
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
