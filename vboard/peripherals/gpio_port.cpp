/*
 * Models one GPIO port by deriving every pin's state from the configuration registers, ODR, the
 * levels applied from outside and the backup-domain drive. Whatever changes one of these ends in
 * update_pins(), which works out the affected pins again, records them in the timeline, refreshes
 * the stored IDR and reports moved levels through level_changed. Reads of IDR therefore just
 * return the stored value. The lock is a small state machine of its own: LCKR writes advance it,
 * an LCKR read completes it, and from then on it masks writes to CRL and CRH.
 */
#include "gpio_port.h"

#include <cstddef>
#include <stdexcept>
#include <string>

#include "register_rules.h"
#include "stm32f103_register_names.h"

namespace vboard {
namespace {

constexpr uint32_t kCrl = offsetof(GPIO_TypeDef, CRL);
constexpr uint32_t kCrh = offsetof(GPIO_TypeDef, CRH);
constexpr uint32_t kIdr = offsetof(GPIO_TypeDef, IDR);
constexpr uint32_t kOdr = offsetof(GPIO_TypeDef, ODR);
constexpr uint32_t kBsrr = offsetof(GPIO_TypeDef, BSRR);
constexpr uint32_t kBrr = offsetof(GPIO_TypeDef, BRR);
constexpr uint32_t kLckr = offsetof(GPIO_TypeDef, LCKR);

constexpr uint32_t kPinBits = 0xFFFFU;
constexpr uint32_t kBsrrSet = kPinBits << GPIO_BSRR_BS0_Pos;
constexpr uint32_t kBsrrReset = kPinBits << GPIO_BSRR_BR0_Pos;
constexpr RegisterRules kOdrRules{kPinBits, 0, 0, 0, 0};
constexpr RegisterRules kBsrrRules{0, 0, 0, 0, kBsrrSet | kBsrrReset};
constexpr RegisterRules kBrrRules{0, 0, 0, 0, kPinBits};
constexpr RegisterRules kLckrRules{kPinBits, 0, 0, 0, 0};  // LCKK moves by the key only
// A key write counts only if it covers the LCK bits and LCKK together; a byte or half-word write
// breaks the sequence.
constexpr uint32_t kLckrWholeWord = kPinBits | GPIO_LCKR_LCKK;

// Output speed of each MODE value (0: input).
constexpr uint8_t kSpeedMhz[4] = {0, 10, 2, 50};

// The step of the lock key sequence after a write to LCKR at `step`: 1, 2, 3 after the
// writes of LCKK 1, 0, 1 with the same LCK bits, 0 when the write breaks the sequence. A write
// of LCKK 1 that does not continue the sequence starts it afresh.
int next_lock_step(int step, bool whole_word, bool key, bool same_pins) {
  if (!whole_word) return 0;
  // Repeating the LCKK 1 write at step 1 stays at step 1, and a third write with different pins
  // also falls back to 1, as a new first write rather than a failure.
  if (key) return step == 2 && same_pins ? 3 : 1;
  return step == 1 && same_pins ? 2 : 0;
}

// The pins (bits 0..7) whose 4-bit nibble of a CRL or CRH value has a bit set in `nibbles`.
uint32_t nibbles_to_pins(uint32_t nibbles) {
  uint32_t pins = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    // Given the XOR of the old and new register, this yields the pins whose configuration moved:
    // 0x00300000 has bits only in nibble 5 and returns 0x20.
    if ((nibbles >> gpio_cr_nibble_pos(i) & GPIO_CR_NIBBLE_MSK) != 0) pins |= 1U << i;
  }
  return pins;
}

uint32_t port_base(char letter) {
  if (letter < 'A' || letter > 'E') {
    throw std::invalid_argument(std::string("no GPIO port ") + letter + " on this chip");
  }
  // The ports lie at equal distances, so the gap between A and B serves for all: 'C' is two gaps
  // above GPIOA_BASE.
  return GPIOA_BASE + static_cast<uint32_t>(letter - 'A') * (GPIOB_BASE - GPIOA_BASE);
}

}  // namespace

uint16_t stm32f103c8_bonded_pins(char letter) {
  switch (letter) {
    case 'A':
    case 'B':
      return 0xFFFFU;
    case 'C':
      return 0xE000U;  // PC13..PC15
    case 'D':
      return 0x0003U;  // PD0, PD1 (OSC_IN, OSC_OUT)
    // Port E has registers but no bonded pins, so set_input() ignores all of its pins.
    default:
      return 0;
  }
}

GpioPort::GpioPort(char letter) : GpioPort(letter, stm32f103c8_bonded_pins(letter)) {}

GpioPort::GpioPort(char letter, uint16_t bonded)
    : ChipPeripheral(std::string("GPIO") + letter, port_base(letter),
                     register_infos(kGpioRegisterNames)),
      letter_(letter),
      bonded_(bonded) {
  // Released means that the registers decide the pin, which holds until set_backup_drive() says
  // otherwise.
  backup_drive_.fill(kBackupReleased);
}

