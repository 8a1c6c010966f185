// A general-purpose I/O port of the STM32F103 (GPIOA..GPIOE, one instance each), RM0008
// section 9: sixteen pins, each configured by a 4-bit nibble of CRL (pins 0..7) or CRH
// (8..15) as an analog input, a floating input, an input with pull-up or pull-down (the
// pull chosen by the pin's ODR bit), a general-purpose output (push-pull or open-drain, at a
// maximum speed of 10, 2 or 50 MHz) or an alternate-function output. CNF 11 with an input
// MODE is reserved; it is taken as a floating input.
//
// Registers: CRL, CRH (reset 0x44444444: floating inputs); IDR, read-only, the level on
// each pin; ODR, 16 bits read/write; BSRR, write-only, sets ODR bits with its low half and
// clears them with its high half, the set winning where a bit is named in both; BRR,
// write-only, clears ODR bits; LCKR, the configuration lock (below). Reserved bits read 0.
//
// Pins: a push-pull output drives its ODR bit; an open-drain output drives low for ODR 0 and
// releases the pin for 1; inputs and analog pins drive nothing. An alternate-function output
// is driven by its peripheral; no peripheral of this board drives one, so such a pin shows
// as released. IDR reads the driven level of a driven pin, else the level that the outside
// world puts on the pin (set_input), else the pull of a pulled input, else 0 (a floating pin
// with nothing on it). An analog pin reads 0: its Schmitt trigger is off.
//
// The backup domain takes a pin over whatever its GPIO configuration (RM0008 5.3: the tamper
// pin PC13 with TPE or ASOE set; the LSE oscillator holds PC14, PC15): the board assembly
// hands that on with set_backup_drive. That state belongs to the backup domain, so the
// port's own resets leave it alone; the backup domain's model sets it again when it changes.
//
// LCKR: writing 1+LCK, 0+LCK, 1+LCK (the same LCK bits each time, whole-word writes) and
// then reading LCKR locks the configuration: that read still returns LCKK 0, every later read
// returns LCKK 1, and the CRL/CRH nibbles of the pins named in LCK ignore writes until the
// next reset, as does LCKR. Any other access to LCKR on the way (a different LCK value, a
// write out of order, a read too early, a narrow write) aborts the sequence; a write with
// LCKK 1 that does not continue it starts it afresh. A debugger's read of LCKR counts as a
// read, as the bus cannot tell it from the CPU's.
//
// The clock gate (RCC APB2ENR IOPxEN) only stops register access: the pins keep driving what
// they drove. A reset (power-on, system, or the port's RCC reset) returns every pin to a
// floating input and clears the lock.
//
// Every change of a pin's mode or driven level goes into the port's timeline with the time
// of the access that made it (pin_timeline.h: kept on a temporary file past a chunk, or only
// the state in force when recording is off); level_changed reports each change of an IDR
// bit, which the assembly routes through AFIO's line selection to EXTI.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "chip_peripheral.h"
#include "pin_timeline.h"

namespace vboard {

// The pins of port `letter` that the STM32F103C8's 48-pin package bonds out: all of A and
// B, PC13..PC15, PD0 and PD1 (the main oscillator pins), none of E.
uint16_t stm32f103c8_bonded_pins(char letter);

// Drive values of set_backup_drive.
constexpr int kBackupReleased = -1;  // the GPIO configuration has the pin
constexpr int kBackupLow = 0;        // the backup domain drives the pin low
constexpr int kBackupHigh = 1;       // ... high
constexpr int kBackupTaken = 2;      // the backup domain holds the pin but drives no level
                                     // (tamper input, LSE oscillator)

class GpioPort final : public ChipPeripheral {
 public:
  // letter 'A'..'E'; the window is GPIOx_BASE. `bonded`: the pins that reach the outside
  // (set_input is ignored for the others).
  explicit GpioPort(char letter);
  GpioPort(char letter, uint16_t bonded);

  char port_letter() const { return letter_; }
  uint16_t bonded_pins() const { return bonded_; }

  void reset(ResetKind kind) override;

  // The outside world drives `pin` to a level, or stops driving it.
  void set_input(int pin, bool high);
  void release_input(int pin);
  // The backup domain takes `pin` over (kBackupLow, kBackupHigh, kBackupTaken) or gives it
  // back to the GPIO configuration (kBackupReleased). Other values are ignored.
  void set_backup_drive(int pin, int drive);

  // Whether the port keeps its pins' changes (off at construction; pin_timeline.h). The
  // states in force, current() and configured() are kept either way.
  void record_pin_changes(bool on) { timeline_.set_recording(on); }
  const PinTimeline &pin_timeline() const { return timeline_; }
  // Keep the last `n` changes in memory, recording or not (pin_timeline.h), and read them.
  void keep_recent_pin_changes(size_t n) { timeline_.keep_recent(n); }
  std::vector<PinChange> recent_pin_changes() const { return timeline_.recent(); }
  // Every change kept (a copy: for tests and short runs).
  std::vector<PinChange> timeline() const { return timeline_.changes(); }
  PinChange state_at(int pin, Ticks t) const { return timeline_.state_at(pin, t); }
  PinChange current(int pin) const { return timeline_.current(pin); }
  // The pin has left its reset state at least once in the run.
  bool configured(int pin) const { return timeline_.left_reset_state(pin); }

  // An IDR bit changed: the pin's level as the input stage sees it.
  std::function<void(int pin, bool level)> level_changed;

 protected:
  uint32_t read_word(uint32_t offset) override;
  void write_word(uint32_t offset, uint32_t value, uint32_t bits) override;

 private:
  uint32_t nibble(int pin) const;
  PinChange pin_state(int pin, Ticks now) const;
  bool input_level(int pin, const PinChange &state) const;
  // After anything that can move the pins in the mask `pins`: records their changes,
  // recomputes their IDR bits, reports their edges.
  void update_pins(uint32_t pins);
  uint32_t read_lckr();
  void write_lckr(uint32_t value, uint32_t bits);
  uint32_t frozen_nibbles(uint32_t first_pin) const;

  char letter_;
  uint16_t bonded_;
  uint32_t crl_ = 0;
  uint32_t crh_ = 0;
  uint32_t odr_ = 0;
  uint32_t idr_ = 0;
  uint32_t lck_ = 0;        // LCK[15:0] as written
  bool locked_ = false;     // LCKK: the key sequence completed
  int lock_step_ = 0;       // key writes accepted so far (3: waiting for the read)
  uint32_t lock_pins_ = 0;  // the LCK value of the sequence under way
  uint16_t outside_driven_ = 0;
  uint16_t outside_high_ = 0;
  std::array<int8_t, kPinsPerPort> backup_drive_{};
  PinTimeline timeline_;
};

}  // namespace vboard
