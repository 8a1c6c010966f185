#include "timer.h"

#include <array>
#include <cstddef>

#include "stm32f103_register_names.h"
#include "stm32f103_tim_registers.h"

namespace vboard {
namespace {

constexpr uint32_t off(size_t offset) {
  return static_cast<uint32_t>(offset);
}
constexpr uint32_t kCr1 = off(offsetof(TIM_TypeDef, CR1));
constexpr uint32_t kCr2 = off(offsetof(TIM_TypeDef, CR2));
constexpr uint32_t kSmcr = off(offsetof(TIM_TypeDef, SMCR));
constexpr uint32_t kDier = off(offsetof(TIM_TypeDef, DIER));
constexpr uint32_t kSr = off(offsetof(TIM_TypeDef, SR));
constexpr uint32_t kEgr = off(offsetof(TIM_TypeDef, EGR));
constexpr uint32_t kCcmr1 = off(offsetof(TIM_TypeDef, CCMR1));
constexpr uint32_t kCcmr2 = off(offsetof(TIM_TypeDef, CCMR2));
constexpr uint32_t kCcer = off(offsetof(TIM_TypeDef, CCER));
constexpr uint32_t kCnt = off(offsetof(TIM_TypeDef, CNT));
constexpr uint32_t kPsc = off(offsetof(TIM_TypeDef, PSC));
constexpr uint32_t kArr = off(offsetof(TIM_TypeDef, ARR));
constexpr uint32_t kRcr = off(offsetof(TIM_TypeDef, RCR));
constexpr uint32_t kCcr1 = off(offsetof(TIM_TypeDef, CCR1));
constexpr uint32_t kCcr4 = off(offsetof(TIM_TypeDef, CCR4));
constexpr uint32_t kBdtr = off(offsetof(TIM_TypeDef, BDTR));
constexpr uint32_t kDcr = off(offsetof(TIM_TypeDef, DCR));
constexpr uint32_t kDmar = off(offsetof(TIM_TypeDef, DMAR));
constexpr uint32_t kRegisterCount = sizeof(TIM_TypeDef) / 4;

constexpr uint32_t k16Bits = 0xFFFFU;
// Counts a 16-bit counter needs to come back to the value it left.
constexpr uint64_t kCounterRange = 0x10000U;

// The bits of each register, by word index, as RM0008 marks them; reserved bits are in no
// mask. TIM1 has more bits in CR2, DIER, SR, EGR and CCER, and RCR and BDTR.
using RulesTable = std::array<RegisterRules, kRegisterCount>;

// Built at compile time, one entry per word of TIM_TypeDef. A register given no masks here keeps
// the empty rules, so writes leave it unchanged.
constexpr RulesTable make_rules(bool advanced) {
  RulesTable t{};
  const auto at = [&t](uint32_t offset) -> RegisterRules & { return t[offset / 4]; };
  at(kCr1).rw = TIM_CR1_CEN | TIM_CR1_UDIS | TIM_CR1_URS | TIM_CR1_OPM | TIM_CR1_DIR | TIM_CR1_CMS |
                TIM_CR1_ARPE | TIM_CR1_CKD;
  at(kCr2).rw = TIM_CR2_CCDS | TIM_CR2_MMS | TIM_CR2_TI1S;
  at(kSmcr).rw = TIM_SMCR_SMS | TIM_SMCR_TS | TIM_SMCR_MSM | TIM_SMCR_ETF | TIM_SMCR_ETPS |
                 TIM_SMCR_ECE | TIM_SMCR_ETP;
  at(kDier).rw = TIM_DIER_UIE | TIM_DIER_CC1IE | TIM_DIER_CC2IE | TIM_DIER_CC3IE | TIM_DIER_CC4IE |
                 TIM_DIER_TIE | TIM_DIER_UDE | TIM_DIER_CC1DE | TIM_DIER_CC2DE | TIM_DIER_CC3DE |
                 TIM_DIER_CC4DE | TIM_DIER_TDE;
  at(kSr).w0c = TIM_SR_UIF | TIM_SR_CC1IF | TIM_SR_CC2IF | TIM_SR_CC3IF | TIM_SR_CC4IF |
                TIM_SR_TIF | TIM_SR_CC1OF | TIM_SR_CC2OF | TIM_SR_CC3OF | TIM_SR_CC4OF;
  at(kEgr).write_only =
      TIM_EGR_UG | TIM_EGR_CC1G | TIM_EGR_CC2G | TIM_EGR_CC3G | TIM_EGR_CC4G | TIM_EGR_TG;
  at(kCcmr1).rw = k16Bits;
  at(kCcmr2).rw = k16Bits;
  at(kCcer).rw = TIM_CCER_CC1E | TIM_CCER_CC1P | TIM_CCER_CC2E | TIM_CCER_CC2P | TIM_CCER_CC3E |
                 TIM_CCER_CC3P | TIM_CCER_CC4E | TIM_CCER_CC4P;
  at(kCnt).rw = TIM_CNT_CNT;
  at(kPsc).rw = TIM_PSC_PSC;
  at(kArr).rw = TIM_ARR_ARR;
  at(kCcr1).rw = TIM_CCR1_CCR1;
  at(kCcr1 + 4).rw = TIM_CCR2_CCR2;
  at(kCcr1 + 8).rw = TIM_CCR3_CCR3;
  at(kCcr4).rw = TIM_CCR4_CCR4;
  at(kDcr).rw = TIM_DCR_DBA | TIM_DCR_DBL;
  at(kDmar).rw = TIM_DMAR_DMAB;
  if (advanced) {
    at(kCr2).rw |= TIM_CR2_CCPC | TIM_CR2_CCUS | TIM_CR2_OIS1 | TIM_CR2_OIS1N | TIM_CR2_OIS2 |
                   TIM_CR2_OIS2N | TIM_CR2_OIS3 | TIM_CR2_OIS3N | TIM_CR2_OIS4;
    at(kDier).rw |= TIM_DIER_COMIE | TIM_DIER_BIE | TIM_DIER_COMDE;
    at(kSr).w0c |= TIM_SR_COMIF | TIM_SR_BIF;
    at(kEgr).write_only |= TIM_EGR_COMG | TIM_EGR_BG;
    at(kCcer).rw |= TIM_CCER_CC1NE | TIM_CCER_CC1NP | TIM_CCER_CC2NE | TIM_CCER_CC2NP |
                    TIM_CCER_CC3NE | TIM_CCER_CC3NP;
    // Without this rule a general-purpose timer's rcr_ stays 0, so each of its wraps is an update
    // unless UDIS is set.
    at(kRcr).rw = TIM_RCR_REP;
    at(kBdtr).rw = TIM_BDTR_DTG | TIM_BDTR_LOCK | TIM_BDTR_OSSI | TIM_BDTR_OSSR | TIM_BDTR_BKE |
                   TIM_BDTR_BKP | TIM_BDTR_AOE | TIM_BDTR_MOE;
  }
  return t;
}

constexpr RulesTable kGeneralRules = make_rules(false);
constexpr RulesTable kAdvancedRules = make_rules(true);

// The flags of the general-purpose timers' one interrupt line (SR and DIER share bit places);
// TIM1's update line carries UIF alone.
constexpr uint32_t kGeneralIrqFlags =
    TIM_SR_UIF | TIM_SR_CC1IF | TIM_SR_CC2IF | TIM_SR_CC3IF | TIM_SR_CC4IF | TIM_SR_TIF;

// CCxS of channel i (0..3): 0 for an output, else an input that a software event captures.
uint32_t channel_select(uint32_t ccmr1, uint32_t ccmr2, int i) {
  // CCMR2 lays out channels 3 and 4 as CCMR1 does 1 and 2, so the CCMR1 positions serve both: i =
  // 3 reads the CC2S place of ccmr2.
  const uint32_t ccmr = i < 2 ? ccmr1 : ccmr2;
  return (ccmr >> (i % 2 == 0 ? TIM_CCMR1_CC1S_Pos : TIM_CCMR1_CC2S_Pos)) & 3U;
}

}  // namespace

Timer::Timer(const TimerInstance &instance)
    : ChipPeripheral(instance.name, instance.base, register_infos(kTimRegisterNames)),
      kernel_clock_(instance.kernel_clock),
      update_irq_(instance.update_irq),
      advanced_(instance.advanced) {}

// Drops the elapsed time without settling it, since the whole count is replaced. The active
// auto-reload value must be set along with the preload: left at 0 it would block the counter.
void Timer::reset(ResetKind /*kind*/) {
  if (event_) ctx().cancel(*event_);
  event_.reset();
  cr1_ = cr2_ = smcr_ = dier_ = sr_ = ccmr1_ = ccmr2_ = ccer_ = psc_ = rcr_ = bdtr_ = dcr_ = 0;
  ccr_.fill(0);
  arr_ = TIM_ARR_RESET_VALUE;
  count_ = Count{};
  count_.arr = TIM_ARR_RESET_VALUE;
  hz_ = ctx().clocks().hz(kernel_clock_);
  gate_open_ = clock_enabled();
  restart_counting();
  irq_high_ = false;
  // Driven directly, because refresh_irq() would pass nothing on with irq_high_ already false.
  ctx().set_irq_level(update_irq_, false);
}

// ---- the time base ----

bool Timer::centre_aligned() const {
  return (cr1_ & TIM_CR1_CMS) != 0;
}

// Tests the active auto-reload value, not the preload, so a zero ARR still waiting for an update
// does not block the counter yet.
bool Timer::counting() const {
  return (cr1_ & TIM_CR1_CEN) != 0 && gate_open_ && hz_ != 0 && count_.arr != 0;
}

uint32_t Timer::master_mode() const {
  return cr2_ & TIM_CR2_MMS;
}

// Decides both whether an event is scheduled and whether settle() may skip periods, so a change to
// anything it reads needs a reschedule().
bool Timer::observed() const {
  return ((dier_ & TIM_DIER_UIE) != 0 && (sr_ & TIM_SR_UIF) == 0) ||
         ((dier_ & TIM_DIER_UDE) != 0 && update_dma_request) ||
         (master_mode() == TIM_CR2_MMS_UPDATE && trgo);
}

// A count already past its turning point goes the long way round through the 16-bit range.
// Counting up with ARR = 99 from 200 takes 65536 - 200 + 99 + 1 = 65436 counts. Edge-aligned modes
// need one count more than the distance to the limit, for the step that reloads; centre-aligned
// modes turn on reaching it.
uint64_t Timer::counts_to_wrap(const Count &c) const {
  const uint64_t v = c.cnt;
  const uint64_t a = c.arr;
  if (centre_aligned()) {
    if (c.down) return v > 0 ? v : kCounterRange;
    return v < a ? a - v : kCounterRange - v + a;
  }
  if (c.down) return v + 1;
  return v <= a ? a - v + 1 : kCounterRange - v + a + 1;
}

// Edges already in the prescaler counter are taken off: 2 counts at PSC = 71 with 5 edges gone
// need 2 * 72 - 5 = 139. This relies on prescaled <= psc, which holds because prescaled is cleared
// whenever psc is reloaded.
uint64_t Timer::cycles_to_wrap(const Count &c) const {
  return counts_to_wrap(c) * (uint64_t{c.psc} + 1) - c.prescaled;
}

void Timer::run(Count &c, uint64_t cycles) {
  const uint64_t total = c.prescaled + cycles;
  const uint64_t counts = total / (uint64_t{c.psc} + 1);
  c.prescaled = static_cast<uint32_t>(total % (uint64_t{c.psc} + 1));
  // The unsigned arithmetic and the 16-bit mask give the rollover in both directions: 0xFFFF up to
  // 0, and 0 down to 0xFFFF.
  const uint64_t moved = c.down ? c.cnt - counts : c.cnt + counts;
  c.cnt = static_cast<uint32_t>(moved & k16Bits);
}

// Works on the Count it is given and signals nothing, so next_update_time() can try wraps on a
// copy. An update is a wrap that finds repeat already at 0: after a reload with RCR = 2, the third
// wrap is the update.
bool Timer::wrap(Count &c) const {
  const bool update = c.repeat == 0 && (cr1_ & TIM_CR1_UDIS) == 0;
  if (c.repeat > 0) --c.repeat;
  if (centre_aligned()) {  // the turn at ARR or 0, reached with the old auto-reload value
    c.cnt = c.down ? 0 : c.arr;
    c.down = !c.down;
  }
  if (update) {
    c.psc = psc_;
    c.arr = arr_;
    c.repeat = rcr_;
  }
  // Comes after the transfer, so that a down-counter reloads the new auto-reload value; the
  // centred turn above had to use the old one.
  if (!centre_aligned()) c.cnt = c.down ? c.arr : 0;
  c.prescaled = 0;
  return update;
}

// With PSC = 71, ARR = 999 and RCR = 0 an up-counter repeats after 1000 * 72 = 72000 edges, a
// centred one after 2 * 999 * 72 = 143856. The doubling brings the direction back as well as the
// repetition counter.
uint64_t Timer::steady_period() const {
  const Count &c = count_;
  const bool no_updates = (cr1_ & TIM_CR1_UDIS) != 0;
  // The turn was made at an old ARR that the transfer then replaced, so this descent differs in
  // length from the later ones.
  if (centre_aligned() && c.down && c.cnt != c.arr) return 0;
  if (no_updates) {
    // With UDIS set the repetition counter runs down to 0 and stays there; until then each wrap
    // still changes it.
    if (c.repeat != 0) return 0;
  } else if (c.psc != psc_ || c.arr != arr_ || c.repeat != rcr_ || (cr1_ & TIM_CR1_OPM) != 0) {
    return 0;
  }
  const uint64_t wraps = (no_updates ? 1 : uint64_t{rcr_} + 1) * (centre_aligned() ? 2 : 1);
  const uint64_t counts = centre_aligned() ? c.arr : uint64_t{c.arr} + 1;
  return wraps * counts * (uint64_t{c.psc} + 1);
}

uint64_t Timer::cycles_at(Ticks t) const {
  return ticks_to_cycles(t - anchor_, hz_);
}

// The first tick at which `cycle` kernel clock edges have passed since the anchor.
Ticks Timer::time_of_cycle(uint64_t cycle) const {
  // Rounding up matters: an event a tick early would find its wrap not yet due.
  return anchor_ + cycles_to_ticks_ceil(cycle, hz_);
}

// Expects a settled count. The UDIS test also keeps the loop finite, since wrap() reports no
// update while UDIS is set.
std::optional<Ticks> Timer::next_update_time() const {
  if (!counting() || (cr1_ & TIM_CR1_UDIS) != 0) return std::nullopt;
  Count c = count_;
  uint64_t cycle = cycles_;
  for (;;) {  // the repetition counter runs down within RCR + 1 wraps
    cycle += cycles_to_wrap(c);
    if (wrap(c)) return time_of_cycle(cycle);
  }
}

// At 72 MHz with PSC = 71 and ARR = 999, settling one second after a start from 0 makes one wrap
// at 72000 edges, skips (72000000 - 72000) / 72000 = 999 periods and ends with the count at 0.
void Timer::settle() {
  while (counting()) {
    const uint64_t target = cycles_at(ctx().now());
    const uint64_t to_wrap = cycles_to_wrap(count_);
    // A wrap due exactly now is not left pending: equality falls through and takes it.
    if (cycles_ + to_wrap > target) {
      run(count_, target - cycles_);
      cycles_ = target;
      return;
    }
    cycles_ += to_wrap;
    if (wrap(count_)) signal_update(true);
    // An observed update has to make its own interrupt, DMA request or TRGO pulse, so none may be
    // skipped.
    if (observed()) continue;
    if (const uint64_t period = steady_period(); period != 0) {
      const uint64_t skipped = (cycles_at(ctx().now()) - cycles_) / period;
      // The count itself needs no change, as whole periods bring it back to the same state.
      cycles_ += skipped * period;
      if (skipped > 0 && (cr1_ & TIM_CR1_UDIS) == 0) {
        sr_ |= TIM_SR_UIF;
        refresh_irq();
      }
    }
  }
}

// set_flag is false only for UG with URS set, which holds back UIF and the DMA request but not the
// one-pulse stop or TRGO. CEN is cleared before the callbacks run.
void Timer::signal_update(bool set_flag) {
  if ((cr1_ & TIM_CR1_OPM) != 0) cr1_ &= ~TIM_CR1_CEN;
  if (set_flag) {
    sr_ |= TIM_SR_UIF;
    refresh_irq();
    if ((dier_ & TIM_DIER_UDE) != 0 && update_dma_request) update_dma_request();
  }
  if (master_mode() == TIM_CR2_MMS_UPDATE && trgo) trgo();
}

// Call only with the count settled or meant to stand still, because edges since the old anchor
// that are not yet in count_ are lost.
void Timer::restart_counting() {
  anchor_ = ctx().now();
  cycles_ = 0;
}

// ---- events, interrupt line ----

void Timer::refresh_irq() {
  const uint32_t flags = advanced_ ? TIM_SR_UIF : kGeneralIrqFlags;
  const bool high = (sr_ & dier_ & flags) != 0;
  if (high == irq_high_) return;
  irq_high_ = high;
  ctx().set_irq_level(update_irq_, high);
}

// Run after anything that may move the next update or change who observes it. An event already set
// for the right tick is kept.
void Timer::reschedule() {
  const std::optional<Ticks> at = observed() ? next_update_time() : std::nullopt;
  if (event_ && at && *at == event_at_) return;
  if (event_) ctx().cancel(*event_);
  event_.reset();
  if (!at) return;
  event_at_ = *at;
  event_ = ctx().schedule_owned(this, *at, [this] { on_event(); });
}

void Timer::on_event() {
  // This event has fired, so its id is forgotten before reschedule() could compare or cancel it.
  event_.reset();
  settle();
  reschedule();
}

void Timer::clocks_changed() {
  const uint32_t hz = ctx().clocks().hz(kernel_clock_);
  // Leaving early keeps the phase when a clock tree change does not touch this timer's clock.
  if (hz == hz_) return;
  // Must run while hz_ still holds the old rate, or time already past would be counted at the new
  // one.
  settle();
  hz_ = hz;
  restart_counting();
  reschedule();
}

void Timer::clock_gate_changed(bool on) {
  // Settles under the old gate state: time up to a closing gate is counted, time before an opening
  // one is not.
  settle();
  gate_open_ = on;
  restart_counting();
  reschedule();
}

// ---- skipping repeated halted time ----

// A timer that nothing observes has no events and shows its count only when read: like a
// calendar counter it is a function of time alone, so the time it counts can be left out of
// a period and a skip leave its times as they are (it counts on through the skipped time as
// it would have). That holds only while nothing reads it: a bus master (DMA) that reads the
// count in the period copies a value that such a description leaves out, and a write
// changes the function. So a timer on its own that no access reached since its last
// description gives its register accesses instead of its count (any access before the next
// one keeps the period from repeating); one that was reached gives its whole count as an
// observed timer does, and then repeats only where its own period divides the chip's.
bool Timer::describe_state(std::vector<uint64_t> &out) {
  if (hz_ != 0 && kTicksPerSecond % hz_ != 0) return false;  // edges off the tick grid
  const bool on_its_own = !observed();
  const bool reached = accesses_ != accesses_described_;
  accesses_described_ = accesses_;
  const bool whole = !on_its_own || reached;
  const uint32_t flags = (on_its_own ? 1U : 0U) | (gate_open_ ? 2U : 0U) | (irq_high_ ? 4U : 0U) |
                         (count_.down ? 8U : 0U) | (whole ? 16U : 0U);
  out.insert(out.end(), {flags, cr2_, smcr_, dier_, ccmr1_, ccmr2_, ccer_, psc_, arr_, rcr_, bdtr_,
                         dcr_, hz_});
  out.insert(out.end(), ccr_.begin(), ccr_.end());
  if (!whole) {
    out.push_back(accesses_);
    return true;
  }
  settle();
  const Ticks t = ctx().now();
  out.insert(out.end(), {cr1_, sr_, count_.cnt, count_.prescaled, count_.repeat, count_.psc,
                         count_.arr, count_.down ? 1U : 0U});
  out.push_back(event_ ? event_at_ - t + 1 : 0);
  if (counting()) {  // where the count stands against the kernel clock
    out.push_back(cycles_at(t) - cycles_);
    out.push_back((t - anchor_) % (kTicksPerSecond / hz_));
  }
  return true;
}

// Moving the anchor with the skipped time keeps t - anchor_, and so cycles_, valid. The observed()
// test matches the choice made in describe_state().
void Timer::shift_time(Ticks delta) {
  if (!observed()) return;
  anchor_ += delta;
  event_at_ += delta;
}

// ---- software events ----

void Timer::generate_update() {
  const bool no_update = (cr1_ & TIM_CR1_UDIS) != 0;
  if (!no_update) {
    count_.psc = psc_;
    count_.arr = arr_;
    count_.repeat = rcr_;
  }
  // The counter and prescaler restart even with UDIS set; only the transfer and the update signal
  // are held back. A down-counter restarts from the value just transferred.
  count_.prescaled = 0;
  if (centre_aligned()) count_.down = false;
  count_.cnt = count_.down ? count_.arr : 0;
  if (master_mode() == TIM_CR2_MMS_RESET && trgo) trgo();
  if (!no_update) signal_update((cr1_ & TIM_CR1_URS) == 0);
}

void Timer::generate_events(uint32_t egr) {
  // UG goes first, so a capture requested in the same write stores the restarted count.
  if ((egr & TIM_EGR_UG) != 0) generate_update();
  for (int i = 0; i < 4; ++i) {
    if ((egr & (TIM_EGR_CC1G << i)) == 0) continue;
    if (channel_select(ccmr1_, ccmr2_, i) != 0) {  // an input: capture, overcapture flag
      // Must look at CCxIF before it is set below: only a capture that finds the flag still set
      // counts as an overcapture.
      if ((sr_ & (TIM_SR_CC1IF << i)) != 0) sr_ |= TIM_SR_CC1OF << i;
      ccr_[i] = count_.cnt;
    }
    sr_ |= TIM_SR_CC1IF << i;
  }
  if ((egr & TIM_EGR_TG) != 0) sr_ |= TIM_SR_TIF;
}

void Timer::write_cr1(uint32_t cr1) {
  const bool starts = (cr1_ & TIM_CR1_CEN) == 0 && (cr1 & TIM_CR1_CEN) != 0;
  // Judged by the mode before this write, so a write that enters a centre-aligned mode still sets
  // the starting direction from DIR.
  if (!centre_aligned()) count_.down = (cr1 & TIM_CR1_DIR) != 0;  // read-only when centred
  cr1_ = cr1 & ~TIM_CR1_DIR;
  if ((cr1_ & TIM_CR1_ARPE) == 0) count_.arr = arr_;
  if (starts && master_mode() == TIM_CR2_MMS_ENABLE && trgo) trgo();
}

// ---- register access ----

const RegisterRules &Timer::rules(uint32_t offset) const {
  // Does no range check; write_register() rejects offsets past the table before calling it.
  return (advanced_ ? kAdvancedRules : kGeneralRules)[offset / 4];
}

uint32_t Timer::read_word(uint32_t offset) {
  ++accesses_;
  if (offset == kDmar) {  // reaches the register the burst base selects
    const uint32_t target = (dcr_ & TIM_DCR_DBA) * 4;
    return target < kDmar ? read_register(target) : 0;
  }
  return read_register(offset);
}

void Timer::write_word(uint32_t offset, uint32_t value, uint32_t bits) {
  ++accesses_;
  if (offset == kDmar) {
    const uint32_t target = (dcr_ & TIM_DCR_DBA) * 4;
    if (target < kDmar) write_register(target, value, bits);
    return;
  }
  write_register(offset, value, bits);
}

// Only CR1, SR and CNT change with time and need settling; the other registers change only by a
// write or a reset.
uint32_t Timer::read_register(uint32_t offset) {
  switch (offset) {
    case kCr1:
      settle();  // one-pulse mode may have cleared CEN, a centred count turned
      return cr1_ | (count_.down ? TIM_CR1_DIR : 0U);
    case kCr2:
      return cr2_;
    case kSmcr:
      return smcr_;
    case kDier:
      return dier_;
    case kSr:
      settle();
      return sr_;
    case kCcmr1:
      return ccmr1_;
    case kCcmr2:
      return ccmr2_;
    case kCcer:
      return ccer_;
    case kCnt:
      settle();
      return count_.cnt;
    case kPsc:
      return psc_;
    case kArr:
      return arr_;
    case kRcr:
      return rcr_;
    case kBdtr:
      return bdtr_;
    case kDcr:
      return dcr_;
    default:
      if (offset >= kCcr1 && offset <= kCcr4) return ccr_[(offset - kCcr1) / 4];
      return 0;  // EGR reads 0; beyond the registers nothing answers
  }
}

void Timer::write_register(uint32_t offset, uint32_t value, uint32_t bits) {
  if (offset / 4 >= kRegisterCount) return;
  settle();
  const bool was_counting = counting();
  const RegisterRules &r = rules(offset);
  const auto update = [&](uint32_t &reg) { reg = apply_write(reg, value, r, bits); };
  switch (offset) {
    case kCr1:
      write_cr1(apply_write(cr1_ | (count_.down ? TIM_CR1_DIR : 0U), value, r, bits));
      break;
    case kCr2:
      update(cr2_);
      break;
    case kSmcr:
      update(smcr_);
      break;
    case kDier:
      update(dier_);
      break;
    case kSr:
      update(sr_);
      break;
    case kEgr:
      generate_events(apply_write(0, value, r, bits));
      break;
    case kCcmr1:
      update(ccmr1_);
      break;
    case kCcmr2:
      update(ccmr2_);
      break;
    case kCcer:
      update(ccer_);
      break;
    case kCnt:
      update(count_.cnt);
      break;
    case kPsc:
      update(psc_);
      break;
    case kArr:
      update(arr_);
      if ((cr1_ & TIM_CR1_ARPE) == 0) count_.arr = arr_;
      break;
    case kRcr:
      update(rcr_);
      break;
    case kBdtr:
      update(bdtr_);
      break;
    case kDcr:
      update(dcr_);
      break;
    default:
      if (offset >= kCcr1 && offset <= kCcr4) update(ccr_[(offset - kCcr1) / 4]);
      break;
  }
  if (!was_counting && counting()) restart_counting();
  refresh_irq();
  reschedule();
}

}  // namespace vboard