void GpioPort::reset(ResetKind /*kind*/) {
  crl_ = GPIO_CR_RESET_VALUE;
  crh_ = GPIO_CR_RESET_VALUE;
  odr_ = 0;
  lck_ = 0;
  locked_ = false;
  lock_step_ = 0;
  lock_pins_ = 0;
  // Outside levels and the backup drive are not registers and survive the reset, so all sixteen
  // pins are worked out again from them and the reset configuration. A pin held high from outside
  // reads high afterwards.
  update_pins(kPinBits);
}

void GpioPort::set_input(int pin, bool high) {
  if (pin < 0 || pin >= kPinsPerPort || (bonded_ >> pin & 1U) == 0) return;
  const auto bit = static_cast<uint16_t>(1U << pin);
  outside_driven_ |= bit;
  outside_high_ = high ? (outside_high_ | bit) : (outside_high_ & ~bit);
  update_pins(bit);
}

void GpioPort::release_input(int pin) {
  if (pin < 0 || pin >= kPinsPerPort) return;
  // The bit in outside_high_ may stay stale, because input_level() looks at it only while the pin
  // is marked as driven. No bonding check is needed: an unbonded pin can never have been marked.
  outside_driven_ &= static_cast<uint16_t>(~(1U << pin));
  update_pins(1U << pin);
}

void GpioPort::set_backup_drive(int pin, int drive) {
  // The range test relies on kBackupReleased being the lowest drive value and kBackupTaken the
  // highest.
  if (pin < 0 || pin >= kPinsPerPort || drive < kBackupReleased || drive > kBackupTaken) return;
  backup_drive_[pin] = static_cast<int8_t>(drive);
  update_pins(1U << pin);
}

uint32_t GpioPort::read_word(uint32_t offset) {
  switch (offset) {
    case kCrl:
      return crl_;
    case kCrh:
      return crh_;
    case kIdr:
      return idr_;
    case kOdr:
      return odr_;
    case kBsrr:
      return read_view(0, kBsrrRules);
    case kBrr:
      return read_view(0, kBrrRules);
    case kLckr:
      // Unlike the other reads, this one has a side effect: it ends or completes the lock
      // sequence.
      return read_lckr();
    default:
      return 0;
  }
}

void GpioPort::write_word(uint32_t offset, uint32_t value, uint32_t bits) {
  // The old values are kept so that the XOR at the end finds what moved. Rewriting a register with
  // its present value gives no pins, and update_pins() returns at once.
  const uint32_t crl = crl_;
  const uint32_t crh = crh_;
  const uint32_t odr = odr_;
  switch (offset) {
    case kCrl:
      // Nibbles of locked pins are taken out of the writable mask, so they keep their
      // configuration while the other pins in the same write still change.
      crl_ = apply_write(crl_, value, RegisterRules{~frozen_nibbles(0), 0, 0, 0, 0}, bits);
      break;
    case kCrh:
      crh_ = apply_write(crh_, value, RegisterRules{~frozen_nibbles(8), 0, 0, 0, 0}, bits);
      break;
    case kOdr:
      odr_ = apply_write(odr_, value, kOdrRules, bits);
      break;
    case kBsrr: {
      const uint32_t w = apply_write(0, value, kBsrrRules, bits);
      const uint32_t set = (w & kBsrrSet) >> GPIO_BSRR_BS0_Pos;
      const uint32_t clear = (w & kBsrrReset) >> GPIO_BSRR_BR0_Pos;
      // Clearing first and setting second gives the priority: 0x00010001 names pin 0 in both
      // halves and leaves its ODR bit at 1.
      odr_ = (odr_ & ~clear) | set;  // set wins over reset
      break;
    }
    case kBrr:
      odr_ &= ~apply_write(0, value, kBrrRules, bits);
      break;
    case kLckr:
      write_lckr(value, bits);
      // Returns without updating pins, since a lock changes what can be written later but no
      // present pin state.
      return;
    default:
      return;  // IDR and reserved words take no writes
  }
  // Only the pins whose nibble or ODR bit moved can change.
  update_pins(nibbles_to_pins(crl ^ crl_) | (nibbles_to_pins(crh ^ crh_) << 8) | (odr ^ odr_));
}

uint32_t GpioPort::nibble(int pin) const {
  const uint32_t cr = pin < 8 ? crl_ : crh_;
  // The full pin number goes in here, whereas other callers pass 0..7, so gpio_cr_nibble_pos() has
  // to give pin 8 the same position as pin 0.
  return (cr >> gpio_cr_nibble_pos(static_cast<uint32_t>(pin))) & GPIO_CR_NIBBLE_MSK;
}

