// SysTick, the core's 24-bit down counter. It counts core clock cycles (CLKSOURCE = 1) or
// every eighth cycle (CLKSOURCE = 0, the HCLK / 8 reference), so it is kept in cycles, not
// ticks: it stands still whenever the core is halted. The value is computed from the cycle
// count when read; the board asks next_zero() for the cycle at which to raise the exception.
#pragma once

#include <cstdint>
#include <optional>

namespace vboard {

class SysTick {
 public:
  void reset();
  uint32_t read_ctrl(uint64_t cycle);  // clears COUNTFLAG
  uint32_t read_load() const { return load_; }
  uint32_t read_val(uint64_t cycle) const;
  uint32_t read_calib() const;
  void write_ctrl(uint32_t value, uint64_t cycle);
  void write_load(uint32_t value, uint64_t cycle);
  void write_val(uint64_t cycle);  // any write clears the counter and COUNTFLAG
  bool exception_enabled() const { return enabled_ && tickint_; }
  // The first cycle after `cycle` at which the counter reaches 0 (counting down from 1, or
  // from a reload of 1..0xFFFFFF): the cycle of the SysTick exception.
  std::optional<uint64_t> next_zero(uint64_t cycle) const;

 private:
  uint64_t counts_since_base(uint64_t cycle) const;
  std::optional<uint64_t> first_zero_count_after(uint64_t counts) const;
  void rebase(uint64_t cycle);  // current value becomes the new starting point

  bool enabled_ = false;
  bool tickint_ = false;
  bool processor_clock_ = true;  // CLKSOURCE
  bool countflag_ = false;
  uint32_t load_ = 0;
  uint32_t base_value_ = 0;  // counter value at base_cycle_
  uint64_t base_cycle_ = 0;
  uint64_t flag_checked_cycle_ = 0;
};

}  // namespace vboard
