// The real-time clock (RTC) of the STM32F103 (RM0008, "Real-time clock"): an APB interface
// (CRH, CRL) in front of a core in the backup domain (prescaler reload PRL, divider DIV,
// counter CNT, alarm ALR) that counts from the RTC clock.
//
// Counting. The core counts RTC clock cycles of ctx().clocks().hz(Clock::Rtc) (0: stopped).
// DIV counts down by one each cycle; after 0 it reloads PRL, and that wrap is TR_CLK: CNT
// increments and SECF sets, ALRF sets when CNT reaches ALR by that increment, OWF sets when
// CNT wraps from 0xFFFFFFFF to 0. TR_CLK thus comes every PRL + 1 cycles (PRL 0, which the
// manual advises against, gives one every cycle). Nothing is counted per cycle: the core's
// state is a function of the number of cycles since a reference, which is computed when a
// register is read. A clock change keeps the count and the fraction of the current cycle and
// goes on at the new rate.
//
// Backup domain. PRL, DIV, CNT and ALR are reset only by reset(PowerOn) and by
// backup_domain_reset() (RCC BDCR BDRST); they count on through reset(System) and while the
// APB side is gated. CRH and CRL belong to the APB interface and are reset by every system
// reset, and by the clock controller's reset of the backup interface. With
// BoardOptions::backup_domain == ForeignRtc, power-on leaves the core as an earlier firmware
// would have left it running from the 40 kHz LSI: PRL 39999, CNT 1514764800 (the Unix time
// of 1 January 2018 00:00:00, as a firmware keeping Unix time would hold), DIV 19999 (half
// into a second), no alarm.
//
// Writes. Every write passes the backup domain's write protection (writes_allowed, PWR DBP);
// a write it refuses is lost. PRL, CNT and ALR take writes only in configuration mode
// (CRL.CNF = 1), into holding registers, per 16-bit half; writes outside it are lost.
// Clearing CNF starts the write operation: RTOFF reads 0 until it completes, and then the
// halves written take effect in the core, and DIV reloads from PRL when PRL or CNT was
// written (the manual: DIV "is reloaded by hardware after any change in the RTC_PRL or
// RTC_CNT registers"). The manual says the operation takes "at least three RTCCLK cycles":
// here it completes at the first RTC clock edge three whole cycles or more after the
// clearing write (the third edge when that write falls on an edge, the fourth otherwise).
// While RTOFF is 0 every write to the RTC is lost, CRH and CRL included (the manual: "if its
// value is 0 then it is not possible to write to any of the RTC registers"). Without an RTC
// clock the operation does not complete; a system reset abandons it with the APB side.
//
// Reading. The APB side sees CNT and DIV through copies that are updated at each RTC clock
// edge; RSF sets at the edge that updates them after it was cleared (by a write of 0, or by
// a reset of the APB side), never without an RTC clock. After a reset of the APB side the
// copies read 0 (the manual: reads "may be corrupted (generally read as 0)") until that
// edge, and after the clock gate reopens they hold the values from when it closed until the
// next edge; otherwise CNT and DIV read the core's current values, whatever RSF shows. The
// gate stops the updates (RSF then waits for the first edge after the gate reopens) but not
// the core. SECF, ALRF and OWF read as the core raises them, gated or not.
//
// Gate. The assembly drives set_clock_enabled() from RCC APB1ENR BKPEN (RM0008: PWREN and
// BKPEN give access to the backup domain; PWREN gates PWR, where DBP sits, so its effect
// arrives here through writes_allowed).
//
// Outputs. RTC_IRQn is the level SECF & SECIE | ALRF & ALRIE | OWF & OWIE. alarm_signal is
// the level of ALRF (EXTI line 17, the RTC alarm event). outputs carries the alarm and
// second pulses for the tamper pin, each high for one RTC clock cycle from the TR_CLK edge
// of the alarm or of every second, while the backup registers route them there
// (set_outputs_wanted). Events are scheduled only for edges that one of these shows: the
// next TR_CLK while SECIE is set and SECF clear, or while the second pulse is wanted; the
// alarm while ALRF is clear (for alarm_signal or ALRIE) or while the alarm pulse is wanted;
// the overflow while OWIE is set and OWF clear; the end of a pulse; the end of a write
// operation in progress, which moves the others. An edge beyond the range of Ticks (an
// alarm 2^32 seconds away) gets no event.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "chip_peripheral.h"