PinChange GpioPort::pin_state(int pin, Ticks now) const {
  PinChange s = reset_pin_state(pin, now);
  // The backup domain comes first: while it holds the pin, neither CRL/CRH nor ODR has a say,
  // although their contents are kept and apply again on release.
  switch (backup_drive_[pin]) {
    case kBackupLow:
    case kBackupHigh:
      s.mode = PinMode::BackupDomain;
      s.level = backup_drive_[pin] == kBackupHigh ? PinLevel::High : PinLevel::Low;
      return s;
    case kBackupTaken:
      s.mode = PinMode::BackupDomain;
      return s;
    default:
      break;
  }
  const uint32_t n = nibble(pin);
  // MODE is the low two bits and CNF the high two, compared in place without a shift. Nibble 0x6
  // splits into MODE 2 and CNF 0x4: a 2 MHz open-drain output.
  const uint32_t mode = n & 0x3U;
  const uint32_t cnf = n & 0xCU;
  const bool odr_high = (odr_ >> pin & 1U) != 0;
  if (mode == GPIO_CR_MODE_INPUT) {
    // CNF 11 with an input MODE is reserved: the pin is taken as a floating input.
    if (cnf == GPIO_CR_CNF_ANALOG) s.mode = PinMode::Analog;
    if (cnf == GPIO_CR_CNF_INPUT_PU_PD) {
      s.mode = odr_high ? PinMode::InputPullUp : PinMode::InputPullDown;
    }
    return s;
  }
  s.speed_mhz = kSpeedMhz[mode];
  switch (cnf) {
    case GPIO_CR_CNF_GP_OUTPUT_PP:
      s.mode = PinMode::OutputPushPull;
      s.level = odr_high ? PinLevel::High : PinLevel::Low;
      break;
    case GPIO_CR_CNF_GP_OUTPUT_OD:
      s.mode = PinMode::OutputOpenDrain;
      s.level = odr_high ? PinLevel::Released : PinLevel::Low;
      break;
    case GPIO_CR_CNF_AF_OUTPUT_PP:
      // The level is left as reset_pin_state() set it, because the port does not know the signal
      // of the peripheral that drives the pin.
      s.mode = PinMode::AltPushPull;
      break;
    default:
      s.mode = PinMode::AltOpenDrain;
      break;
  }
  return s;
}

bool GpioPort::input_level(int pin, const PinChange &state) const {
  // The order of these tests is the order of strength: analog reads 0, then a level the pin drives
  // itself, then an outside level, then the pull-up. An open-drain output with ODR 1 is Released,
  // so an outside low reads as 0.
  if (state.mode == PinMode::Analog) return false;
  if (state.level != PinLevel::Released) return state.level == PinLevel::High;
  if ((outside_driven_ >> pin & 1U) != 0) return (outside_high_ >> pin & 1U) != 0;
  return state.mode == PinMode::InputPullUp;
}

void GpioPort::update_pins(uint32_t pins) {
  if (pins == 0) return;
  const Ticks now = ctx().now();
  uint32_t idr = idr_ & ~pins;
  // left &= left - 1 drops the lowest set bit, so the loop visits only the requested pins, in
  // ascending order.
  for (uint32_t left = pins; left != 0; left &= left - 1) {
    const int pin = __builtin_ctz(left);
    const PinChange state = pin_state(pin, now);
    timeline_.record(state);
    if (input_level(pin, state)) idr |= 1U << pin;
  }
  const uint32_t moved = idr ^ idr_;
  // The new IDR is stored before any callback runs, so a listener that reads the port sees all
  // pins of this update already moved, not half of them.
  idr_ = idr;
  if (moved == 0 || !level_changed) return;
  for (uint32_t left = moved; left != 0; left &= left - 1) {
    const int pin = __builtin_ctz(left);
    level_changed(pin, (idr >> pin & 1U) != 0);
  }
}

uint32_t GpioPort::frozen_nibbles(uint32_t first_pin) const {
  if (!locked_) return 0;
  uint32_t mask = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    // With first_pin 8, a lock on pin 13 is found at i = 5 and freezes 0x00F00000 of CRH.
    if ((lck_ >> (first_pin + i) & 1U) != 0) mask |= GPIO_CR_NIBBLE_MSK << gpio_cr_nibble_pos(i);
  }
  return mask;
}

uint32_t GpioPort::read_lckr() {
  const uint32_t value = lck_ | (locked_ ? GPIO_LCKR_LCKK : 0U);
  // The read that follows the third key write completes the lock; it still shows LCKK 0.
  if (lock_step_ == 3) locked_ = true;
  // Any read restarts the sequence, so reading LCKR between the key writes means starting over.
  lock_step_ = 0;
  return value;
}

void GpioPort::write_lckr(uint32_t value, uint32_t bits) {
  // Once locked, LCKR itself is frozen too; only reset() clears locked_.
  if (locked_) return;
  lck_ = apply_write(lck_, value, kLckrRules, bits);
  const uint32_t pins = value & kPinBits;
  const bool whole = (bits & kLckrWholeWord) == kLckrWholeWord;
  // To lock pin 0, software writes 0x10001, 0x00001 and 0x10001, which gives steps 1, 2 and 3, and
  // then reads LCKR.
  lock_step_ = next_lock_step(lock_step_, whole, (value & GPIO_LCKR_LCKK) != 0, pins == lock_pins_);
  // Only the first write sets the pins that the next two are compared with.
  if (lock_step_ == 1) lock_pins_ = pins;
}

}  // namespace vboard
