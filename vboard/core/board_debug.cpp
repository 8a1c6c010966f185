// The board's debugger support: breakpoints, data watchpoints and single steps on the counted
// engine, whose instruction hooks see every instruction with its exact PC.
//
// A breakpoint is a code hook on its address: Unicorn calls it before the instruction runs,
// and a stop from there leaves the PC on it. A watchpoint cannot stop from the memory hook
// (Unicorn would run the accessing instruction again), so the memory hook only notes the
// hit and a code hook on every instruction stops before the next one; when the run ends
// right after the access anyway (its chunk ended, or an exception return followed), the
// noted hit is taken there.
#include <algorithm>
#include <utility>

#include "board_impl.h"
#include "stm32f103_memory_map.h"

namespace vboard {
namespace {

constexpr uint32_t kXpsrFlags = 0xF8000000U;  // N Z C V Q
constexpr uint32_t kSystemMemorySize = 0x1000;

void hook_breakpoint(uc_engine *, uint64_t address, uint32_t, void *user) {
  static_cast<BoardImpl *>(user)->on_breakpoint(static_cast<uint32_t>(address));
}
void hook_data_access(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t,
                      void *user) {
  static_cast<BoardImpl *>(user)->on_data_access(type, static_cast<uint32_t>(address), size);
}
void hook_instruction(uc_engine *, uint64_t, uint32_t, void *user) {
  static_cast<BoardImpl *>(user)->on_instruction_while_watching();
}

bool overlaps(uint32_t a, uint64_t a_len, uint32_t b, uint64_t b_len) {
  return a < b + b_len && b < a + a_len;
}

}  // namespace

void BoardImpl::add_breakpoint(uint32_t address) {
  address &= ~1U;
  if (breakpoints_.count(address) != 0) return;
  uc_hook hook = 0;
  uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(hook_breakpoint), this, address,
              address);
  breakpoints_[address] = hook;
  // Code translated before keeps no trace of the new hook: translate it again.
  mem_->invalidate_code(address, address + 4);
  std::vector<uint32_t> addresses;
  for (const auto &entry : breakpoints_) addresses.push_back(entry.first);
  blocks_->set_breakpoints(std::move(addresses));
}

void BoardImpl::remove_breakpoint(uint32_t address) {
  address &= ~1U;
  const auto it = breakpoints_.find(address);
  if (it == breakpoints_.end()) return;
  uc_hook_del(uc_, it->second);
  breakpoints_.erase(it);
  mem_->invalidate_code(address, address + 4);
  std::vector<uint32_t> addresses;
  for (const auto &entry : breakpoints_) addresses.push_back(entry.first);
  blocks_->set_breakpoints(std::move(addresses));
}

void BoardImpl::add_watchpoint(uint32_t address, uint32_t length, WatchKind kind) {
  if (length == 0) return;
  watchpoints_.push_back({address, length, kind});
  update_watch_hooks();
}

void BoardImpl::remove_watchpoint(uint32_t address, uint32_t length, WatchKind kind) {
  const auto it = std::find_if(watchpoints_.begin(), watchpoints_.end(), [&](const Watchpoint &w) {
    return w.address == address && w.length == length && w.kind == kind;
  });
  if (it == watchpoints_.end()) return;
  watchpoints_.erase(it);
  update_watch_hooks();
}

void BoardImpl::clear_debug_points() {
  while (!breakpoints_.empty()) remove_breakpoint(breakpoints_.begin()->first);
  watchpoints_.clear();
  update_watch_hooks();
}

// The hooks exist only while a watchpoint does: every data access and every instruction
// then costs a call (and the code is translated anew when they come and go).
void BoardImpl::update_watch_hooks() {
  const bool installed = watch_hooks_[0] != 0;
  if (watching() == installed) return;
  if (watching()) {
    uc_hook_add(uc_, &watch_hooks_[0], UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                reinterpret_cast<void *>(hook_data_access), this, 1, 0);
    uc_hook_add(uc_, &watch_hooks_[1], UC_HOOK_CODE, reinterpret_cast<void *>(hook_instruction),
                this, 1, 0);
  } else {
    for (uc_hook &h : watch_hooks_) {
      uc_hook_del(uc_, h);
      h = 0;
    }
  }
  // Loads and stores translated before take the hooks only when translated again: drop what
  // was translated of every memory that holds code (a whole flush of Unicorn's translation
  // buffer would cost far more).
  for (const auto &[begin, size] : {std::pair<uint32_t, uint32_t>{0, FLASH_SIZE},
                                    {FLASH_BASE, FLASH_SIZE},
                                    {SRAM_BASE, SRAM_SIZE},
                                    {SYSTEM_MEMORY_BASE, kSystemMemorySize}}) {
    mem_->invalidate_code(begin, begin + size);
  }
}

void BoardImpl::on_breakpoint(uint32_t address) {
  if (skip_breakpoint_at_ == address) {
    skip_breakpoint_at_.reset();  // the step from this address runs its instruction
    return;
  }
  debug_halt_ = {DebugHalt::Reason::Breakpoint, address, WatchKind::Write};
  stop_requested_ = true;
  uc_emu_stop(uc_);
}

void BoardImpl::on_data_access(uc_mem_type type, uint32_t address, int size) {
  if (watch_hit_) return;  // the first watched access of the instruction is reported
  const bool write = type == UC_MEM_WRITE;
  for (const Watchpoint &w : watchpoints_) {
    const bool kind = w.kind == WatchKind::Access || (w.kind == WatchKind::Write) == write;
    if (kind && overlaps(address, static_cast<uint32_t>(size), w.address, w.length)) {
      watch_hit_ = DebugHalt{DebugHalt::Reason::Watchpoint, std::max(address, w.address), w.kind};
      return;
    }
  }
}

void BoardImpl::on_instruction_while_watching() {
  if (!watch_hit_) return;
  debug_halt_ = *watch_hit_;
  watch_hit_.reset();
  stop_requested_ = true;
  uc_emu_stop(uc_);
}

// The run loop asks before every chunk: a watched access that ended its chunk is taken here.
bool BoardImpl::debug_halted() {
  if (watch_hit_) {
    debug_halt_ = *watch_hit_;
    watch_hit_.reset();
  }
  return debug_halt_.reason != DebugHalt::Reason::None;
}

void BoardImpl::step() {
  debug_halt_ = {};
  if (stopped()) return;
  stepping_ = true;
  skip_breakpoint_at_ = reg(UC_ARM_REG_PC);
  instruction_limit_ = instructions_ + 1;
  run_loop(now() + Board::kStepWait);
  instruction_limit_.reset();
  skip_breakpoint_at_.reset();
  stepping_ = false;
  if (debug_halt_.reason == DebugHalt::Reason::None && !stopped()) {
    debug_halt_.reason = DebugHalt::Reason::Step;
  }
}

void BoardImpl::set_debugger_register(int r, uint32_t v) {
  if (r == UC_ARM_REG_XPSR) v = (v & kXpsrFlags) | (reg(UC_ARM_REG_XPSR) & ~kXpsrFlags);
  set_reg(r, v);
}

}  // namespace vboard
