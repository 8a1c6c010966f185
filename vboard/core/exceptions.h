// Exception state of the ARMv7-M core as the NVIC and the SCB hold it: pending, active and
// enable bits, priorities and their grouping, and the decisions built on them: the
// execution priority, the pending exception to take next, and whether it preempts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "stm32f103_irq.h"

namespace vboard {

constexpr int kExceptionCount = static_cast<int>(CHIP_VECTOR_COUNT);  // 1..58 used
constexpr int kReset = 1;
constexpr int kNmi = 2;
constexpr int kHardFault = 3;
constexpr int kMemManage = 4;
constexpr int kBusFault = 5;
constexpr int kUsageFault = 6;
constexpr int kSvCall = 11;
constexpr int kDebugMonitor = 12;
constexpr int kPendSv = 14;
constexpr int kSysTick = 15;
constexpr int kFirstIrq = 16;

// Execution priority of Thread mode with nothing active and nothing masked.
constexpr int kThreadPriority = 256;

// "HardFault", "SysTick", "RTC" (peripheral interrupts by their IRQn name without _IRQn),
// "exception N" for reserved numbers.
std::string exception_name(int exception);

class ExceptionState {
 public:
  ExceptionState() { reset(); }
  void reset();

  bool pending(int n) const { return pending_[n]; }
  // Clearing the pending bit of an interrupt whose line is still high and that is not
  // active leaves it pending: the NVIC samples the level again at once.
  void set_pending(int n, bool on) {
    if (!on && level_[n] && !active_[n]) on = true;
    if (pending_[n] != on) pending_count_ += on ? 1 : -1;
    pending_[n] = on;
  }
  bool active(int n) const { return active_[n]; }
  // An interrupt whose line is still high when its handler returns is pending again.
  void set_active(int n, bool on) {
    active_[n] = on;
    if (!on && level_[n]) set_pending(n, true);
  }
  // Level of a peripheral's interrupt line (the chip's peripherals hold their request as
  // long as flag and enable are both set): high pends the interrupt unless it is active.
  bool level(int n) const { return level_[n]; }
  void set_level(int n, bool high) {
    level_[n] = high;
    if (high && !active_[n]) set_pending(n, true);
  }
  // Peripheral interrupts: the NVIC enable bit. MemManage, BusFault, UsageFault: the SHCSR
  // enable bit. Every other exception is always enabled.
  bool enabled(int n) const;
  void set_enabled(int n, bool on) { enabled_[n] = on; }

  // Priority byte as the registers hold it (only the upper four bits are implemented).
  uint8_t priority_byte(int n) const { return priority_[n]; }
  void set_priority_byte(int n, uint8_t value);
  uint32_t prigroup() const { return prigroup_; }
  void set_prigroup(uint32_t group) { prigroup_ = group & 7U; }

  // Reset -3, NMI -2, HardFault -1, else the priority byte.
  int priority(int n) const;
  // The group (preemption) part of a priority under the current PRIGROUP.
  int group_priority_of(int priority) const;
  int group_priority(int n) const { return group_priority_of(priority(n)); }

  // The priority the core runs at: the highest (numerically lowest) group priority of the
  // active exceptions, boosted by PRIMASK (0), FAULTMASK (-1) and a non-zero BASEPRI.
  int execution_priority(bool primask, bool faultmask, uint8_t basepri) const;
  // The enabled pending exception that would be taken next: highest priority, then lowest
  // exception number; 0 when none is pending.
  int highest_pending() const;
  // Whether exception n may preempt code running at `execution_priority`.
  bool preempts(int n, int execution_priority) const {
    return group_priority(n) < execution_priority;
  }
  int active_count() const;
  bool any_irq_pending() const;

 private:
  std::array<bool, kExceptionCount> pending_{};
  int pending_count_ = 0;  // of pending_: the board asks before every chunk it runs
  std::array<bool, kExceptionCount> active_{};
  std::array<bool, kExceptionCount> level_{};
  std::array<bool, kExceptionCount> enabled_{};
  std::array<uint8_t, kExceptionCount> priority_{};
  uint32_t prigroup_ = 0;
};

}  // namespace vboard
