#include "real_time_clock.h"

#include <algorithm>
#include <cstddef>

#include "register_rules.h"
#include "stm32f103_irq.h"
#include "stm32f103_memory_map.h"
#include "stm32f103_register_names.h"
#include "stm32f103_rtc_registers.h"

namespace vboard {
namespace {

constexpr uint32_t kCrh = offsetof(RTC_TypeDef, CRH);
constexpr uint32_t kCrl = offsetof(RTC_TypeDef, CRL);
constexpr uint32_t kPrlh = offsetof(RTC_TypeDef, PRLH);
constexpr uint32_t kPrll = offsetof(RTC_TypeDef, PRLL);
constexpr uint32_t kDivh = offsetof(RTC_TypeDef, DIVH);
constexpr uint32_t kDivl = offsetof(RTC_TypeDef, DIVL);
constexpr uint32_t kCnth = offsetof(RTC_TypeDef, CNTH);
constexpr uint32_t kCntl = offsetof(RTC_TypeDef, CNTL);
constexpr uint32_t kAlrh = offsetof(RTC_TypeDef, ALRH);
constexpr uint32_t kAlrl = offsetof(RTC_TypeDef, ALRL);

constexpr uint32_t kFlags = RTC_CRL_SECF | RTC_CRL_ALRF | RTC_CRL_OWF;
constexpr RegisterRules kCrhRules{RTC_CRH_SECIE | RTC_CRH_ALRIE | RTC_CRH_OWIE, 0, 0, 0, 0};
constexpr RegisterRules kCrlRules{RTC_CRL_CNF, 0, kFlags | RTC_CRL_RSF, 0, 0};

constexpr uint64_t kCounterRange = uint64_t{1} << 32;
constexpr uint32_t kAlarmReset = (RTC_ALRH_RESET_VALUE << 16) | RTC_ALRL_RESET_VALUE;

// The core as an earlier firmware left it running from the 40 kHz LSI (see the header).
constexpr uint32_t kForeignReload = 39999;
constexpr uint32_t kForeignDivider = 19999;
constexpr uint32_t kForeignCounter = 1514764800;

// TR_CLK wraps (counter increments) from `cnt` until the counter reaches `target`; a counter
// already there reaches it again only after a full turn.
uint64_t increments_to(uint32_t cnt, uint32_t target) {
  const uint32_t d = target - cnt;
  return d == 0 ? kCounterRange : d;
}

}  // namespace

// ---- ClockCycleCount ----

unsigned __int128 ClockCycleCount::progress(Ticks t) const {
  const Ticks span = t > base_time_ ? t - base_time_ : 0;
  return static_cast<unsigned __int128>(span) * hz_ + phase_;
}

void ClockCycleCount::restart(Ticks now, uint32_t hz) {
  base_time_ = now;
  base_cycles_ = 0;
  phase_ = 0;
  hz_ = hz;
}

void ClockCycleCount::change_rate(Ticks now, uint32_t hz) {
  const unsigned __int128 p = progress(now);
  base_cycles_ += static_cast<uint64_t>(p / kTicksPerSecond);
  phase_ = static_cast<uint64_t>(p % kTicksPerSecond);
  base_time_ = std::max(base_time_, now);
  hz_ = hz;
}

uint64_t ClockCycleCount::cycles_at(Ticks t) const {
  return base_cycles_ + static_cast<uint64_t>(progress(t) / kTicksPerSecond);
}

uint64_t ClockCycleCount::edge_at_or_after(Ticks t) const {
  return base_cycles_ +
         static_cast<uint64_t>((progress(t) + kTicksPerSecond - 1) / kTicksPerSecond);
}

std::optional<Ticks> ClockCycleCount::time_of(uint64_t cycle) const {
  if (cycle <= base_cycles_) return base_time_;
  if (hz_ == 0) return std::nullopt;
  const unsigned __int128 need =
      static_cast<unsigned __int128>(cycle - base_cycles_) * kTicksPerSecond - phase_;
  const unsigned __int128 at = base_time_ + (need + hz_ - 1) / hz_;
  if (at > UINT64_MAX) return std::nullopt;
  return static_cast<Ticks>(at);
}

// ---- RealTimeClock ----

const RealTimeClock::Core RealTimeClock::kResetCore{RTC_PRLL_RESET_VALUE, RTC_DIVL_RESET_VALUE, 0,
                                                    kAlarmReset, 0};

RealTimeClock::RealTimeClock()
    : ChipPeripheral("RTC", RTC_BASE, register_infos(kRtcRegisterNames)) {}

// The core after `cycles` more RTC clock cycles: DIV counts down, and every wrap from 0 back
// to PRL increments CNT and raises the flags of that increment.
RealTimeClock::Core RealTimeClock::advanced(Core core, uint64_t cycles) {
  if (cycles <= core.div) {
    core.div -= static_cast<uint32_t>(cycles);
    return core;
  }
  const uint64_t period = uint64_t{core.prl} + 1;
  const uint64_t after_first = cycles - core.div - 1;
  const uint64_t wraps = 1 + after_first / period;
  core.div = core.prl - static_cast<uint32_t>(after_first % period);
  core.flags |= RTC_CRL_SECF;
  if (wraps >= increments_to(core.cnt, core.alr)) core.flags |= RTC_CRL_ALRF;
  if (wraps >= kCounterRange - core.cnt) core.flags |= RTC_CRL_OWF;
  core.cnt += static_cast<uint32_t>(wraps);
  return core;
}

// The end of a write operation: the halves written take effect; a new PRL or CNT reloads DIV.
void RealTimeClock::load(Core &core, const Held &held) {
  core.prl = (core.prl & ~held.prl_bits) | (held.prl & held.prl_bits);
  core.cnt = (core.cnt & ~held.cnt_bits) | (held.cnt & held.cnt_bits);
  core.alr = (core.alr & ~held.alr_bits) | (held.alr & held.alr_bits);
  if ((held.prl_bits | held.cnt_bits) != 0) core.div = core.prl;
}

uint64_t RealTimeClock::cycles_now() const {
  return clock_.cycles_at(ctx().now());
}

RealTimeClock::Core RealTimeClock::core_at(uint64_t cycle) const {
  cycle = std::max(cycle, ref_);
  Core core = core_;
  uint64_t from = ref_;
  if (write_done_ != kNever && cycle >= write_done_) {
    core = advanced(core, write_done_ - from);
    load(core, writing_);
    from = write_done_;
  }
  return advanced(core, cycle - from);
}

uint32_t RealTimeClock::crl_at(uint64_t cycle) const {
  return core_at(cycle).flags | (cycle >= rsf_from_ ? RTC_CRL_RSF : 0U) |
         (cnf_ ? RTC_CRL_CNF : 0U) | (writing_at(cycle) ? 0U : RTC_CRL_RTOFF);
}

uint32_t RealTimeClock::apb_counter(uint64_t cycle) const {
  return cycle >= copies_from_ ? core_at(cycle).cnt : stale_cnt_;
}

uint32_t RealTimeClock::apb_divider(uint64_t cycle) const {
  return cycle >= copies_from_ ? core_at(cycle).div : stale_div_;
}

// Moves the reference to now; a write operation that has completed takes effect.
void RealTimeClock::settle() {
  const uint64_t cycle = cycles_now();
  core_ = core_at(cycle);
  if (write_done_ != kNever && cycle >= write_done_) write_done_ = kNever;
  ref_ = std::max(cycle, ref_);
}

void RealTimeClock::attach(PeripheralContext &context) {
  ChipPeripheral::attach(context);
  attached_ = true;
}

void RealTimeClock::reset(ResetKind kind) {
  if (event_ != 0) ctx().cancel(event_);
  event_ = 0;
  if (kind == ResetKind::PowerOn) {
    clock_.restart(ctx().now(), ctx().clocks().hz(Clock::Rtc));
    ref_ = 0;
    write_done_ = kNever;
    core_ = kResetCore;
    if (ctx().options().backup_domain == BackupDomainAtPowerOn::ForeignRtc) {
      core_ = Core{kForeignReload, kForeignDivider, kForeignCounter, kAlarmReset, 0};
    }
    if (pulse_high_ && outputs) outputs(false, false);
    pulse_high_ = false;
  } else {
    settle();
  }
  reset_apb_side();
  update_lines(true);
  reschedule();
}

// CRH, CRL and the interface's holding registers and copies back to reset; a write
// operation in progress is abandoned. Call settled.
void RealTimeClock::reset_apb_side() {
  write_done_ = kNever;
  held_ = {};
  writing_ = {};
  crh_ = 0;
  cnf_ = false;
  core_.flags = 0;
  const uint64_t next_edge = clock_enabled() ? ref_ + 1 : kNever;
  rsf_from_ = next_edge;
  copies_from_ = next_edge;
  stale_cnt_ = 0;
  stale_div_ = 0;
}

void RealTimeClock::backup_domain_reset() {
  if (!attached_) return;  // the first reset is a power-on reset anyway
  settle();
  const uint32_t flags = core_.flags;  // in CRL, on the APB side
  core_ = kResetCore;
  core_.flags = flags;
  write_done_ = kNever;
  writing_ = {};
  update_lines();
  reschedule();
}

void RealTimeClock::clocks_changed() {
  if (!attached_) return;
  clock_.change_rate(ctx().now(), ctx().clocks().hz(Clock::Rtc));
  settle();
  reschedule();
}

void RealTimeClock::clock_gate_changed(bool on) {
  if (!attached_) return;  // the first reset reads the gate
  settle();
  if (on) {
    if (rsf_from_ == kNever) rsf_from_ = ref_ + 1;
    if (copies_from_ == kNever) copies_from_ = ref_ + 1;
    return;
  }
  // No updates of the copies and RSF while the interface has no clock.
  if (rsf_from_ > ref_) rsf_from_ = kNever;
  if (copies_from_ <= ref_) {
    stale_cnt_ = core_.cnt;
    stale_div_ = core_.div;
  }
  copies_from_ = kNever;
}

void RealTimeClock::set_outputs_wanted(bool alarm, bool second) {
  alarm_wanted_ = alarm;
  second_wanted_ = second;
  if (!attached_) return;
  settle();
  reschedule();
}

uint32_t RealTimeClock::read_word(uint32_t offset) {
  const uint64_t cycle = cycles_now();
  switch (offset) {
    case kCrh:
      return crh_;
    case kCrl:
      return crl_at(cycle);
    case kDivh:
      return (apb_divider(cycle) >> 16) & RTC_DIVH_RTC_DIV_Msk;
    case kDivl:
      return apb_divider(cycle) & RTC_DIVL_RTC_DIV_Msk;
    case kCnth:
      return (apb_counter(cycle) >> 16) & RTC_CNTH_RTC_CNT_Msk;
    case kCntl:
      return apb_counter(cycle) & RTC_CNTL_RTC_CNT_Msk;
    default:
      return 0;  // PRL and ALR are write-only
  }
}

void RealTimeClock::write_word(uint32_t offset, uint32_t value, uint32_t bits) {
  if (writes_allowed && !writes_allowed()) return;
  settle();
  if (write_done_ != kNever) return;  // RTOFF 0: the last write operation is still going on
  switch (offset) {
    case kCrh:
      crh_ = apply_write(crh_, value, kCrhRules, bits);
      break;
    case kCrl:
      write_crl(value, bits);
      break;
    case kPrlh:
    case kPrll:
    case kCnth:
    case kCntl:
    case kAlrh:
    case kAlrl:
      if (cnf_) hold(offset, value, bits);
      return;  // nothing changes before the write operation
    default:
      return;  // DIV is read-only
  }
  update_lines();
  reschedule();
}

void RealTimeClock::write_crl(uint32_t value, uint32_t bits) {
  const uint32_t next = apply_write(crl_at(ref_), value, kCrlRules, bits);
  core_.flags = next & kFlags;
  if ((next & RTC_CRL_RSF) == 0) rsf_from_ = ref_ + 1;  // set again by the next update
  const bool cnf = (next & RTC_CRL_CNF) != 0;
  if (cnf_ && !cnf) {
    writing_ = held_;
    held_ = {};
    write_done_ = clock_.edge_at_or_after(ctx().now()) + 3;
  }
  cnf_ = cnf;
}

// A write in configuration mode to one half of PRL, CNT or ALR, kept until CNF clears.
void RealTimeClock::hold(uint32_t offset, uint32_t value, uint32_t bits) {
  struct Target {
    uint32_t *value;
    uint32_t *written;
    uint32_t field;
    uint32_t shift;
  };
  Target t{};
  switch (offset) {
    case kPrlh:
      t = {&held_.prl, &held_.prl_bits, RTC_PRLH_PRL_Msk, 16};
      break;
    case kPrll:
      t = {&held_.prl, &held_.prl_bits, RTC_PRLL_PRL_Msk, 0};
      break;
    case kCnth:
      t = {&held_.cnt, &held_.cnt_bits, RTC_CNTH_RTC_CNT_Msk, 16};
      break;
    case kCntl:
      t = {&held_.cnt, &held_.cnt_bits, RTC_CNTL_RTC_CNT_Msk, 0};
      break;
    case kAlrh:
      t = {&held_.alr, &held_.alr_bits, RTC_ALRH_RTC_ALR_Msk, 16};
      break;
    default:
      t = {&held_.alr, &held_.alr_bits, RTC_ALRL_RTC_ALR_Msk, 0};
      break;
  }
  const RegisterRules rules{t.field, 0, 0, 0, 0};
  const uint32_t half = apply_write((*t.value >> t.shift) & t.field, value, rules, bits);
  *t.value = (*t.value & ~(t.field << t.shift)) | (half << t.shift);
  *t.written |= (bits & t.field) << t.shift;
}

// The interrupt line and the alarm line from the flags and enables. Call settled.
void RealTimeClock::update_lines(bool force) {
  const uint32_t flags = core_.flags;
  const bool irq = ((flags & RTC_CRL_SECF) != 0 && (crh_ & RTC_CRH_SECIE) != 0) ||
                   ((flags & RTC_CRL_ALRF) != 0 && (crh_ & RTC_CRH_ALRIE) != 0) ||
                   ((flags & RTC_CRL_OWF) != 0 && (crh_ & RTC_CRH_OWIE) != 0);
  if (force || irq != irq_high_) {
    irq_high_ = irq;
    ctx().set_irq_level(RTC_IRQn, irq);
  }
  const bool alarm = (flags & RTC_CRL_ALRF) != 0;
  if (force || alarm != alarm_high_) {
    alarm_high_ = alarm;
    if (alarm_signal) alarm_signal(alarm);
  }
}

// One event at the earliest cycle at which something seen without reading changes. Call
// settled: the candidates follow from the core at ref_ (those after a write operation's end
// are recomputed at that end).
void RealTimeClock::reschedule() {
  if (event_ != 0) ctx().cancel(event_);
  event_ = 0;
  const uint32_t flags = core_.flags;
  const uint64_t first_wrap = ref_ + core_.div + 1;
  const uint64_t period = uint64_t{core_.prl} + 1;
  const auto wrap = [&](uint64_t n) { return first_wrap + (n - 1) * period; };

  const bool second =
      second_wanted_ || ((crh_ & RTC_CRH_SECIE) != 0 && (flags & RTC_CRL_SECF) == 0);
  const bool alarm = alarm_wanted_ ||
                     ((flags & RTC_CRL_ALRF) == 0 && (alarm_signal || (crh_ & RTC_CRH_ALRIE) != 0));
  const bool overflow = (crh_ & RTC_CRH_OWIE) != 0 && (flags & RTC_CRL_OWF) == 0;
  const uint64_t second_at = second ? first_wrap : kNever;
  const uint64_t alarm_at = alarm ? wrap(increments_to(core_.cnt, core_.alr)) : kNever;
  const uint64_t overflow_at = overflow ? wrap(kCounterRange - core_.cnt) : kNever;
  const uint64_t pulse_end_at = pulse_high_ ? pulse_end_ : kNever;

  const uint64_t next = std::min({second_at, alarm_at, overflow_at, pulse_end_at, write_done_});
  if (next == kNever) return;
  const std::optional<Ticks> at = clock_.time_of(next);
  if (!at) return;
  due_ = Due{next, second_at == next, alarm_at == next, pulse_end_at == next};
  event_ = ctx().schedule_at(*at, [this] { on_event(); });
}

void RealTimeClock::on_event() {
  event_ = 0;
  settle();
  const bool alarm_pulse = due_.alarm && alarm_wanted_;
  const bool second_pulse = due_.second && second_wanted_;
  if (alarm_pulse || second_pulse) {
    pulse_high_ = true;
    pulse_end_ = due_.cycle + 1;
    if (outputs) outputs(alarm_pulse, second_pulse);
  } else if (due_.pulse_end && pulse_high_) {
    pulse_high_ = false;
    if (outputs) outputs(false, false);
  }
  update_lines();
  reschedule();
}

uint32_t RealTimeClock::counter_now() const {
  return core_at(cycles_now()).cnt;
}

uint32_t RealTimeClock::prescaler_reload() const {
  return core_at(cycles_now()).prl;
}

uint32_t RealTimeClock::divider_now() const {
  return core_at(cycles_now()).div;
}

bool RealTimeClock::running() const {
  return ctx().clocks().hz(Clock::Rtc) != 0;
}

}  // namespace vboard