namespace vboard {

// Cycles of a clock whose frequency changes at given times, counted from a restart: the
// count and the fraction of the current cycle carry over a change of rate exactly.
class ClockCycleCount {
 public:
  void restart(Ticks now, uint32_t hz);
  void change_rate(Ticks now, uint32_t hz);
  // Rising edges from the restart up to and including t.
  uint64_t cycles_at(Ticks t) const;
  // Index of the first edge at or after t (cycles_at(t) when t falls on an edge).
  uint64_t edge_at_or_after(Ticks t) const;
  // When the count reaches `cycle`; nullopt when it never does (no clock) or lies beyond the
  // range of Ticks. A cycle already reached gives the time of the last rate change.
  std::optional<Ticks> time_of(uint64_t cycle) const;

 private:
  unsigned __int128 progress(Ticks t) const;  // cycles since base, scaled by kTicksPerSecond

  Ticks base_time_ = 0;
  uint64_t base_cycles_ = 0;
  uint64_t phase_ = 0;  // fraction of a cycle at base_time_, in 1/kTicksPerSecond
  uint32_t hz_ = 0;
};

class RealTimeClock : public ChipPeripheral {
 public:
  RealTimeClock();

  void attach(PeripheralContext &context) override;
  HaltedRole halted_role() const override { return HaltedRole::Free; }
  void reset(ResetKind kind) override;
  void clocks_changed() override;

  // Inputs, from the assembly; calls before attach() only record their value. Wire the
  // outputs before attach(): the first reset sets their levels and plans their events.
  std::function<bool()> writes_allowed;  // PWR CR DBP; not wired: writes allowed
  void backup_domain_reset();            // RCC BDCR BDRST
  // The backup registers' routing of the alarm or second pulse to the tamper pin (BKP
  // RTCCR ASOE, ASOS). Kept through every reset: it follows the backup registers.
  void set_outputs_wanted(bool alarm, bool second);

  // Outputs, wired by the assembly.
  std::function<void(bool)> alarm_signal;                // ALRF level, to EXTI line 17
  std::function<void(bool alarm, bool second)> outputs;  // pulse levels for the tamper pin

  // The core now, for tools (a debugger changes it through the registers).
  uint32_t counter_now() const;
  uint32_t prescaler_reload() const;
  uint32_t divider_now() const;
  bool running() const;  // an RTC clock is selected and running

 protected:
  uint32_t read_word(uint32_t offset) override;
  void write_word(uint32_t offset, uint32_t value, uint32_t bits) override;
  void clock_gate_changed(bool on) override;

 private:
  static constexpr uint64_t kNever = UINT64_MAX;

  struct Core {
    uint32_t prl;
    uint32_t div;
    uint32_t cnt;
    uint32_t alr;
    uint32_t flags;  // SECF, ALRF, OWF as CRL holds them
  };
  static const Core kResetCore;  // the reset values
  // PRL, CNT and ALR as written in configuration mode: the value and the bits written.
  struct Held {
    uint32_t prl = 0, prl_bits = 0;
    uint32_t cnt = 0, cnt_bits = 0;
    uint32_t alr = 0, alr_bits = 0;
  };
  // What the next scheduled event shows, at which cycle.
  struct Due {
    uint64_t cycle = 0;
    bool second = false;
    bool alarm = false;
    bool pulse_end = false;
  };

  static Core advanced(Core core, uint64_t cycles);
  static void load(Core &core, const Held &held);

  uint64_t cycles_now() const;
  Core core_at(uint64_t cycle) const;
  bool writing_at(uint64_t cycle) const { return write_done_ != kNever && cycle < write_done_; }
  uint32_t crl_at(uint64_t cycle) const;
  uint32_t apb_counter(uint64_t cycle) const;
  uint32_t apb_divider(uint64_t cycle) const;

  void settle();
  void reset_apb_side();
  void write_crl(uint32_t value, uint32_t bits);
  void hold(uint32_t offset, uint32_t value, uint32_t bits);
  void update_lines(bool force = false);
  void reschedule();
  void on_event();

  ClockCycleCount clock_;
  Core core_{};                   // the core at cycle ref_
  uint64_t ref_ = 0;              // cycle at which core_ holds
  Held held_;                     // written in the current configuration session
  Held writing_;                  // being written by the operation in progress
  uint64_t write_done_ = kNever;  // cycle at which it completes; kNever: none in progress
  uint32_t crh_ = 0;
  bool cnf_ = false;
  uint64_t rsf_from_ = kNever;     // RSF reads 1 from this cycle on
  uint64_t copies_from_ = kNever;  // the APB copies follow the core from this cycle on
  uint32_t stale_cnt_ = 0;         // the copies before that
  uint32_t stale_div_ = 0;

  bool alarm_wanted_ = false;
  bool second_wanted_ = false;
  bool pulse_high_ = false;
  uint64_t pulse_end_ = 0;
  bool irq_high_ = false;
  bool alarm_high_ = false;

  bool attached_ = false;
  EventId event_ = 0;
  Due due_;
};

}  // namespace vboard
