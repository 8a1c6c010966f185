// The reset and clock controller (RCC) of the STM32F103C8, and the board's clock tree.
//
// Oscillators: HSI (8 MHz, on and ready at reset), HSE (the board's 8 MHz crystal), LSE (its
// 32.768 kHz watch crystal, in the backup domain), LSI (40 kHz) and the PLL. Switching one on
// starts its start-up time from BoardOptions; its ready flag is computed from virtual time
// when read, and a crystal that the board lacks never becomes ready. The PLL locks pll_lock
// after both PLLON and its source are there, and loses lock when its source stops. An
// oscillator switched off loses its ready flag at once. As on the chip, HSION cannot be
// cleared while the HSI feeds SYSCLK or is selected to (directly or through the PLL), HSEON
// not while the HSE feeds SYSCLK (directly or through the PLL), PLLON not while the PLL feeds
// SYSCLK or is selected to; HSEBYP and LSEBYP take writes only while their oscillator is
// off, and the PLL fields of CFGR only while the PLL is off.
//
// Clock switch: SWS follows SW as soon as the selected source is ready; a switch to a source
// that is not ready yet happens when it becomes ready. SW = 3 (not allowed) switches nothing.
//
// Clock tree: hz() gives the frequencies of the last settled state. The model calls
// ctx().clocks_changed() exactly when one of them changes, at the write that changes it or
// at the moment an oscillator that something depends on becomes ready. Ready edges get an
// event only when something observes them without reading: a ready-interrupt enable in CIR,
// a pending clock switch, or the RTC clock (RTCEN set and RTCSEL on that oscillator). The
// ADC clock is a whole number of Hz, rounded down (PCLK2 / 6 of 8 MHz is 1333333 Hz).
//
// Backup domain (BDCR): LSEON, LSEBYP, RTCSEL and RTCEN take writes only while the input
// backup_writes_allowed (PWR DBP) says so. RTCSEL is write-once: once non-zero it keeps its
// value until a backup-domain reset. BDRST is a core-domain bit (RM0008 names only the other
// four as write-protected): it takes writes without DBP, holds the backup domain in reset
// while set (the other bits read 0 and take no writes, the LSE stops) and is cleared by every
// reset; setting it fires backup_domain_reset. A system reset keeps the rest of BDCR and the
// running LSE; a power-on clears it, unless options().backup_domain is ForeignRtc: then an
// earlier firmware left RTCSEL = LSI with RTCEN set and the LSE off.
//
// CSR reset flags: a power-on sets PORRSTF and PINRSTF; a system reset adds PINRSTF, which
// the chip sets for a pin reset and for a software reset alike (its reset pulse drives NRST);
// the board does not tell the two apart, so SFTRSTF is never set. RMVF clears the flags.
//
// Not modelled: HSITRIM does not move the HSI frequency (it stays 8 MHz); the clock security
// system never finds a failure (the board's HSE does not fail once running, so CSSF stays 0);
// the MCO pin output and the USB clock; Stop and Standby modes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "chip_peripheral.h"
#include "clock_tree.h"

namespace vboard {

class ClockController : public ChipPeripheral, public ClockTree {
 public:
  static constexpr uint32_t kHseHz = 8'000'000;  // the board's main crystal
  static constexpr uint32_t kLseHz = 32'768;     // the board's watch crystal
  static constexpr uint32_t kLsiHz = 40'000;     // LSI, typical value of the datasheet
  // HSICAL, the factory calibration that this board's chip reads back (any value the
  // factory might have programmed; it does not change the modelled HSI frequency).
  static constexpr uint32_t kHsiCalibration = 0x48;

  ClockController();

  // The RCC is never gated: its gate opens when it joins the board.
  void attach(PeripheralContext &context) override;
  void reset(ResetKind kind) override;

  uint32_t hz(Clock clock) const override { return hz_[static_cast<int>(clock)]; }

  uint32_t ahbenr() const { return ahbenr_; }
  uint32_t apb2enr() const { return apb2enr_; }
  uint32_t apb1enr() const { return apb1enr_; }
  uint32_t apb2rstr() const { return apb2rstr_; }
  uint32_t apb1rstr() const { return apb1rstr_; }
  bool backup_domain_in_reset() const { return bdrst_; }

  // Input: PWR's DBP bit. Unwired, the backup domain stays write-protected (DBP resets to 0).
  std::function<bool()> backup_writes_allowed;
  // Outputs. gates_changed and resets_changed also fire at every reset of the RCC, so the
  // blocks follow the enable and reset registers back to their reset values.
  std::function<void()> gates_changed;        // after any change of AHBENR, APB2ENR, APB1ENR
  std::function<void()> resets_changed;       // after any change of APB2RSTR or APB1RSTR
  std::function<void()> backup_domain_reset;  // BDRST has been set

 protected:
  uint32_t read_word(uint32_t offset) override;
  void write_word(uint32_t offset, uint32_t value, uint32_t bits) override;

 private:
  // The oscillators in the order of their CIR flags (LSIRDYF is bit 0 ... PLLRDYF bit 4).
  enum Osc : int { kLsi, kLse, kHsi, kHse, kPll, kOscCount };

  bool enabled(Osc o) const;
  std::optional<Ticks> ready_at(Osc o) const;
  uint32_t ready_now(Ticks now) const;  // bit o set for each oscillator ready at `now`
  Osc pll_source() const;
  std::optional<Osc> switch_target() const;  // the oscillator SW selects, if any
  std::optional<Osc> rtc_source() const;     // the oscillator that clocks the RTC, if enabled
  bool observed(Osc o) const;
  bool feeds_sysclk(Osc o) const;  // directly or through the PLL, now or once switched
  uint32_t sysclk_hz() const;
  std::array<uint32_t, kClockCount> frequencies(uint32_t ready) const;

  // Brings the model to now: ready edges raise their CIR flags, a pending switch happens,
  // changed frequencies are announced (when `announce`), the interrupt line follows and the
  // next observed ready edge is scheduled.
  void settle(bool announce = true);
  void schedule_next_edge(Ticks now);

  void write_cr(uint32_t value, uint32_t bits, Ticks now);
  void write_cfgr(uint32_t value, uint32_t bits);
  void write_cir(uint32_t value, uint32_t bits);
  void write_bdcr(uint32_t value, uint32_t bits, Ticks now);
  void write_csr(uint32_t value, uint32_t bits, Ticks now);
  static void fire(const std::function<void()> &output);

  // Stored register bits; ready flags and SWS are kept apart.
  uint32_t cr_ = 0;
  uint32_t cfgr_ = 0;  // without SWS
  uint32_t sws_ = 0;   // the source that drives SYSCLK (RCC_CFGR_SW encoding)
  uint32_t cir_ = 0;
  uint32_t apb2rstr_ = 0;
  uint32_t apb1rstr_ = 0;
  uint32_t ahbenr_ = 0;
  uint32_t apb2enr_ = 0;
  uint32_t apb1enr_ = 0;
  uint32_t bdcr_ = 0;  // LSEON, LSEBYP, RTCSEL, RTCEN
  bool bdrst_ = false;
  uint32_t csr_ = 0;  // LSION and the reset flags

  std::array<Ticks, kPll> osc_ready_at_{};  // LSI, LSE, HSI, HSE: when ready after the enable
  Ticks pll_on_at_ = 0;                     // when PLLON was set
  uint32_t ready_ = 0;                      // oscillators ready at the last settle
  bool irq_ = false;                        // the RCC interrupt line
  std::array<uint32_t, kClockCount> hz_{};
  EventId edge_event_ = 0;
  Ticks edge_at_ = 0;
};

}  // namespace vboard
