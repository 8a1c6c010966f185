/*
 * Keeps the pending, active, level, enable and priority state of the exceptions and works out from
 * it what the core takes next. highest_pending() picks a candidate by its full priority, and
 * preempts() in the header then compares that candidate's group priority with the result of
 * execution_priority(). Lower numbers are more urgent throughout, and the fixed negative
 * priorities pass through the grouping unchanged.
 */
#include "exceptions.h"

#include <algorithm>

namespace vboard {
namespace {

constexpr uint8_t kImplementedPriorityBits = static_cast<uint8_t>(0xFFU << (8U - __NVIC_PRIO_BITS));

}  // namespace

std::string exception_name(int exception) {
  switch (exception) {
    case kReset:
      return "Reset";
    case kNmi:
      return "NMI";
    case kHardFault:
      return "HardFault";
    case kMemManage:
      return "MemManage";
    case kBusFault:
      return "BusFault";
    case kUsageFault:
      return "UsageFault";
    case kSvCall:
      return "SVCall";
    case kDebugMonitor:
      return "DebugMonitor";
    case kPendSv:
      return "PendSV";
    case kSysTick:
      return "SysTick";
    default:
      break;
  }
  if (exception >= kFirstIrq && exception < kExceptionCount) {
    return kChipIrqNames[exception - kFirstIrq];
  }
  return "exception " + std::to_string(exception);
}

void ExceptionState::reset() {
  // Filled directly, because set_pending(n, false) would keep an exception pending while its level
  // is high. The count must be cleared together with the array.
  pending_.fill(false);
  pending_count_ = 0;
  active_.fill(false);
  level_.fill(false);
  enabled_.fill(false);
  priority_.fill(0);
  prigroup_ = 0;
}

bool ExceptionState::enabled(int n) const {
  if (n >= kFirstIrq || (n >= kMemManage && n <= kUsageFault)) {
    return enabled_[n];
  }
  return true;
}

void ExceptionState::set_priority_byte(int n, uint8_t value) {
  // With the upper four bits kept, a write of 0x5A is stored and read back as 0x50.
  priority_[n] = value & kImplementedPriorityBits;
}

int ExceptionState::priority(int n) const {
  switch (n) {
    case kReset:
      return -3;
    case kNmi:
      return -2;
    case kHardFault:
      return -1;
    default:
      return priority_[n];
  }
}

int ExceptionState::group_priority_of(int priority) const {
  if (priority < 0) {
    return priority;
  }
  // With PRIGROUP 5 the mask is 0x3F, so priority 0x50 falls in group 0x40. With 7 it covers the
  // whole byte, and every configurable priority falls in group 0.
  const uint32_t sub_mask = (2U << prigroup_) - 1U;
  return static_cast<int>(static_cast<uint32_t>(priority) & ~sub_mask & 0xFFU);
}

int ExceptionState::execution_priority(bool primask, bool faultmask, uint8_t basepri) const {
  int prio = kThreadPriority;
  for (int n = 1; n < kExceptionCount; ++n) {
    if (active_[n]) {
      prio = std::min(prio, group_priority(n));
    }
  }
  if (basepri != 0) {
    prio = std::min(prio, group_priority_of(basepri & kImplementedPriorityBits));
  }
  if (primask) {
    prio = std::min(prio, 0);
  }
  if (faultmask) {
    prio = std::min(prio, -1);
  }
  return prio;
}

int ExceptionState::highest_pending() const {
  if (pending_count_ == 0) return 0;
  int best = 0;
  for (int n = 2; n < kExceptionCount; ++n) {
    // The strict comparison leaves a tie with the lower number. pending_count_ includes disabled
    // exceptions, so the scan can still end with 0.
    if (pending_[n] && enabled(n) && (best == 0 || priority(n) < priority(best))) {
      best = n;
    }
  }
  return best;
}

int ExceptionState::active_count() const {
  return static_cast<int>(std::count(active_.begin(), active_.end(), true));
}

bool ExceptionState::any_irq_pending() const {
  return std::any_of(pending_.begin() + kFirstIrq, pending_.end(), [](bool p) { return p; });
}

}  // namespace vboard
