// The 12-bit successive-approximation converter of the STM32F103 (RM0008 chapter 11), as
// fitted for ADC1: power-up, self-calibration, the regular group (single, scan, continuous
// and discontinuous conversion, software, ADON-rewrite or external start), the injected
// group (triggered, auto-injected and discontinuous, with data offsets), the analog
// watchdog, the interrupt flags and a DMA request per regular result.
//
// Time. The converter counts half-cycles of its clock (Clock::Adc, while the clock gate is
// open): every sampling time ends on a half-cycle (1.5, 7.5, ... 239.5 cycles) and a
// conversion takes the sampling time plus 12.5 cycles. A start is taken at the next
// half-cycle edge of the converter clock. The only event is the end of the conversion in
// progress; a clock change or a closing gate settles the half-cycles counted so far and
// moves that event (a closed gate or a stopped clock freezes the converter where it is).
// Calibration and its reset are computed when CR2 is read.
//
// Choices where RM0008 leaves room:
// - A start (ADON rewrite, SWSTART/JSWSTART, an external trigger) before tSTAB has passed
//   since power-up, during a calibration, or while a conversion runs is ignored; an
//   injected trigger during a regular conversion interrupts it (triggered injection) and
//   the interrupted rank is converted again from its start once the injected group is done.
// - SWSTART and JSWSTART read 1 from the write until a conversion of their group starts; a
//   refused software start starts nothing later.
// - In scan mode EOC is set at the end of the sequence (as in discontinuous mode, where
//   RM0008's example sets it after the last rank only), while DR and the DMA request follow
//   every conversion; JEOC likewise at the end of the injected sequence. Without SCAN one
//   rank (SQ1, or the first injected rank JSQ(4-JL)) is converted.
// - Calibration (CAL) needs the converter on: written with ADON = 0 it is ignored. It runs
//   for tCAL = 83 cycles from the write (before tSTAB too), leaves the calibration code 0 of
//   an ideal converter in DR and clears CAL; RSTCAL clears after 2 cycles. Starts during a
//   calibration are ignored; a conversion already running when CAL is written runs on.
//   Powering down abandons a calibration and any conversion.
// - The analog watchdog compares the 12-bit result, before alignment and offset: above HTR
//   or below LTR sets AWD.
// - CONT is not applied while DISCEN is set (RM0008 forbids the pair).
// - Channels 16 (temperature sensor, 25 C) and 17 (VREFINT) read their typical voltages
//   only while TSVREFE is set, 0 otherwise.
// - A live input (set_input) is a voltage on the board, not a register: it outlives resets.
//
// Not modelled: dual mode (DUALMOD is stored, the converter stays independent, DR's upper
// half stays 0); the trigger latency and the sensor start-up time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chip_peripheral.h"
#include "stm32f103_memory_map.h"

namespace vboard {

// Power-up time of the converter from ADON = 1 until a conversion may start (datasheet tSTAB).
constexpr Ticks kAdcStabilisationTime = 1 * kTicksPerMicrosecond;
// Self-calibration time (datasheet tCAL) and the time RSTCAL takes, in converter clock cycles.
constexpr uint32_t kAdcCalibrationCycles = 83;
constexpr uint32_t kAdcResetCalibrationCycles = 2;
// Number of analog channels: 0..15 on pins, 16 the temperature sensor, 17 VREFINT.
constexpr int kAdcChannelCount = 18;

class Adc : public ChipPeripheral {
 public:
  explicit Adc(std::string name = "ADC1", uint32_t base = ADC1_BASE);

  void reset(ResetKind kind) override;
  void clocks_changed() override;
  HaltedRole halted_role() const override { return HaltedRole::Periodic; }
  bool describe_state(std::vector<uint64_t> &out) override;
  void shift_time(Ticks delta) override;
  std::optional<Ticks> next_outside_change(Ticks now) const override;
  uint64_t outside_epoch(Ticks now) const override;

  // A rising edge on the regular (EXTSEL code 0..6) or injected (JEXTSEL code 0..6) trigger
  // line of that number; code 7 is the software start, which the converter takes from
  // SWSTART/JSWSTART itself.
  void regular_trigger(uint32_t extsel);
  void injected_trigger(uint32_t jextsel);

