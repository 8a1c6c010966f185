/*
 * Models an ADC whose conversions run on a count of half-cycles of the converter clock. A trigger
 * or a CR2 write reaches begin_group, start_conversion works out when sampling and conversion end
 * and schedules an event, and finish_conversion stores the result and chains the next rank or
 * group, or leaves the converter idle. Time enters as a base (base_time_, base_count_, hz_) that
 * is renewed when the clock changes. Calibration has no event of its own: settle_calibration
 * completes it late, so it must run before code that relies on CR2, DR or calibration_end_.
 */
#include "adc.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "register_rules.h"
#include "stm32f103_adc_registers.h"
#include "stm32f103_register_names.h"

namespace vboard {
namespace {

constexpr uint32_t kSr = offsetof(ADC_TypeDef, SR);
constexpr uint32_t kCr1 = offsetof(ADC_TypeDef, CR1);
constexpr uint32_t kCr2 = offsetof(ADC_TypeDef, CR2);
constexpr uint32_t kSmpr1 = offsetof(ADC_TypeDef, SMPR1);
constexpr uint32_t kSmpr2 = offsetof(ADC_TypeDef, SMPR2);
constexpr uint32_t kJofr1 = offsetof(ADC_TypeDef, JOFR1);
constexpr uint32_t kHtr = offsetof(ADC_TypeDef, HTR);
constexpr uint32_t kLtr = offsetof(ADC_TypeDef, LTR);
constexpr uint32_t kSqr1 = offsetof(ADC_TypeDef, SQR1);
constexpr uint32_t kSqr2 = offsetof(ADC_TypeDef, SQR2);
constexpr uint32_t kSqr3 = offsetof(ADC_TypeDef, SQR3);
constexpr uint32_t kJsqr = offsetof(ADC_TypeDef, JSQR);
constexpr uint32_t kJdr1 = offsetof(ADC_TypeDef, JDR1);
constexpr uint32_t kDr = offsetof(ADC_TypeDef, DR);
constexpr uint32_t kWindowWords = sizeof(ADC_TypeDef) / 4;

constexpr uint32_t kCr1Writable = ADC_CR1_AWDCH | ADC_CR1_EOCIE | ADC_CR1_AWDIE | ADC_CR1_JEOCIE |
                                  ADC_CR1_SCAN | ADC_CR1_AWDSGL | ADC_CR1_JAUTO | ADC_CR1_DISCEN |
                                  ADC_CR1_JDISCEN | ADC_CR1_DISCNUM | ADC_CR1_DUALMOD |
                                  ADC_CR1_JAWDEN | ADC_CR1_AWDEN;
constexpr uint32_t kCr2Writable = ADC_CR2_ADON | ADC_CR2_CONT | ADC_CR2_DMA | ADC_CR2_ALIGN |
                                  ADC_CR2_JEXTSEL | ADC_CR2_JEXTTRIG | ADC_CR2_EXTSEL |
                                  ADC_CR2_EXTTRIG | ADC_CR2_TSVREFE;
// Set by software, cleared by the converter.
constexpr uint32_t kCr2SetOnly = ADC_CR2_CAL | ADC_CR2_RSTCAL | ADC_CR2_JSWSTART | ADC_CR2_SWSTART;
constexpr uint32_t kSrFlags =
    ADC_SR_AWD | ADC_SR_EOC | ADC_SR_JEOC | ADC_SR_JSTRT | ADC_SR_STRT;  // rc_w0
// The sample-time fields of channels 0..9 and 10..17, and the rank fields of SQR2 and SQR3.
constexpr uint32_t kSmpr2Fields = ADC_SMPR2_SMP0 | ADC_SMPR2_SMP1 | ADC_SMPR2_SMP2 |
                                  ADC_SMPR2_SMP3 | ADC_SMPR2_SMP4 | ADC_SMPR2_SMP5 |
                                  ADC_SMPR2_SMP6 | ADC_SMPR2_SMP7 | ADC_SMPR2_SMP8 | ADC_SMPR2_SMP9;
constexpr uint32_t kSmpr1Fields = ADC_SMPR1_SMP10 | ADC_SMPR1_SMP11 | ADC_SMPR1_SMP12 |
                                  ADC_SMPR1_SMP13 | ADC_SMPR1_SMP14 | ADC_SMPR1_SMP15 |
                                  ADC_SMPR1_SMP16 | ADC_SMPR1_SMP17;
constexpr uint32_t kSqr2Fields =
    ADC_SQR2_SQ7 | ADC_SQR2_SQ8 | ADC_SQR2_SQ9 | ADC_SQR2_SQ10 | ADC_SQR2_SQ11 | ADC_SQR2_SQ12;
constexpr uint32_t kSqr3Fields =
    ADC_SQR3_SQ1 | ADC_SQR3_SQ2 | ADC_SQR3_SQ3 | ADC_SQR3_SQ4 | ADC_SQR3_SQ5 | ADC_SQR3_SQ6;
constexpr uint32_t kTwelveBits = 0xFFFU;

// Access kinds per register word, in layout order; JDRx and DR are read-only.
constexpr std::array<RegisterRules, kWindowWords> kRules = [] {
  std::array<RegisterRules, kWindowWords> r{};
  r[kSr / 4].w0c = kSrFlags;
  r[kCr1 / 4].rw = kCr1Writable;
  r[kCr2 / 4].rw = kCr2Writable;
  r[kCr2 / 4].set_only = kCr2SetOnly;
  r[kSmpr1 / 4].rw = kSmpr1Fields;
  r[kSmpr2 / 4].rw = kSmpr2Fields;
  for (uint32_t i = 0; i < 4; ++i) r[kJofr1 / 4 + i].rw = ADC_JOFR_JOFFSET;
  r[kHtr / 4].rw = ADC_HTR_HT;
  r[kLtr / 4].rw = ADC_LTR_LT;
  r[kSqr1 / 4].rw = ADC_SQR1_L | ADC_SQR1_SQ13 | ADC_SQR1_SQ14 | ADC_SQR1_SQ15 | ADC_SQR1_SQ16;
  r[kSqr2 / 4].rw = kSqr2Fields;
  r[kSqr3 / 4].rw = kSqr3Fields;
  r[kJsqr / 4].rw = ADC_JSQR_JL | ADC_JSQR_JSQ1 | ADC_JSQR_JSQ2 | ADC_JSQR_JSQ3 | ADC_JSQR_JSQ4;
  return r;
}();

// Sampling times of the SMPx codes and the conversion proper, in half-cycles.
constexpr std::array<uint32_t, 8> kSampleHalfCycles = {3, 15, 27, 57, 83, 111, 143, 479};
// Half-cycles keep the 12.5-cycle conversion a whole number; with sample code 0 a rank takes 3 +
// 25 = 28 half-cycles, which is 14 ADC cycles.
constexpr uint32_t kConversionHalfCycles = 25;

constexpr uint32_t kSoftwareStart = 7;  // EXTSEL / JEXTSEL code of SWSTART / JSWSTART
constexpr int kTemperatureChannel = 16;
constexpr int kVrefintChannel = 17;
constexpr uint32_t kReferenceMillivolts = 3300;  // VREF+ of the board
// Rounds to the nearest count by adding half the divisor: 1430 mV is 1774.93 counts and gives
// 1775, where plain division would give 1774.
constexpr uint16_t counts_of_millivolts(uint32_t mv) {
  return static_cast<uint16_t>((mv * 4096U + kReferenceMillivolts / 2) / kReferenceMillivolts);
}
constexpr uint16_t kTemperatureSensorCounts = counts_of_millivolts(1430);  // V25, typical
constexpr uint16_t kVrefintCounts = counts_of_millivolts(1200);            // VREFINT, typical
static_assert(kTemperatureSensorCounts == 1775 && kVrefintCounts == 1489);

constexpr uint32_t field(uint32_t value, uint32_t mask, uint32_t pos) {
  return (value & mask) >> pos;
}

}  // namespace

Adc::Adc(std::string name, uint32_t base)
    : ChipPeripheral(std::move(name), base, register_infos(kAdcRegisterNames)) {}

void Adc::reset(ResetKind /*kind*/) {
  // The pending event goes first, since it belongs to the conversion dropped below. Inputs given
  // through set_input are left in place, and a raised interrupt line falls through
  // update_interrupt because SR is zero by then.
  cancel_end();
  regs_.fill(0);
  reg(kHtr) = ADC_HTR_RESET_VALUE;
  powered_ = false;
  powered_at_ = 0;
  calibration_end_.reset();
  reset_calibration_end_.reset();
  conversion_.reset();
  regular_ = {};
  injected_ = {};
  regular_interrupted_ = false;
  injected_from_auto_ = false;
  base_time_ = ctx().now();
  base_count_ = 0;
  hz_ = running_hz();
  update_interrupt();
}

// ---- the converter clock ----

// The gate alone stops the clock: a block held in reset is at its reset state, so nothing
// runs that could count, and the count goes on when the reset is released.
uint32_t Adc::running_hz() const {
  return clock_enabled() ? ctx().clocks().hz(Clock::Adc) : 0;
}

uint64_t Adc::half_cycles_at(Ticks t) const {
  if (hz_ == 0 || t <= base_time_) return base_count_;
  return base_count_ + ticks_to_cycles(t - base_time_, 2ULL * hz_);
}

// Inverse of half_cycles_at, rounded up to a tick so that the edge has been reached at the
// returned time. Counts at or before the base give base_time_, so a time earlier than the last
// rebase can't be recovered.
Ticks Adc::time_of(uint64_t half_cycles) const {
  if (hz_ == 0 || half_cycles <= base_count_) return base_time_;
  return base_time_ + cycles_to_ticks_ceil(half_cycles - base_count_, 2ULL * hz_);
}

// Work begins on a clock edge: if the current half-cycle 107 began before now, the result is 108,
// and exactly on its edge it is 107.
uint64_t Adc::next_half_cycle() const {
  const uint64_t c = half_cycles_at(ctx().now());
  return hz_ != 0 && time_of(c) < ctx().now() ? c + 1 : c;
}

bool Adc::counted(const std::optional<uint64_t> &until) const {
  return until.has_value() && half_cycles_at(ctx().now()) >= *until;
}

void Adc::rebase_clock() {
  const uint32_t hz = running_hz();
  if (hz == hz_) return;
  // Needs the old base and rate, because after the rebase time_of can no longer tell when the
  // sampling ended.
  latch_sample_if_taken();
  const uint64_t c = half_cycles_at(ctx().now());
  // The base is the last edge, not now, so the part of a half-cycle already elapsed is kept. A
  // conversion ending at count 1000 with the count at 900 then has 100 half-cycles left at the new
  // rate; at a rate of 0 nothing is scheduled until the clock returns.
  base_time_ = hz_ != 0 ? time_of(c) : ctx().now();
  base_count_ = c;
  hz_ = hz;
  cancel_end();
  schedule_end();
}

void Adc::clocks_changed() {
  rebase_clock();
}

void Adc::clock_gate_changed(bool /*on*/) {
  rebase_clock();
}

void Adc::schedule_end() {
  if (!conversion_ || hz_ == 0) return;
  end_event_ = ctx().schedule_owned(this, time_of(conversion_->end), [this] {
    // Cleared before the call, because finish_conversion may store the event of the next
    // conversion here and a later reset would lose it.
    end_event_.reset();
    finish_conversion();
  });
}

void Adc::cancel_end() {
  if (end_event_) ctx().cancel(*end_event_);
  end_event_.reset();
}

// ---- skipping repeated halted time ----

bool Adc::describe_state(std::vector<uint64_t> &out) {
  // Times are written relative to now, so two moments that differ only in absolute time give equal
  // vectors. False means the state can't be described that way.
  const Ticks t = ctx().now();
  const Ticks half_cycle = hz_ != 0 ? kTicksPerSecond / (2ULL * hz_) : 0;
  if (hz_ != 0 && kTicksPerSecond % (2ULL * hz_) != 0) return false;  // edges off the tick grid
  // The rest of the stabilisation wait isn't part of the vector, so no description is given while
  // it lasts.
  if (powered_ && t < powered_at_ + kAdcStabilisationTime) return false;
  settle_calibration();
  const uint64_t count = half_cycles_at(t);
  const auto since = [count](uint64_t at) { return at - count; };  // modulo 2^64
  out.insert(out.end(), regs_.begin(), regs_.end());
  for (const LiveInput &live : live_) {
    // The added 1 keeps an input set to 0 counts apart from one that isn't in effect.
    out.push_back(live.set && live.since <= t ? uint64_t{live.counts} + 1 : 0);
  }
  out.insert(out.end(), {powered_ ? 1U : 0U, hz_, line_ ? 1U : 0U, regular_interrupted_ ? 1U : 0U,
                         injected_from_auto_ ? 1U : 0U, regular_.next, regular_.burst_left,
                         injected_.next, injected_.burst_left, end_event_ ? 1U : 0U});
  // Calibration was settled above, so an end still present lies at least one half-cycle ahead and
  // can't be mistaken for the 0 that means none.
  out.push_back(calibration_end_ ? since(*calibration_end_) : 0);
  out.push_back(reset_calibration_end_ ? since(*reset_calibration_end_) : 0);
  out.push_back(conversion_ ? 1 : 0);
  if (conversion_) {
    const Conversion &c = *conversion_;
    out.insert(out.end(),
               {static_cast<uint64_t>(c.group), c.position, c.channel, since(c.sample_end),
                since(c.end), c.sample ? uint64_t{*c.sample} + 1 : 0});
  }
  if (hz_ != 0) out.push_back((t - base_time_) % half_cycle);  // phase of the clock
  return true;
}

// The ends of conversions and calibrations are counts, so moving the base carries them along: the
// count at now + delta equals the earlier count at now. Inputs keep their absolute times.
void Adc::shift_time(Ticks delta) {
  base_time_ += delta;
  powered_at_ += delta;
}

std::optional<Ticks> Adc::next_outside_change(Ticks now) const {
  return next_input_change(now);
}

uint64_t Adc::outside_epoch(Ticks now) const {
  return input_changes_until(now);
}

// ---- registers ----

uint32_t Adc::read_word(uint32_t offset) {
  if (offset / 4 >= kWindowWords) return 0;
  // Lets a loop polling CAL or RSTCAL see the bit fall once enough half-cycles have passed.
  settle_calibration();
  const uint32_t value = reg(offset);
  if (offset == kDr) {
    reg(kSr) &= ~ADC_SR_EOC;  // reading the data clears the end of conversion
    update_interrupt();
  }
  return value;
}

void Adc::write_word(uint32_t offset, uint32_t value, uint32_t bits) {
  if (offset / 4 >= kWindowWords) return;
  // An elapsed calibration is closed first, so a CAL bit in this write counts as a new request
  // instead of joining the old one.
  settle_calibration();
  const uint32_t old = reg(offset);
  reg(offset) = apply_write(old, value, kRules[offset / 4], bits);
  if (offset == kCr2) {
    write_cr2(old);
    // ADON written as 1 while it is 1 starts the regular group, unless the same write
    // changes another bit of CR2 (RM0008: so that a configuration write starts nothing).
    if ((old & value & ADC_CR2_ADON) != 0 && reg(kCr2) == old && ready_to_start()) {
      begin_group(Group::Regular);
    }
    // A software start passes the same checks as an external trigger: it needs EXTTRIG set and
    // EXTSEL equal to 7.
    if ((value & ADC_CR2_SWSTART) != 0) start_regular_on(kSoftwareStart);
    if ((value & ADC_CR2_JSWSTART) != 0) start_injected_on(kSoftwareStart);
  }
  update_interrupt();
}

void Adc::write_cr2(uint32_t old_cr2) {
  const uint32_t cr2 = reg(kCr2);
  if ((old_cr2 & ADC_CR2_ADON) == 0 && (cr2 & ADC_CR2_ADON) != 0) {
    powered_ = true;
    powered_at_ = ctx().now();
  } else if ((old_cr2 & ADC_CR2_ADON) != 0 && (cr2 & ADC_CR2_ADON) == 0) {
    power_down();
  }
  // Calibration and its reset run only on a powered converter; a request on one that is off
  // is dropped. A request while one runs changes nothing.
  const auto request = [&](uint32_t mask, uint32_t cycles, std::optional<uint64_t> &end) {
    // cr2 was read before power_down, so a write that clears ADON and sets CAL still reaches the
    // branch below and has the bit removed.
    if ((cr2 & mask) == 0 || end) return;
    if (!powered_) {
      reg(kCr2) &= ~mask;
      return;
    }
    end = next_half_cycle() + 2ULL * cycles;
  };
  request(ADC_CR2_CAL, kAdcCalibrationCycles, calibration_end_);
  request(ADC_CR2_RSTCAL, kAdcResetCalibrationCycles, reset_calibration_end_);
}

void Adc::settle_calibration() {
  if (counted(calibration_end_)) {
    calibration_end_.reset();
    reg(kCr2) &= ~ADC_CR2_CAL;
    reg(kDr) = 0;  // the calibration code of an ideal converter
  }
  if (counted(reset_calibration_end_)) {
    reset_calibration_end_.reset();
    reg(kCr2) &= ~ADC_CR2_RSTCAL;
  }
}

// DR and the SR flags are left as they are; both sequences go back to their first rank, so nothing
// resumes after the next power-up.
void Adc::power_down() {
  powered_ = false;
  cancel_end();
  conversion_.reset();
  regular_ = {};
  injected_ = {};
  regular_interrupted_ = false;
  injected_from_auto_ = false;
  calibration_end_.reset();
  reset_calibration_end_.reset();
  reg(kCr2) &= ~kCr2SetOnly;
}

// ---- starting ----

bool Adc::ready_to_start() const {
  // calibration_end_ is only tested for presence, so callers settle calibration first. A running
  // RSTCAL doesn't block a start.
  return powered_ && ctx().now() >= powered_at_ + kAdcStabilisationTime && hz_ != 0 &&
         !calibration_end_ && !busy();
}

void Adc::regular_trigger(uint32_t extsel) {
  // Code 7 is left to the CR2 bits, so an outside trigger can't act as a software start.
  if (extsel != kSoftwareStart) start_regular_on(extsel);
}

void Adc::injected_trigger(uint32_t jextsel) {
  if (jextsel != kSoftwareStart) start_injected_on(jextsel);
}

void Adc::start_regular_on(uint32_t code) {
  settle_calibration();
  const uint32_t cr2 = reg(kCr2);
  if ((cr2 & ADC_CR2_EXTTRIG) == 0 || field(cr2, ADC_CR2_EXTSEL, ADC_CR2_EXTSEL_Pos) != code) {
    return;
  }
  if (!ready_to_start()) return;
  begin_group(Group::Regular);
  update_interrupt();
}

void Adc::start_injected_on(uint32_t code) {
  settle_calibration();
  const uint32_t cr2 = reg(kCr2);
  if ((cr2 & ADC_CR2_JEXTTRIG) == 0 || field(cr2, ADC_CR2_JEXTSEL, ADC_CR2_JEXTSEL_Pos) != code ||
      bit(kCr1, ADC_CR1_JAUTO)) {
    return;
  }
  if (busy() && conversion_->group == Group::Regular && !regular_interrupted_) {
    // Triggered injection: the regular rank in progress is dropped and converted again
    // once the injected group is done.
    cancel_end();
    // start_conversion had already moved past this rank, so both steps are undone. With four ranks
    // cut at position 2, next goes from 3 to 2 and burst_left from 1 to 2, and the restart brings
    // back 3 and 1.
    regular_.next = conversion_->position;
    regular_.burst_left += 1;
    regular_interrupted_ = true;
    conversion_.reset();
    begin_group(Group::Injected);
    return;
  }
  if (!ready_to_start()) return;
  begin_group(Group::Injected);
}

void Adc::begin_group(Group group) {
  Sequence &s = group == Group::Regular ? regular_ : injected_;
  const uint32_t length = sequence_length(group);
  if (s.next >= length) s.next = 0;
  // With 8 ranks and bursts of 3, successive triggers convert 3, 3 and then min(3, 8 - 6) = 2.
  s.burst_left = std::min(burst_length(group), length - s.next);
  if (group == Group::Regular) {
    reg(kSr) |= ADC_SR_STRT;
    reg(kCr2) &= ~ADC_CR2_SWSTART;
  } else {
    reg(kSr) |= ADC_SR_JSTRT;
    reg(kCr2) &= ~ADC_CR2_JSWSTART;
  }
  start_conversion(group, s.next);
}

void Adc::start_conversion(Group group, uint32_t position) {
  Sequence &s = group == Group::Regular ? regular_ : injected_;
  s.next = position + 1;
  s.burst_left -= 1;
  const uint32_t channel = channel_at(group, position);
  // A rank field can name a channel that doesn't exist; it takes the shortest sampling time, and
  // input_at gives 0 for it.
  uint32_t code = 0;
  if (channel < static_cast<uint32_t>(kAdcChannelCount)) {
    code = field(reg(channel < 10 ? kSmpr2 : kSmpr1), ADC_SMPR_FIELD_MSK << adc_smpr_pos(channel),
                 adc_smpr_pos(channel));
  }
  const uint64_t start = next_half_cycle();
  Conversion c;
  c.group = group;
  c.position = position;
  c.channel = channel;
  c.sample_end = start + kSampleHalfCycles[code];
  c.end = c.sample_end + kConversionHalfCycles;
  conversion_ = c;
  schedule_end();
}

// ---- sequences ----

uint32_t Adc::sequence_length(Group group) const {
  // Without SCAN only one rank is converted; otherwise the length fields hold one less than the
  // length, so L = 3 means 4 ranks.
  if (!bit(kCr1, ADC_CR1_SCAN)) return 1;
  return group == Group::Regular ? field(reg(kSqr1), ADC_SQR1_L, ADC_SQR1_L_Pos) + 1
                                 : field(reg(kJsqr), ADC_JSQR_JL, ADC_JSQR_JL_Pos) + 1;
}

uint32_t Adc::burst_length(Group group) const {
  if (group == Group::Regular) {
    return bit(kCr1, ADC_CR1_DISCEN) ? field(reg(kCr1), ADC_CR1_DISCNUM, ADC_CR1_DISCNUM_Pos) + 1
                                     : sequence_length(group);
  }
  return bit(kCr1, ADC_CR1_JDISCEN) ? 1 : sequence_length(group);
}

uint32_t Adc::channel_at(Group group, uint32_t position) const {
  if (group == Group::Regular) {
    const uint32_t rank = position + 1;
    const uint32_t sqr = rank <= 6 ? reg(kSqr3) : rank <= 12 ? reg(kSqr2) : reg(kSqr1);
    return (sqr >> adc_sqr_pos(rank)) & ADC_SQR_FIELD_MSK;
  }
  // With JL + 1 injected ranks the sequence runs JSQ(4 - JL) .. JSQ4 (RM0008).
  const uint32_t jsq = 4 - field(reg(kJsqr), ADC_JSQR_JL, ADC_JSQR_JL_Pos) + position;
  // JL = 1 gives JSQ3 at position 0 (shift 10) and JSQ4 at position 1 (shift 15).
  return (reg(kJsqr) >> (5 * (jsq - 1))) & ADC_SQR_FIELD_MSK;
}

// ---- results ----

uint16_t Adc::input_at(int channel, Ticks t) const {
  if (channel < 0 || channel >= kAdcChannelCount) return 0;
  const LiveInput &live = live_[channel];
  // A live input wins once its time has come; before that the series beats the fixed option, which
  // beats the built-in value.
  if (live.set && t >= live.since) return live.counts;
  uint16_t counts = channel == kTemperatureChannel ? kTemperatureSensorCounts
                    : channel == kVrefintChannel   ? kVrefintCounts
                                                   : 0;
  const BoardOptions &o = ctx().options();
  if (const auto it = o.analog_inputs.find(channel); it != o.analog_inputs.end()) {
    counts = it->second;
  }
  if (const auto from_series = o.analog_series.counts_at(channel, t)) counts = *from_series;
  // Values from the options are capped here and those of set_input on entry, so a result never
  // exceeds 12 bits.
  return std::min<uint16_t>(counts, kTwelveBits);
}

std::optional<Ticks> Adc::next_input_change(Ticks t) const {
  std::optional<Ticks> next = ctx().options().analog_series.next_row_after(t);
  for (const LiveInput &live : live_) {
    if (live.set && live.since > t && (!next || live.since < *next)) next = live.since;
  }
  return next;
}

uint64_t Adc::input_changes_until(Ticks t) const {
  uint64_t changes = ctx().options().analog_series.rows_until(t);
  for (const LiveInput &live : live_) {
    if (live.set && live.since <= t) ++changes;
  }
  return changes;
}

void Adc::set_input(int channel, uint16_t counts) {
  if (channel < 0 || channel >= kAdcChannelCount) return;
  latch_sample_if_taken();  // a conversion that has sampled keeps what it sampled
  live_[channel] = {true, ctx().now(), std::min<uint16_t>(counts, kTwelveBits)};
}

uint16_t Adc::converted_value(uint32_t channel, Ticks t) const {
  if (channel >= static_cast<uint32_t>(kTemperatureChannel) && !bit(kCr2, ADC_CR2_TSVREFE)) {
    return 0;
  }
  return input_at(static_cast<int>(channel), t);
}

void Adc::latch_sample_if_taken() {
  if (conversion_ && !conversion_->sample && counted(conversion_->sample_end)) {
    // The value is taken at the sampling end, not now; set_input and rebase_clock call this before
    // they alter what it depends on.
    conversion_->sample = converted_value(conversion_->channel, time_of(conversion_->sample_end));
  }
}

void Adc::finish_conversion() {
  // A calibration that ended during this conversion zeroes DR here, before the new result goes in,
  // instead of wiping it on a later access.
  settle_calibration();
  if (!conversion_) return;
  Conversion c = *conversion_;
  // Released before the result is handled, because after_regular and after_injected may put the
  // next conversion here.
  conversion_.reset();
  const uint16_t counts = c.sample ? *c.sample : converted_value(c.channel, time_of(c.sample_end));
  watch(c.group, c.channel, counts);
  if (c.group == Group::Regular) {
    store_regular(counts);
    after_regular(c.position);
  } else {
    store_injected(c.position, counts);
    after_injected(c.position);
  }
}

void Adc::store_regular(uint16_t counts) {
  reg(kDr) = bit(kCr2, ADC_CR2_ALIGN) ? uint32_t{counts} << 4 : counts;
}

void Adc::store_injected(uint32_t position, uint16_t counts) {
  // The offset of JOFRx is subtracted, so the result is signed: sign-extended to 16 bits
  // right-aligned, or with the sign in bit 15 and the data in bits 14..3 left-aligned.
  const int32_t data =
      static_cast<int32_t>(counts) - static_cast<int32_t>(reg(kJofr1 + 4 * position));
  // For 100 counts and an offset of 300, data is -200: 0xFF38 right-aligned, and -1600 = 0xF9C0
  // left-aligned.
  const int32_t aligned = bit(kCr2, ADC_CR2_ALIGN) ? data * 8 : data;
  reg(kJdr1 + 4 * position) = static_cast<uint32_t>(aligned) & ADC_JDR_JDATA;
}

void Adc::watch(Group group, uint32_t channel, uint16_t counts) {
  const uint32_t cr1 = reg(kCr1);
  const bool guarded = (cr1 & (group == Group::Regular ? ADC_CR1_AWDEN : ADC_CR1_JAWDEN)) != 0;
  if (!guarded) return;
  if ((cr1 & ADC_CR1_AWDSGL) != 0 && field(cr1, ADC_CR1_AWDCH, ADC_CR1_AWDCH_Pos) != channel) {
    return;
  }
  if (counts > reg(kHtr) || counts < reg(kLtr)) reg(kSr) |= ADC_SR_AWD;
}

void Adc::after_regular(uint32_t position) {
  if (position + 1 >= sequence_length(Group::Regular)) {
    reg(kSr) |= ADC_SR_EOC;
    // Back to the first rank before a group begins again. Automatic injection goes ahead of CONT,
    // whose restart then waits for after_injected.
    regular_ = {};
    if (bit(kCr1, ADC_CR1_JAUTO)) {
      injected_from_auto_ = true;
      begin_group(Group::Injected);
    } else if (bit(kCr2, ADC_CR2_CONT) && !bit(kCr1, ADC_CR1_DISCEN)) {
      begin_group(Group::Regular);
    }
  } else if (regular_.burst_left > 0) {
    start_conversion(Group::Regular, position + 1);
  }
  // Comes before the DMA request, whose read of DR may clear EOC and lower the line again.
  update_interrupt();
  // Last, with every state change made: the controller may read DR from inside the call.
  if (bit(kCr2, ADC_CR2_DMA) && dma_request) dma_request();
}

void Adc::after_injected(uint32_t position) {
  if (position + 1 >= sequence_length(Group::Injected)) {
    reg(kSr) |= ADC_SR_JEOC;
    injected_ = {};
    const bool from_auto = injected_from_auto_;
    injected_from_auto_ = false;
    // A regular rank cut off by a trigger comes back first; otherwise only an automatically
    // injected group restarts a continuous regular one.
    if (regular_interrupted_) {
      resume_or_idle();
    } else if (from_auto && bit(kCr2, ADC_CR2_CONT) && !bit(kCr1, ADC_CR1_DISCEN)) {
      begin_group(Group::Regular);
    }
  } else if (injected_.burst_left > 0) {
    start_conversion(Group::Injected, position + 1);
  } else {
    // A discontinuous burst ended with injected ranks left, so an interrupted regular group runs
    // on until the next injected trigger.
    resume_or_idle();
  }
  update_interrupt();
}

void Adc::resume_or_idle() {
  if (!regular_interrupted_) return;
  regular_interrupted_ = false;
  // Calling start_conversion instead of begin_group keeps the burst count restored at the
  // interruption, so the burst ends after its remaining ranks.
  start_conversion(Group::Regular, regular_.next);
}

void Adc::update_interrupt() {
  const uint32_t sr = reg(kSr);
  const uint32_t cr1 = reg(kCr1);
  const bool level = ((sr & ADC_SR_EOC) != 0 && (cr1 & ADC_CR1_EOCIE) != 0) ||
                     ((sr & ADC_SR_JEOC) != 0 && (cr1 & ADC_CR1_JEOCIE) != 0) ||
                     ((sr & ADC_SR_AWD) != 0 && (cr1 & ADC_CR1_AWDIE) != 0);
  // Only changes of level are passed on, and line_ is updated before the callback so that a nested
  // call compares with the new level.
  if (level == line_) return;
  line_ = level;
  if (interrupt_line) interrupt_line(level);
}

}  // namespace vboard
