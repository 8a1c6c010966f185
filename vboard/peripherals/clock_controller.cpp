/*
 * Keeps the clock registers and derives ready flags, the active SYSCLK source, frequencies and the
 * interrupt line from them and from virtual time. Each register access first settles the model to
 * the present; a write then changes the stored bits, settles again and only afterwards fires the
 * outputs. Between accesses, one scheduled event settles the model at the next ready edge that
 * something waits for. The ready set, SWS and the frequency table are results of the last settle,
 * so code that changes an oscillator or divider must settle before they are used. The context must
 * be attached before a reset or an access.
 */
#include "clock_controller.h"

#include <algorithm>
#include <cstddef>

#include "register_rules.h"
#include "stm32f103_register_names.h"
#include "stm32f103_registers.h"

namespace vboard {
namespace {

constexpr uint32_t kCr = offsetof(RCC_TypeDef, CR);
constexpr uint32_t kCfgr = offsetof(RCC_TypeDef, CFGR);
constexpr uint32_t kCir = offsetof(RCC_TypeDef, CIR);
constexpr uint32_t kApb2rstr = offsetof(RCC_TypeDef, APB2RSTR);
constexpr uint32_t kApb1rstr = offsetof(RCC_TypeDef, APB1RSTR);
constexpr uint32_t kAhbenr = offsetof(RCC_TypeDef, AHBENR);
constexpr uint32_t kApb2enr = offsetof(RCC_TypeDef, APB2ENR);
constexpr uint32_t kApb1enr = offsetof(RCC_TypeDef, APB1ENR);
constexpr uint32_t kBdcr = offsetof(RCC_TypeDef, BDCR);
constexpr uint32_t kCsr = offsetof(RCC_TypeDef, CSR);

// The fields that set the PLL's input and factor; write_cfgr freezes them together while PLLON is
// set.
constexpr uint32_t kPllFields = RCC_CFGR_PLLSRC | RCC_CFGR_PLLXTPRE | RCC_CFGR_PLLMULL;

// The ready flags and HSICAL are left out of the writable bits because read_word adds them to the
// stored value.
constexpr RegisterRules kCrRules{
    RCC_CR_HSION | RCC_CR_HSITRIM | RCC_CR_HSEON | RCC_CR_HSEBYP | RCC_CR_CSSON | RCC_CR_PLLON, 0,
    0, 0, 0};
constexpr RegisterRules kCfgrRules{RCC_CFGR_SW | RCC_CFGR_HPRE | RCC_CFGR_PPRE1 | RCC_CFGR_PPRE2 |
                                       RCC_CFGR_ADCPRE | kPllFields | RCC_CFGR_USBPRE |
                                       RCC_CFGR_MCO,
                                   0, 0, 0, 0};
// CIR: the ready flags and CSSF are read-only; the C bits clear them. Each flag's enable and
// clear bit lie 8 and 16 bits above it.
constexpr uint32_t kCirFlags =
    RCC_CIR_LSIRDYF | RCC_CIR_LSERDYF | RCC_CIR_HSIRDYF | RCC_CIR_HSERDYF | RCC_CIR_PLLRDYF;
static_assert(kCirFlags << 8 == (RCC_CIR_LSIRDYIE | RCC_CIR_LSERDYIE | RCC_CIR_HSIRDYIE |
                                 RCC_CIR_HSERDYIE | RCC_CIR_PLLRDYIE) &&
              kCirFlags << 16 == (RCC_CIR_LSIRDYC | RCC_CIR_LSERDYC | RCC_CIR_HSIRDYC |
                                  RCC_CIR_HSERDYC | RCC_CIR_PLLRDYC));
constexpr uint32_t kCirEnables = kCirFlags << 8;
// CSSC is bit 23, so the shift by 16 in write_cir lands on CSSF, bit 7, just as each ready clear
// bit lands on its flag.
constexpr uint32_t kCirClears = (kCirFlags << 16) | RCC_CIR_CSSC;
constexpr RegisterRules kCirRules{kCirEnables, 0, 0, 0, 0};

// The blocks a medium-density STM32F103 has on each bus: their enable and reset bits.
constexpr uint32_t kApb2Blocks = RCC_APB2ENR_AFIOEN | RCC_APB2ENR_IOPAEN | RCC_APB2ENR_IOPBEN |
                                 RCC_APB2ENR_IOPCEN | RCC_APB2ENR_IOPDEN | RCC_APB2ENR_IOPEEN |
                                 RCC_APB2ENR_ADC1EN | RCC_APB2ENR_ADC2EN | RCC_APB2ENR_TIM1EN |
                                 RCC_APB2ENR_SPI1EN | RCC_APB2ENR_USART1EN;
constexpr uint32_t kApb1Blocks = RCC_APB1ENR_TIM2EN | RCC_APB1ENR_TIM3EN | RCC_APB1ENR_TIM4EN |
                                 RCC_APB1ENR_WWDGEN | RCC_APB1ENR_SPI2EN | RCC_APB1ENR_USART2EN |
                                 RCC_APB1ENR_USART3EN | RCC_APB1ENR_I2C1EN | RCC_APB1ENR_I2C2EN |
                                 RCC_APB1ENR_USBEN | RCC_APB1ENR_CAN1EN | RCC_APB1ENR_BKPEN |
                                 RCC_APB1ENR_PWREN;
constexpr uint32_t kAhbBlocks =
    RCC_AHBENR_DMA1EN | RCC_AHBENR_SRAMEN | RCC_AHBENR_FLITFEN | RCC_AHBENR_CRCEN;
constexpr RegisterRules kApb2Rules{kApb2Blocks, 0, 0, 0, 0};
constexpr RegisterRules kApb1Rules{kApb1Blocks, 0, 0, 0, 0};
constexpr RegisterRules kAhbRules{kAhbBlocks, 0, 0, 0, 0};

constexpr uint32_t kBdcrBackupBits =
    RCC_BDCR_LSEON | RCC_BDCR_LSEBYP | RCC_BDCR_RTCSEL | RCC_BDCR_RTCEN;
constexpr RegisterRules kBdcrRules{kBdcrBackupBits, 0, 0, 0, 0};

constexpr uint32_t kResetFlags = RCC_CSR_PINRSTF | RCC_CSR_PORRSTF | RCC_CSR_SFTRSTF |
                                 RCC_CSR_IWDGRSTF | RCC_CSR_WWDGRSTF | RCC_CSR_LPWRRSTF;
// RMVF is not among the stored bits: write_csr acts on it once, and it reads back as 0.
constexpr RegisterRules kCsrRules{RCC_CSR_LSION, 0, 0, 0, 0};

constexpr uint32_t kCrReset = RCC_CR_RESET_VALUE & ~RCC_CR_HSIRDY;  // HSIRDY is computed

constexpr uint32_t field(uint32_t reg, uint32_t mask, uint32_t pos) {
  return (reg & mask) >> pos;
}

// HPRE codes 8..15 divide SYSCLK by 2, 4, 8, 16, 64, 128, 256, 512; codes 0..7 by 1.
constexpr uint32_t ahb_divisor(uint32_t hpre) {
  // The shifts skip 5 because there is no division by 32: code 11 gives 1 << 4 = 16 and code 12
  // gives 1 << 6 = 64.
  constexpr uint32_t kShift[8] = {1, 2, 3, 4, 6, 7, 8, 9};
  return hpre < 8 ? 1U : 1U << kShift[hpre - 8];
}
// PPREx codes 4..7 divide HCLK by 2, 4, 8, 16; codes 0..3 by 1.
constexpr uint32_t apb_divisor(uint32_t ppre) {
  return ppre < 4 ? 1U : 1U << (ppre - 3);
}
static_assert(ahb_divisor(11) == 16 && ahb_divisor(12) == 64 && apb_divisor(5) == 4);

}  // namespace

ClockController::ClockController()
    : ChipPeripheral("RCC", RCC_BASE, register_infos(kRccRegisterNames)) {
  // No context exists yet, so the ready set is written directly instead of asking ready_now, which
  // needs the time and the board options. This way hz() already answers 8 MHz for SYSCLK before
  // the first reset.
  cr_ = kCrReset;
  ahbenr_ = RCC_AHBENR_RESET_VALUE;
  ready_ = 1U << kHsi;
  hz_ = frequencies(ready_);
}

void ClockController::attach(PeripheralContext &context) {
  ChipPeripheral::attach(context);
  set_clock_enabled(true);
}

void ClockController::reset(ResetKind kind) {
  const Ticks now = ctx().now();
  cr_ = kCrReset;
  // The HSI is ready at once after a reset; hsi_startup counts only when software switches it off
  // and on again.
  osc_ready_at_[kHsi] = now;
  cfgr_ = 0;
  sws_ = 0;
  cir_ = 0;
  apb2rstr_ = 0;
  apb1rstr_ = 0;
  ahbenr_ = RCC_AHBENR_RESET_VALUE;
  apb2enr_ = 0;
  apb1enr_ = 0;
  bdrst_ = false;
  if (kind == ResetKind::PowerOn) {
    bdcr_ = ctx().options().backup_domain == BackupDomainAtPowerOn::ForeignRtc
                ? RCC_BDCR_RTCSEL_LSI | RCC_BDCR_RTCEN
                : 0U;
    csr_ = RCC_CSR_RESET_VALUE;
  } else {
    // The backup domain keeps BDCR and its running LSE; the reset flags stay and add the pin.
    csr_ = (csr_ & kResetFlags) | RCC_CSR_PINRSTF;
  }
  // The board has dropped every event: nothing is scheduled any more. The other models are
  // reset alongside and the board rebases its time base, so the new frequencies are not
  // announced.
  edge_event_ = 0;
  // Taking the ready set here, before settle, keeps oscillators that are already running, such as
  // an LSE that survives a system reset, from counting as new ready edges.
  ready_ = ready_now(now);
  irq_ = false;
  // The line is lowered explicitly because settle reports only changes against irq_, which was
  // just cleared.
  ctx().set_irq_level(RCC_IRQn, false);
  settle(false);
  // Both outputs fire even if no register changed, and only after settling, so that their
  // receivers read the reset values and the matching frequencies.
  fire(gates_changed);
  fire(resets_changed);
}

// ---- oscillators ----

bool ClockController::enabled(Osc o) const {
  switch (o) {
    case kLsi:
      return (csr_ & RCC_CSR_LSION) != 0;
    case kLse:
      return (bdcr_ & RCC_BDCR_LSEON) != 0;
    case kHsi:
      return (cr_ & RCC_CR_HSION) != 0;
    case kHse:
      return (cr_ & RCC_CR_HSEON) != 0;
    case kPll:
      return (cr_ & RCC_CR_PLLON) != 0;
    default:
      return false;
  }
}

// Gives the tick at which the oscillator is or will be ready, which may lie in the past. Empty
// means that it never gets there with the present settings: it is off, its crystal is absent, or
// it is the PLL and its source has no ready time.
std::optional<Ticks> ClockController::ready_at(Osc o) const {
  if (!enabled(o)) return std::nullopt;
  const BoardOptions &opts = ctx().options();
  if ((o == kHse && !opts.hse_present) || (o == kLse && !opts.lse_present)) return std::nullopt;
  if (o == kPll) {
    const std::optional<Ticks> source = ready_at(pll_source());
    if (!source) return std::nullopt;
    // The later of the two conditions starts the lock time: with PLLON set at tick 100, the source
    // ready at 500 and a lock time of 200, the PLL is ready at 700.
    return std::max(pll_on_at_, *source) + opts.pll_lock;
  }
  // The PLL must have returned above, since osc_ready_at_ has no element for it.
  return osc_ready_at_[o];
}

uint32_t ClockController::ready_now(Ticks now) const {
  uint32_t ready = 0;
  for (int o = 0; o < kOscCount; ++o) {
    const std::optional<Ticks> at = ready_at(static_cast<Osc>(o));
    if (at && *at <= now) ready |= 1U << o;
  }
  return ready;
}

ClockController::Osc ClockController::pll_source() const {
  return (cfgr_ & RCC_CFGR_PLLSRC) != 0 ? kHse : kHsi;
}

std::optional<ClockController::Osc> ClockController::switch_target() const {
  switch (cfgr_ & RCC_CFGR_SW) {
    case RCC_CFGR_SW_HSI:
      return kHsi;
    case RCC_CFGR_SW_HSE:
      return kHse;
    case RCC_CFGR_SW_PLL:
      return kPll;
    default:
      return std::nullopt;
  }
}

std::optional<ClockController::Osc> ClockController::rtc_source() const {
  if ((bdcr_ & RCC_BDCR_RTCEN) == 0) return std::nullopt;
  switch (bdcr_ & RCC_BDCR_RTCSEL) {
    case RCC_BDCR_RTCSEL_LSE:
      return kLse;
    case RCC_BDCR_RTCSEL_LSI:
      return kLsi;
    case RCC_BDCR_RTCSEL_HSE:
      return kHse;
    default:
      return std::nullopt;
  }
}

bool ClockController::observed(Osc o) const {
  // The ready-interrupt enable of oscillator o is CIR bit o + 8, which relies on the order of the
  // Osc enumerators.
  if ((cir_ & (1U << (o + 8))) != 0) return true;
  // A switch is pending while SW differs from the active source. A PLL that waits for its own
  // source needs no extra entry for that source, because ready_at already includes it.
  if ((cfgr_ & RCC_CFGR_SW) >> RCC_CFGR_SW_Pos != sws_ && switch_target() == o) return true;
  return rtc_source() == o;
}

bool ClockController::feeds_sysclk(Osc o) const {
  const uint32_t sw = (cfgr_ & RCC_CFGR_SW) >> RCC_CFGR_SW_Pos;
  // Tells whether o is part of the path behind a SW code; for the PLL code, both the PLL and its
  // source are.
  const auto feeds = [&](uint32_t source) {
    if (source == (RCC_CFGR_SW_PLL >> RCC_CFGR_SW_Pos)) return o == kPll || o == pll_source();
    return (source == (RCC_CFGR_SW_HSI >> RCC_CFGR_SW_Pos) && o == kHsi) ||
           (source == (RCC_CFGR_SW_HSE >> RCC_CFGR_SW_Pos) && o == kHse);
  };
  // The HSE is protected only while in use; the HSI and the PLL also once selected.
  return feeds(sws_) || (o != kHse && feeds(sw));
}

// ---- frequencies ----

uint32_t ClockController::sysclk_hz() const {
  switch (sws_ << RCC_CFGR_SWS_Pos) {
    case RCC_CFGR_SWS_HSE:
      return kHseHz;
    case RCC_CFGR_SWS_PLL: {
      // The HSI enters the PLL halved, so 4 MHz times 16 gives at most 64 MHz.
      uint32_t input = kHsiHz / 2;
      if ((cfgr_ & RCC_CFGR_PLLSRC) != 0) {
        input = (cfgr_ & RCC_CFGR_PLLXTPRE) != 0 ? kHseHz / 2 : kHseHz;
      }
      const uint32_t mull = field(cfgr_, RCC_CFGR_PLLMULL, RCC_CFGR_PLLMULL_Pos);
      // PLLMULL 7 with an undivided HSE gives 8 MHz * 9 = 72 MHz. Code 15 would give 17 and is
      // capped at 16, the same factor as code 14.
      return input * std::min<uint32_t>(mull + 2, 16);
    }
    default:
      return kHsiHz;
  }
}

// Takes the ready set as an argument because the constructor calls this without a context; only
// the RTC clock depends on it. Timer clocks run at twice their bus clock once the bus is divided:
// with HCLK at 72 MHz and PPRE1 dividing by 2, PCLK1 is 36 MHz and the APB1 timers get 72 MHz.
std::array<uint32_t, kClockCount> ClockController::frequencies(uint32_t ready) const {
  std::array<uint32_t, kClockCount> f{};
  const auto set = [&f](Clock c, uint32_t hz) { f[static_cast<int>(c)] = hz; };
  const uint32_t sysclk = sysclk_hz();
  const uint32_t hclk = sysclk / ahb_divisor(field(cfgr_, RCC_CFGR_HPRE, RCC_CFGR_HPRE_Pos));
  const uint32_t div1 = apb_divisor(field(cfgr_, RCC_CFGR_PPRE1, RCC_CFGR_PPRE1_Pos));
  const uint32_t div2 = apb_divisor(field(cfgr_, RCC_CFGR_PPRE2, RCC_CFGR_PPRE2_Pos));
  const uint32_t pclk1 = hclk / div1;
  const uint32_t pclk2 = hclk / div2;
  set(Clock::Sysclk, sysclk);
  set(Clock::Core, hclk);
  set(Clock::Pclk1, pclk1);
  set(Clock::Pclk2, pclk2);
  set(Clock::TimApb1, div1 == 1 ? pclk1 : 2 * pclk1);
  set(Clock::TimApb2, div2 == 1 ? pclk2 : 2 * pclk2);
  set(Clock::Adc, pclk2 / (2 * (field(cfgr_, RCC_CFGR_ADCPRE, RCC_CFGR_ADCPRE_Pos) + 1)));
  // The RTC clock stays 0 while no source is selected or the selected one is not ready. From the
  // HSE it is 8 MHz / 128 = 62500 Hz.
  uint32_t rtc = 0;
  if (const std::optional<Osc> source = rtc_source(); source && (ready & (1U << *source)) != 0) {
    rtc = *source == kLse ? kLseHz : *source == kLsi ? kLsiHz : kHseHz / 128;
  }
  set(Clock::Rtc, rtc);
  return f;
}

// ---- settling ----

void ClockController::settle(bool announce) {
  const Ticks now = ctx().now();
  const uint32_t ready = ready_now(now);
  // RM0008: a ready flag is set when its oscillator becomes stable with its enable set.
  cir_ |= ready & ~ready_ & (cir_ >> 8) & kCirFlags;
  // Replaced only after the edge test above, which needs the previous set. An interrupt enable
  // written after its oscillator became ready therefore raises no flag for that past edge.
  ready_ = ready;
  // If the target is not ready, SWS keeps the old source and SYSCLK goes on running from it.
  if (const std::optional<Osc> target = switch_target(); target && (ready & (1U << *target)) != 0) {
    sws_ = (cfgr_ & RCC_CFGR_SW) >> RCC_CFGR_SW_Pos;
  }
  const std::array<uint32_t, kClockCount> f = frequencies(ready);
  if (f != hz_) {
    // Stored before the announcement, so that a listener that calls hz() gets the new values.
    hz_ = f;
    if (announce) ctx().clocks_changed();
  }
  // Level, not pulse: the line stays high until each enabled flag is cleared or its enable is
  // removed.
  const bool irq = (cir_ & (cir_ >> 8) & kCirFlags) != 0;
  if (irq != irq_) {
    irq_ = irq;
    ctx().set_irq_level(RCC_IRQn, irq);
  }
  // Has to come last, since which edges are observed depends on the ready set and SWS just
  // updated.
  schedule_next_edge(now);
}

// Keeps at most one event, for the earliest observed edge still ahead. Other edges cost no event
// and are found at the next settle.
void ClockController::schedule_next_edge(Ticks now) {
  std::optional<Ticks> next;
  for (int i = 0; i < kOscCount; ++i) {
    const Osc o = static_cast<Osc>(i);
    if ((ready_ & (1U << o)) != 0 || !observed(o)) continue;
    const std::optional<Ticks> at = ready_at(o);
    if (at && *at > now && (!next || *at < *next)) next = at;
  }
  // Settling runs at each access, so an event already set for the same tick is left alone instead
  // of being cancelled and scheduled anew.
  if (edge_event_ != 0 && next && *next == edge_at_) return;
  if (edge_event_ != 0) ctx().cancel(edge_event_);
  edge_event_ = 0;
  if (!next) return;
  edge_at_ = *next;
  edge_event_ = ctx().schedule_at(*next, [this] {
    // Forgotten before settling, because settle reschedules and would otherwise treat the event
    // that is now running as still pending.
    edge_event_ = 0;
    settle();
  });
}

void ClockController::fire(const std::function<void()> &output) {
  // An output left unwired is an empty std::function, and calling one throws, so it is skipped.
  if (output) output();
}

// ---- register access ----

uint32_t ClockController::read_word(uint32_t offset) {
  // Unobserved ready edges have no event, so firmware that polls a ready flag sees it change only
  // because the read settles first.
  settle();
  switch (offset) {
    case kCr:
      return cr_ | (kHsiCalibration << RCC_CR_HSICAL_Pos) |
             ((ready_ & (1U << kHsi)) != 0 ? RCC_CR_HSIRDY : 0U) |
             ((ready_ & (1U << kHse)) != 0 ? RCC_CR_HSERDY : 0U) |
             ((ready_ & (1U << kPll)) != 0 ? RCC_CR_PLLRDY : 0U);
    case kCfgr:
      return cfgr_ | (sws_ << RCC_CFGR_SWS_Pos);
    case kCir:
      return cir_;
    case kApb2rstr:
      return apb2rstr_;
    case kApb1rstr:
      return apb1rstr_;
    case kAhbenr:
      return ahbenr_;
    case kApb2enr:
      return apb2enr_;
    case kApb1enr:
      return apb1enr_;
    case kBdcr:
      // While BDRST is held, it is the only bit that reads as set.
      if (bdrst_) return RCC_BDCR_BDRST;
      return bdcr_ | ((ready_ & (1U << kLse)) != 0 ? RCC_BDCR_LSERDY : 0U);
    case kCsr:
      return csr_ | ((ready_ & (1U << kLsi)) != 0 ? RCC_CSR_LSIRDY : 0U);
    default:
      return 0;
  }
}

void ClockController::write_word(uint32_t offset, uint32_t value, uint32_t bits) {
  // Edges up to now must be judged under the old settings, before the write changes enables, the
  // clock switch or dividers.
  settle();
  const Ticks now = ctx().now();
  const bool was_in_reset = bdrst_;
  // The old values let the outputs fire on real changes only; writing the same value again stays
  // silent.
  const uint32_t old_ahb = ahbenr_, old_apb2 = apb2enr_, old_apb1 = apb1enr_;
  const uint32_t old_rst2 = apb2rstr_, old_rst1 = apb1rstr_;
  switch (offset) {
    case kCr:
      write_cr(value, bits, now);
      break;
    case kCfgr:
      write_cfgr(value, bits);
      break;
    case kCir:
      write_cir(value, bits);
      break;
    case kApb2rstr:
      apb2rstr_ = apply_write(apb2rstr_, value, kApb2Rules, bits);
      break;
    case kApb1rstr:
      apb1rstr_ = apply_write(apb1rstr_, value, kApb1Rules, bits);
      break;
    case kAhbenr:
      ahbenr_ = apply_write(ahbenr_, value, kAhbRules, bits);
      break;
    case kApb2enr:
      apb2enr_ = apply_write(apb2enr_, value, kApb2Rules, bits);
      break;
    case kApb1enr:
      apb1enr_ = apply_write(apb1enr_, value, kApb1Rules, bits);
      break;
    case kBdcr:
      write_bdcr(value, bits, now);
      break;
    case kCsr:
      write_csr(value, bits, now);
      break;
    default:
      break;
  }
  // Runs before the outputs, so that blocks whose gate or reset changes already see the new
  // clocks.
  settle();
  if (ahbenr_ != old_ahb || apb2enr_ != old_apb2 || apb1enr_ != old_apb1) fire(gates_changed);
  if (apb2rstr_ != old_rst2 || apb1rstr_ != old_rst1) fire(resets_changed);
  // Fires only when BDRST goes from 0 to 1; writing 1 again while it is held does nothing more.
  if (bdrst_ && !was_in_reset) fire(backup_domain_reset);
}

void ClockController::write_cr(uint32_t value, uint32_t bits, Ticks now) {
  uint32_t next = apply_write(cr_, value, kCrRules, bits);
  // Puts the stored values of the masked bits back, so a refused change is dropped without losing
  // the rest of the write.
  const auto keep = [&](uint32_t mask) { next = (next & ~mask) | (cr_ & mask); };
  if ((next & RCC_CR_HSION) == 0 && feeds_sysclk(kHsi)) keep(RCC_CR_HSION);
  if ((next & RCC_CR_HSEON) == 0 && feeds_sysclk(kHse)) keep(RCC_CR_HSEON);
  if ((next & RCC_CR_PLLON) == 0 && feeds_sysclk(kPll)) keep(RCC_CR_PLLON);
  // Tests the stored HSEON, not the new one: a single write may set HSEBYP and HSEON together
  // while the HSE is off, but a write that clears HSEON cannot change HSEBYP yet.
  if ((cr_ & RCC_CR_HSEON) != 0) keep(RCC_CR_HSEBYP);
  // Only bits going from 0 to 1 start a start-up time; writing HSEON again while it is set does
  // not delay a running crystal.
  const uint32_t started = next & ~cr_;
  const BoardOptions &opts = ctx().options();
  if ((started & RCC_CR_HSION) != 0) osc_ready_at_[kHsi] = now + opts.hsi_startup;
  if ((started & RCC_CR_HSEON) != 0) osc_ready_at_[kHse] = now + opts.hse_startup;
  // Only the moment of PLLON is kept, since the lock time also depends on when the source is
  // ready, which ready_at works out on demand.
  if ((started & RCC_CR_PLLON) != 0) pll_on_at_ = now;
  cr_ = next;
}

void ClockController::write_cfgr(uint32_t value, uint32_t bits) {
  uint32_t next = apply_write(cfgr_, value, kCfgrRules, bits);
  // Only the PLL fields are held back; SW and the bus dividers in the same write still take
  // effect.
  if ((cr_ & RCC_CR_PLLON) != 0) next = (next & ~kPllFields) | (cfgr_ & kPllFields);
  cfgr_ = next;
}

void ClockController::write_cir(uint32_t value, uint32_t bits) {
  // Masking with bits keeps a narrow write from clearing flags outside its lanes. LSERDYC, bit 17,
  // becomes bit 1, which is LSERDYF.
  const uint32_t cleared = ((value & bits & kCirClears) >> 16);
  cir_ = apply_write(cir_, value, kCirRules, bits) & ~cleared;
}

void ClockController::write_bdcr(uint32_t value, uint32_t bits, Ticks now) {
  // Handled before the write-protection test because BDRST needs no DBP. A write that misses its
  // byte lane leaves it as it is.
  if ((bits & RCC_BDCR_BDRST) != 0) {
    bdrst_ = (value & RCC_BDCR_BDRST) != 0;
    if (bdrst_) bdcr_ = 0;  // the whole backup domain, the LSE with it, held in reset
  }
  // A write that clears BDRST goes on past this point if DBP allows, so it can also set LSEON or
  // RTCSEL at once.
  if (bdrst_ || !backup_writes_allowed || !backup_writes_allowed()) return;
  uint32_t next = apply_write(bdcr_, value, kBdcrRules, bits);
  const auto keep = [&](uint32_t mask) { next = (next & ~mask) | (bdcr_ & mask); };
  if ((bdcr_ & RCC_BDCR_LSEON) != 0) keep(RCC_BDCR_LSEBYP);
  // Once RTCSEL holds the LSE code, a later write of the LSI code is ignored, while RTCEN in that
  // write still changes.
  if ((bdcr_ & RCC_BDCR_RTCSEL) != 0) keep(RCC_BDCR_RTCSEL);
  if ((next & ~bdcr_ & RCC_BDCR_LSEON) != 0) {
    osc_ready_at_[kLse] = now + ctx().options().lse_startup;
  }
  bdcr_ = next;
}

void ClockController::write_csr(uint32_t value, uint32_t bits, Ticks now) {
  if ((value & bits & RCC_CSR_RMVF) != 0) csr_ &= ~kResetFlags;
  const uint32_t next = apply_write(csr_, value, kCsrRules, bits);
  // The LSI start-up time begins only when LSION goes from 0 to 1, so clearing the reset flags
  // with LSION kept set does not restart it.
  if ((next & ~csr_ & RCC_CSR_LSION) != 0) osc_ready_at_[kLsi] = now + ctx().options().lsi_startup;
  csr_ = next;
}

}  // namespace vboard