  // A live value on an analog channel (counts 0..4095, clamped) from now on; it takes
  // precedence over the board options' inputs and series.
  void set_input(int channel, uint16_t counts);
  // The counts a channel presents at time t: the live value once set, else the board
  // options' analog inputs and series; channels 16 and 17 default to their typical values.
  uint16_t input_at(int channel, Ticks t) const;
  // The inputs from outside (the board options' series, live values) change at these times:
  // the first change after t, and how many changes lie at or before t.
  std::optional<Ticks> next_input_change(Ticks t) const;
  uint64_t input_changes_until(Ticks t) const;

  // One call per regular result while CR2.DMA is set (after DR has it). The DMA controller
  // may read DR from inside this call.
  std::function<void()> dma_request;
  // Level of the converter's interrupt: EOC & EOCIE | JEOC & JEOCIE | AWD & AWDIE. Called
  // when the level changes.
  std::function<void(bool)> interrupt_line;

 protected:
  uint32_t read_word(uint32_t offset) override;
  void write_word(uint32_t offset, uint32_t value, uint32_t bits) override;
  void clock_gate_changed(bool on) override;

 private:
  enum class Group : uint8_t { Regular, Injected };
  // The conversion in progress, in half-cycles of the converter clock.
  struct Conversion {
    Group group = Group::Regular;
    uint32_t position = 0;  // place in its group's sequence, from 0
    uint32_t channel = 0;
    uint64_t sample_end = 0;  // half-cycle count at which sampling ends
    uint64_t end = 0;         // half-cycle count at which the result is ready
    std::optional<uint16_t> sample;
  };
  // Where a group's sequence stands: the next position and, in discontinuous mode, how many
  // ranks the current trigger still converts.
  struct Sequence {
    uint32_t next = 0;
    uint32_t burst_left = 0;
  };
  struct LiveInput {
    bool set = false;
    Ticks since = 0;
    uint16_t counts = 0;
  };

  uint32_t &reg(uint32_t offset) { return regs_[offset / 4]; }
  uint32_t reg(uint32_t offset) const { return regs_[offset / 4]; }
  bool bit(uint32_t offset, uint32_t mask) const { return (reg(offset) & mask) != 0; }

  void write_cr2(uint32_t old_cr2);
  void power_down();
  bool ready_to_start() const;
  bool busy() const { return conversion_.has_value(); }
  void start_regular_on(uint32_t code);
  void start_injected_on(uint32_t code);
  void begin_group(Group group);
  void start_conversion(Group group, uint32_t position);
  void finish_conversion();
  void store_regular(uint16_t counts);
  void store_injected(uint32_t position, uint16_t counts);
  void watch(Group group, uint32_t channel, uint16_t counts);
  void after_regular(uint32_t position);
  void after_injected(uint32_t position);
  void resume_or_idle();
  void update_interrupt();

  uint32_t sequence_length(Group group) const;
  uint32_t burst_length(Group group) const;
  uint32_t channel_at(Group group, uint32_t position) const;
  uint16_t converted_value(uint32_t channel, Ticks t) const;
  void latch_sample_if_taken();

  // The converter clock as half-cycles counted since reset.
  uint32_t running_hz() const;
  uint64_t half_cycles_at(Ticks t) const;
  uint64_t next_half_cycle() const;  // the count of the first edge at or after now
  Ticks time_of(uint64_t half_cycles) const;
  void rebase_clock();
  void schedule_end();
  void cancel_end();
  bool counted(const std::optional<uint64_t> &until) const;
  void settle_calibration();

  std::array<uint32_t, 20> regs_{};
  std::array<LiveInput, kAdcChannelCount> live_{};
  bool powered_ = false;
  Ticks powered_at_ = 0;
  std::optional<uint64_t> calibration_end_;
  std::optional<uint64_t> reset_calibration_end_;
  std::optional<Conversion> conversion_;
  std::optional<EventId> end_event_;
  Sequence regular_;
  Sequence injected_;
  bool regular_interrupted_ = false;  // a regular rank waits for the injected group to end
  bool injected_from_auto_ = false;   // the injected group runs after the regular one (JAUTO)
  bool line_ = false;
  // Half-cycle counter: base_count_ at base_time_, counting at hz_ since (0: frozen).
  Ticks base_time_ = 0;
  uint64_t base_count_ = 0;
  uint32_t hz_ = 0;
};

}  // namespace vboard
