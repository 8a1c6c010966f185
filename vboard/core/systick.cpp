/*
 * Computes a down counter on demand from the cycle number instead of stepping it. A base pair,
 * value and cycle, anchors the arithmetic; reads and next_zero() extrapolate from it, and register
 * writes first move it to the current cycle through rebase(). Callers pass cycles that do not run
 * backwards.
 */
#include "systick.h"

#include "stm32f103_core_registers.h"

namespace vboard {
namespace {
// Ten milliseconds of the 9 MHz reference (HCLK / 8 at 72 MHz), as the chip reports.
constexpr uint32_t kCalibTenMs = 9000;
}  // namespace

void SysTick::reset() {
  *this = SysTick();
}

uint64_t SysTick::counts_since_base(uint64_t cycle) const {
  if (!enabled_ || cycle < base_cycle_) {
    return 0;
  }
  const uint64_t elapsed = cycle - base_cycle_;
  return processor_clock_ ? elapsed : elapsed / 8;
}

uint32_t SysTick::read_val(uint64_t cycle) const {
  const uint64_t k = counts_since_base(cycle);
  if (k <= base_value_) {
    return static_cast<uint32_t>(base_value_ - k);
  }
  if (load_ == 0) {
    return 0;
  }
  // The reload takes one count of its own: from base 2 with load 3 the values run 2, 1, 0, 3, 2,
  // so k = 3 gives 3.
  const uint64_t after_reload = k - base_value_ - 1;
  return static_cast<uint32_t>(load_ - after_reload % (uint64_t{load_} + 1));
}

std::optional<uint64_t> SysTick::first_zero_count_after(uint64_t counts) const {
  // Zeros are reached at count base_value_ (when it is not 0 already) and then every
  // load_ + 1 counts after the first reload.
  if (base_value_ > 0 && counts < base_value_) {
    return base_value_;
  }
  if (load_ == 0) {
    return std::nullopt;
  }
  const uint64_t period = uint64_t{load_} + 1;
  const uint64_t first = uint64_t{base_value_} + period;  // reload at base+1, zero load_ later
  if (counts < first) {
    return first;
  }
  // Strictly after counts: with base 2 and load 3, counts = 6 is itself a zero and yields 10.
  return first + ((counts - first) / period + 1) * period;
}

std::optional<uint64_t> SysTick::next_zero(uint64_t cycle) const {
  if (!enabled_) {
    return std::nullopt;
  }
  const auto k = first_zero_count_after(counts_since_base(cycle));
  if (!k) {
    return std::nullopt;
  }
  const uint64_t per_count = processor_clock_ ? 1 : 8;
  return base_cycle_ + *k * per_count;
}

void SysTick::rebase(uint64_t cycle) {
  // Must precede the base change, since zeros already passed are found with the old base and
  // reload.
  if (const auto z = next_zero(flag_checked_cycle_); z && *z <= cycle) {
    countflag_ = true;
  }
  flag_checked_cycle_ = cycle;
  base_value_ = read_val(cycle);
  base_cycle_ = cycle;
}

uint32_t SysTick::read_ctrl(uint64_t cycle) {
  bool flag = countflag_;
  if (const auto z = next_zero(flag_checked_cycle_); z && *z <= cycle) {
    flag = true;
  }
  countflag_ = false;
  // Moving the mark makes each zero set the flag for one read only.
  flag_checked_cycle_ = cycle;
  return (enabled_ ? SysTick_CTRL_ENABLE : 0U) | (tickint_ ? SysTick_CTRL_TICKINT : 0U) |
         (processor_clock_ ? SysTick_CTRL_CLKSOURCE : 0U) | (flag ? SysTick_CTRL_COUNTFLAG : 0U);
}

uint32_t SysTick::read_calib() const {
  return kCalibTenMs & SysTick_CALIB_TENMS_Msk;
}

void SysTick::write_ctrl(uint32_t value, uint64_t cycle) {
  rebase(cycle);
  enabled_ = (value & SysTick_CTRL_ENABLE) != 0;
  tickint_ = (value & SysTick_CTRL_TICKINT) != 0;
  processor_clock_ = (value & SysTick_CTRL_CLKSOURCE) != 0;
}

void SysTick::write_load(uint32_t value, uint64_t cycle) {
  // Counts already elapsed keep the old reload; the new one applies from the next wrap.
  rebase(cycle);
  load_ = value & SysTick_LOAD_RELOAD_Msk;
}

void SysTick::write_val(uint64_t cycle) {
  rebase(cycle);
  // From 0, the next count loads load_.
  base_value_ = 0;
  countflag_ = false;
}

}  // namespace vboard
