// The board's debugger support: breakpoints, data watchpoints and single steps on the counted
// engines, which see every block (and, while watching, every instruction) with its exact PC.
//
// No hook is ever added to or deleted from an engine once it has translated code, and no
// code is translated again for the debugger's sake: Unicorn chains translated blocks, and
// hooks that come and go under such chains crash it (and every re-translation grows its
// code buffer). So:
// - A breakpoint is an address in a sorted set that the block hook looks up. A block that
//   starts at one stops before it runs; a block that holds one further in stops before it
//   and runs in exact counted steps up to the breakpoint's address, where the block hook
//   stops again. A breakpoint costs only in the blocks that hold it.
// - Watchpoints switch the core to a second counted engine on the same memories and models,
//   made with its memory and instruction hooks at the first watchpoint. A watchpoint cannot
//   stop from the memory hook (Unicorn would run the accessing instruction again), so the
//   memory hook only notes the hit and the instruction hook stops before the next
//   instruction; when the run ends right after the access anyway (its chunk ended, or an
//   exception return followed), the noted hit is taken there.
#include <algorithm>
#include <utility>

#include "board_impl.h"
#include "stm32f103_memory_map.h"

namespace vboard {
namespace {

constexpr uint32_t kXpsrFlags = 0xF8000000U;  // N Z C V Q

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
  if (!breakpoints_.insert(address).second) return;
  blocks_->set_breakpoints({breakpoints_.begin(), breakpoints_.end()});
}

void BoardImpl::remove_breakpoint(uint32_t address) {
  if (breakpoints_.erase(address & ~1U) == 0) return;
  blocks_->set_breakpoints({breakpoints_.begin(), breakpoints_.end()});
}

// The first breakpoint in the block, but not the one a step starts from.
std::optional<uint32_t> BoardImpl::breakpoint_in_block(uint32_t address, uint32_t size) const {
  if (!blocks_->holds_breakpoint(address, size)) return std::nullopt;
  auto it = breakpoints_.lower_bound(address);
  if (it != breakpoints_.end() && skip_breakpoint_at_ == *it) ++it;
  if (it == breakpoints_.end() || *it - address >= size) return std::nullopt;
  return *it;
}

void BoardImpl::add_watchpoint(uint32_t address, uint32_t length, WatchKind kind) {
  if (length == 0) return;
  watchpoints_.push_back({address, length, kind});
  choose_engine();
}

void BoardImpl::remove_watchpoint(uint32_t address, uint32_t length, WatchKind kind) {
  const auto it = std::find_if(watchpoints_.begin(), watchpoints_.end(), [&](const Watchpoint &w) {
    return w.address == address && w.length == length && w.kind == kind;
  });
  if (it == watchpoints_.end()) return;
  watchpoints_.erase(it);
  choose_engine();
}

void BoardImpl::clear_debug_points() {
  breakpoints_.clear();
  blocks_->set_breakpoints({});
  watchpoints_.clear();
  choose_engine();
}

// The core moves between the engines with its registers; the memories are shared. Code in
// SRAM that the other engine translated may have been overwritten since: it is dropped.
void BoardImpl::choose_engine() {
  if (own_) {
    // The own engine watches on its interpreter, which shows it every access.
    if (watching()) {
      own_->set_watch([this](uint32_t address, unsigned size, bool write) {
        const bool noted = watch_hit_.has_value();
        on_data_access(write ? UC_MEM_WRITE : UC_MEM_READ, address, static_cast<int>(size));
        if (!noted && watch_hit_) own_->stop_after_this_instruction();
      });
    } else {
      own_->set_watch(nullptr);
    }
    return;
  }
  if (watching() && watch_engine_ == nullptr) {
    watch_engine_ = open_core_engine();
    uc_hook hook = 0;
    uc_hook_add(watch_engine_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                reinterpret_cast<void *>(hook_data_access), this, 1, 0);
    uc_hook_add(watch_engine_, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(hook_instruction),
                this, 1, 0);
    mem_->map_everything(watch_engine_);
  }
  uc_engine *const wanted = watching() ? watch_engine_ : counted_engine_;
  if (wanted == uc_) return;
  copy_core_state(uc_, wanted);
  if (mem_->code_in_sram()) uc_ctl_remove_cache(wanted, SRAM_BASE, SRAM_BASE + SRAM_SIZE);
  uc_ = wanted;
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
  const uint64_t start = instructions_;
  instruction_limit_ = start + 1;
  run_loop(now() + Board::kStepWait);
  // As on the chip, whose halting step takes the exceptions pending when the instruction
  // ends before it halts: one the instruction pended (SVC, a store to the ICSR or the NVIC)
  // or that came due while it ran is entered, and the core halts before the handler's first
  // instruction (an exception return with another one pending tail-chains into it).
  if (instructions_ != start && debug_halt_.reason == DebugHalt::Reason::None && !stopped()) {
    take_pending_exceptions();
  }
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
