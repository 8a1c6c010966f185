// The translator (see translator.h). A block is a run of up to kMaxBlock instructions ending
// at a branch or an instruction that may change the execution state; its code:
// - subtracts the block's instruction count from the budget first and leaves, untouched, to
//   single steps when the budget does not cover it, so a run stops at the exact count;
// - keeps r0-r5, r12 and SP and the budget in host registers (spilled around every call);
// - computes only the flags a later instruction of the block may read, but every flag
//   wherever an instruction may stop (before every helper call and at every block end);
// - takes the condition of a branch or an IT block from the host flags of the flag-setting
//   instruction before it when it can;
// - reaches flash and SRAM inline behind a range check, everything else (and the rest of the
//   instructions) through the reference interpreter one instruction at a time;
// - ends in a jump patched to the next block once that is translated (direct branches), or
//   a look-up in a direct-mapped table of blocks (indirect branches).
//
// This file: the block cache, the code around blocks and the run loop.
#include "translator.h"

#include <xbyak/xbyak_util.h>

#include <cstring>
#include <utility>

#include "translator_impl.h"

namespace vboard::engine {

using namespace translation;

Translator::Impl::Impl(Bus &b)
    : Xbyak::CodeGenerator(kCodeSize),
      area_(std::make_unique<Area>()),
      s(area_->s),
      bus(b),
      undo_bus_(b),
      interp(area_->s, undo_bus_),
      rt(area_->rt),
      code_(b.code_memory()),
      data_(b.data_memory()),
      has_lzcnt_(Xbyak::util::Cpu().has(Xbyak::util::Cpu::tLZCNT)) {
  k_rt_ = static_cast<int32_t>(offsetof(Area, rt));
  k_table_ = static_cast<int32_t>(offsetof(Area, table));
  if (code_.size < 4) code_ = HostRange{};
  if (data_.size < 4) data_ = HostRange{};
  rt.impl = this;
  undo_bus_.rt = &rt;
  if (code_.size != 0) interp.cache_decoding(code_);
  flush();
}

void Translator::Impl::flush() {
  reset();
  interp.forget_decoded();
  blocks_.clear();
  starts_at_stop_.clear();
  slots_.clear();
  for (auto &e : area_->table) e = Entry{~0ULL, nullptr};
  ++generation_;
  emit_enter_exit();
}

// enter(code): saves the callee-saved registers, loads the pinned ones and jumps to `code`
// (rdi); every exit jumps to exit_entry_ with the Exit in eax.
void Translator::Impl::emit_enter_exit() {
  enter_code_ = getCurr();
  push(rbx);
  push(rbp);
  push(r12);
  push(r13);
  push(r14);
  push(r15);
  sub(rsp, 8);  // the stack 16-byte aligned for calls into the interpreter
  mov(rbx, reinterpret_cast<uint64_t>(&area_->s));
  fill();
  jmp(rdi);
  exit_entry_ = getCurr();
  spill();
  add(rsp, 8);
  pop(r15);
  pop(r14);
  pop(r13);
  pop(r12);
  pop(rbp);
  pop(rbx);
  ret();
}

// Whether the instruction at `pc` is one to stop before with `budget` instructions left
// (false when it cannot be fetched: the interpreter reports that).
bool Translator::Impl::stops_before_pc(uint32_t pc, int64_t budget) {
  if (!stop_before_ && !whole_it_blocks_) return false;
  uint16_t h1 = 0, h2 = 0;
  if (!bus.fetch(pc, h1) || (is_32bit(h1) && !bus.fetch(pc + 2, h2))) return false;
  const Insn insn = decode(h1, h2);
  if (whole_it_blocks_ && insn.op == Op::It && !s.in_it_block()) {
    // The IT instruction and the 1-4 instructions it makes conditional.
    const int64_t length = 1 + 4 - __builtin_ctz(insn.imm | 0x10U);
    if (length > budget) return true;
  }
  return stop_before_ && stop_before_(pc, insn);
}

// With whole IT blocks: the IT instruction at the PC and its block, stepped as one (the
// budget covers them). When one of them stops, or is one to stop before, the writes and the
// state go back to before the IT instruction and the run stops there (Stop::Boundary).
bool Translator::Impl::step_it_block(Step &last) {
  const CpuState before = s;
  const bool event = interp.event_register();
  cover_save(s.r[15]);
  rt.undo_count = 0;
  rt.logging = 1;
  int64_t ran = 0;
  bool whole = true;
  do {
    if (ran > 0 && stops_before_pc(s.r[15], INT64_MAX)) {
      whole = false;
      break;
    }
    rt.pending = -ran;
    const Step step = interp.step();
    ++ran;
    if (step.stop != Stop::None) whole = false;
  } while (whole && s.in_it_block());
  rt.logging = 0;
  if (!whole) {
    undo_writes();
    cover_restore();
    s = before;
    interp.set_event_register(event);
    last = {Stop::Boundary, s.r[15]};
    return false;
  }
  rt.budget -= ran;
  return true;
}

// The writes logged since the IT instruction go back, last first.
void Translator::Impl::undo_writes() {
  for (uint32_t k = rt.undo_count; k-- > 0;) {
    bus.write(rt.undo[k].address, rt.undo[k].size, rt.undo[k].old);
  }
  rt.undo_count = 0;
}

// Called from translated code at the IT instruction of an IT block run as a whole.
void Translator::Impl::snapshot_helper(Runtime *rt, uint32_t it_pc, uint32_t back) {
  auto *self = static_cast<Impl *>(rt->impl);
  rt->snapshot = self->s;
  rt->snapshot.r[15] = it_pc;
  rt->snapshot.itstate = 0;
  rt->snapshot_budget = rt->budget + back;
  rt->undo_count = 0;
  rt->active = 1;
  self->cover_save(it_pc);
}

// One instruction through the interpreter (rt.pending says how many of the budget it and
// its block hold). After it, a stop its owner asked for during it ends the run.
Step Translator::Impl::interpret_one() {
  const Step step = interp.step();
  if (step.stop == Stop::None && rt.stop_requested != 0) return {Stop::Requested, s.r[15]};
  return step;
}

// A requested stop waits for the end of the IT block the stopping instruction is in, so the
// owner takes the core over between IT blocks only. The budget may run out on the way.
void Translator::Impl::finish_it_block(Step &last) {
  while (s.in_it_block()) {
    rt.pending = 0;
    const Step step = interp.step();
    if (step.stop != Stop::None) {
      if (counts_when_stopping(step.stop)) --rt.budget;
      last = step;
      return;
    }
    --rt.budget;
  }
}

// The block at `pc`, translated if it is not yet; it takes its place in the table of
// indirect branches (where another block may have been).
const uint8_t *Translator::Impl::block(uint32_t pc) {
  if (code_memory_only_ && pc - code_.base >= code_.size) return nullptr;
  auto it = blocks_.find(pc);
  if (it == blocks_.end()) return starts_at_stop_.count(pc) != 0 ? nullptr : translate(pc);
  area_->table[(pc >> 1) & ((1U << kTableBits) - 1)] = {pc | 1U, it->second};
  return it->second;
}

uint64_t Translator::Impl::run(uint64_t count, Step &last) {
  constexpr uint64_t kMaxCount = static_cast<uint64_t>(INT64_MAX);
  if (count > kMaxCount) count = kMaxCount;
  rt.budget = static_cast<int64_t>(count);
  rt.pending = 0;
  rt.stop_requested = 0;
  count_ = count;
  rt.active = 0;
  rt.logging = 0;
  last = Step{};
  // One instruction through the interpreter; false when the run ends.
  auto single_step = [&] {
    if (rt.budget <= 0) return false;
    if (stops_before_pc(s.r[15], rt.budget)) {
      last = {Stop::Boundary, s.r[15]};
      return false;
    }
    if (whole_it_blocks_ && !s.in_it_block()) {
      uint16_t h = 0;
      if (bus.fetch(s.r[15], h) && (h & 0xFF00U) == 0xBF00U && (h & 0xFU) != 0) {
        if (!step_it_block(last)) return false;
        return rt.budget > 0;
      }
    }
    rt.pending = 0;
    last = interpret_one();
    if (last.stop != Stop::None) {
      if (counts_when_stopping(last.stop)) --rt.budget;
      if (last.stop == Stop::Requested && rt.stop_requested == 1) finish_it_block(last);
      return false;
    }
    return --rt.budget > 0;
  };
  using Enter = uint32_t (*)(const uint8_t *);
  for (;;) {
    const uint32_t pc = s.r[15];
    // Not in Thumb state, inside an IT block or at EXC_RETURN: the interpreter's cases.
    if (!s.thumb || s.itstate != 0 || (pc & 0xF0000000U) == 0xF0000000U) {
      if (!single_step()) break;
      continue;
    }
    const uint8_t *code = block(pc);
    if (code == nullptr) {
      if (!single_step()) break;
      continue;
    }
    const uint32_t why = reinterpret_cast<Enter>(const_cast<uint8_t *>(enter_code_))(code);
    if (why == kExitLink) {
      const Slot link = slots_[rt.exit_slot];  // a copy: translating adds slots
      const uint64_t generation = generation_;
      const uint8_t *target = block(link.target);
      if (target != nullptr && generation == generation_) {
        const auto rel = static_cast<int32_t>(target - (link.jmp_site + 5));
        std::memcpy(link.jmp_site + 1, &rel, 4);
      }
    } else if (why == kExitWritePc) {  // BXWritePC: EXC_RETURN or an interworking branch
      const uint32_t v = s.r[15];
      if (s.handler_mode() && (v & 0xF0000000U) == 0xF0000000U) {
        last = {Stop::ExceptionReturn, v};
        break;
      }
      s.thumb = (v & 1U) != 0;
      s.r[15] = v & ~1U;
    } else if (why == kExitBudget) {
      if (!single_step()) break;  // too few left for the whole block
    } else if (why == kExitStop) {
      if (whole_it_blocks_ && rt.active != 0 && s.in_it_block()) {
        // Inside an IT block run as a whole: back to before its IT instruction.
        undo_writes();
        cover_restore();
        s = rt.snapshot;
        rt.budget = rt.snapshot_budget;
        rt.active = 0;
        last = {Stop::Boundary, s.r[15]};
        break;
      }
      last = rt.stop;
      if (counts_when_stopping(last.stop)) --rt.budget;
      if (last.stop == Stop::Requested && rt.stop_requested == 1) finish_it_block(last);
      break;
    }
  }
  return static_cast<uint64_t>(static_cast<int64_t>(count) - rt.budget);
}

Translator::Translator(CpuState &state, Bus &bus)
    : impl_(std::make_unique<Impl>(bus)), state_(state) {}
Translator::~Translator() = default;

void Translator::set_traps(Traps traps) {
  if (traps.unaligned != impl_->traps_.unaligned) impl_->flush();  // the inline checks change
  impl_->traps_ = traps;
  impl_->interp.set_traps(traps);
}
bool Translator::event_register() const {
  return impl_->interp.event_register();
}
void Translator::set_event_register(bool on) {
  impl_->interp.set_event_register(on);
}
void Translator::flush() {
  impl_->flush();
}
uint64_t Translator::translated_blocks() const {
  return impl_->translated_;
}
void Translator::set_code_memory_only(bool on) {
  impl_->code_memory_only_ = on;
  impl_->flush();
}
void Translator::request_stop(bool finish_it_block) {
  impl_->rt.stop_requested = finish_it_block ? 1 : 2;
}
uint64_t Translator::executed() const {
  const auto &rt = impl_->rt;
  return static_cast<uint64_t>(static_cast<int64_t>(impl_->count_) - rt.budget - rt.pending);
}
const CpuState &Translator::running_state() const {
  return impl_->s;
}
void Translator::set_whole_it_blocks(bool on) {
  impl_->whole_it_blocks_ = on;
  impl_->flush();  // the blocks end elsewhere
}
void Translator::set_coverage(const CoverageTables *tables) {
  Impl &t = *impl_;
  t.covering_ = tables != nullptr && tables->size != 0;
  t.cover_ = CoverageRanges{};
  if (t.covering_) {
    t.cover_.tables = tables->normalised();
    t.cover_.start[0] = t.cover_.tables.base;
    t.cover_.start[1] = t.cover_.tables.alias;
    t.cover_.count = t.cover_.tables.alias != t.cover_.tables.base ? 2 : 1;
  }
  t.interp.set_coverage(t.covering_ ? &t.cover_.tables : nullptr);
  t.flush();
}
void Translator::set_stop_before(StopBefore stop_before) {
  impl_->stop_before_ = std::move(stop_before);
  impl_->flush();
}
void Translator::set_branch_reports(StopBefore reports, ReportBranch report) {
  impl_->reports_ = std::move(reports);
  impl_->report_ = std::move(report);
  impl_->flush();
}

uint64_t Translator::run(uint64_t count, Step &last) {
  impl_->s = state_;
  const uint64_t done = impl_->run(count, last);
  state_ = impl_->s;
  return done;
}

}  // namespace vboard::engine

namespace vboard::engine::translation {

void UndoBus::log_old_value(uint32_t address, unsigned size) {
  uint32_t old = 0;
  if (rt != nullptr && rt->logging != 0 && rt->undo_count < kUndoCapacity &&
      inner.read(address, size, old)) {
    rt->undo[rt->undo_count++] = {address, size, old};
  }
}

bool UndoBus::write(uint32_t address, unsigned size, uint32_t value) {
  log_old_value(address, size);
  return inner.write(address, size, value);
}

bool UndoBus::write_unprivileged(uint32_t address, unsigned size, uint32_t value) {
  log_old_value(address, size);
  return inner.write_unprivileged(address, size, value);
}

}  // namespace vboard::engine::translation
