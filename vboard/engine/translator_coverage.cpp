// The translator's coverage (coverage_tables.h): translated code adds to the owner's tables
// inline, one 64-bit counter at a time (RIP-relative, or through rax, which is free at every
// place these are emitted; the adds change the host flags, so the code after them reads the
// flags from the state).
// - A run of instructions opens (+1 in `ran`) at the block's entry, after the budget check,
//   and closes (-1) at each exit at the end of the last instruction that ran there, known
//   when the exit is emitted; a run that enters a range in the middle of a block opens
//   there.
// - An interpreter step records itself: the run closes before it and opens again after it
//   when the block goes on.
// - A conditional branch counts its outcome on each of its two paths; an instruction an IT
//   block makes conditional counts "passed" before its code and "failed" out of line, after
//   the block's code, on the path its condition takes when it fails.
// - An IT block that may go back to before its IT instruction (whole IT blocks) saves the
//   tables around it first and puts them back when it goes back.
#include "translator_impl.h"

namespace vboard::engine {

using namespace translation;

namespace {

constexpr uint32_t kItWindow = 20;  // bytes an IT block spans at most: IT and four 32-bit

}  // namespace

// One counter up or down by 1: addressed from the instruction when it lies within reach
// (the tables are usually mapped near the code), else through rax.
void Translator::Impl::cover_count(const void *counter, int delta) {
  const int64_t distance =
      reinterpret_cast<intptr_t>(counter) - reinterpret_cast<intptr_t>(getCurr());
  if (distance > INT32_MIN + 64 && distance < INT32_MAX - 64) {
    // cppcheck-suppress arithOperationsOnVoidPointer ; xbyak's RIP-relative operand
    const Xbyak::Address at = qword[rip + counter];
    delta > 0 ? add(at, 1) : sub(at, 1);
    return;
  }
  mov(rax, reinterpret_cast<uint64_t>(counter));
  delta > 0 ? add(qword[rax], 1) : sub(qword[rax], 1);
}

void Translator::Impl::cover_block(uint32_t start) {
  cover_open_ = 0;
  cover_counted_ = false;
  cover_pending_ = nullptr;
  cover_stubs_.clear();
  cover_at(start);
}

// The instruction at `pc` opens a run in each range it lies in that has none open; true when
// that emitted code.
bool Translator::Impl::cover_at(uint32_t pc) {
  if (!covering_) return false;
  bool emitted = false;
  for (unsigned r = 0; r < cover_.count; ++r) {
    if ((cover_open_ & (1U << r)) != 0 || !cover_.in(r, pc)) continue;
    cover_count(cover_.tables.ran + cover_.index(r, pc), 1);
    cover_open_ = static_cast<uint8_t>(cover_open_ | (1U << r));
    emitted = true;
  }
  return emitted;
}

// Before an exit: the open runs end at `end`.
void Translator::Impl::cover_exit(uint32_t end) {
  for (unsigned r = 0; r < cover_.count; ++r) {
    if ((cover_open_ & (1U << r)) == 0) continue;
    cover_count(cover_.tables.ran + cover_.index(r, end), -1);
  }
}

// The runs closed before an interpreter step open again at `at`.
void Translator::Impl::cover_reopen(uint32_t at) {
  for (unsigned r = 0; r < cover_.count; ++r) {
    if ((cover_open_ & (1U << r)) == 0) continue;
    cover_count(cover_.tables.ran + cover_.index(r, at), 1);
  }
}

// The conditional instruction at `pc`: `delta` more times passed or failed.
void Translator::Impl::cover_outcome(uint32_t pc, bool passed, int delta) {
  if (!covering_) return;
  const uint32_t o = cover_.tables.offset(pc);
  if (o == CoverageTables::kOutside) return;
  cover_count((passed ? cover_.tables.passed : cover_.tables.failed) + o / 2, delta);
}

// Where the condition of the IT block's instruction at `pc` jumps when it fails: `skip`
// (after the instruction's code), or, when recorded, a stub that counts the failure and
// goes back to `skip` (cover_failed_back marks it there).
Xbyak::Label &Translator::Impl::cover_failed(uint32_t pc, Xbyak::Label &skip) {
  if (!covering_ || cover_.tables.offset(pc) == CoverageTables::kOutside) return skip;
  CoverStub &stub = cover_stubs_.emplace_back();
  stub.pc = pc;
  cover_pending_ = &stub;
  return stub.entry;
}

void Translator::Impl::cover_failed_back() {
  if (cover_pending_ == nullptr) return;
  cover_pending_->back = getCurr();
  cover_pending_ = nullptr;
}

// The failed paths of the block's IT instructions, after its code.
void Translator::Impl::cover_stubs() {
  for (CoverStub &stub : cover_stubs_) {
    L(stub.entry);
    cover_outcome(stub.pc, false);
    jmp(stub.back, T_NEAR);
  }
  cover_stubs_.clear();
}

// One instruction through the interpreter (helper), which records it: the run closes before
// it and opens again after it if the block goes on there; a "passed" the block's code
// counted for it goes back (the interpreter counts it).
void Translator::Impl::stepped(uint32_t pc, uint32_t next, uint8_t it, uint32_t remaining,
                               bool ends) {
  if (reporting_) {  // the owner steps it
    boundary_exit(pc, remaining);
    return;
  }
  if (!covering_) {
    helper(pc, next, it, remaining, ends);
    return;
  }
  cover_exit(pc);
  if (cover_counted_) cover_outcome(pc, true, -1);
  helper(pc, next, it, remaining, ends);
  if (!ends) cover_reopen(next);
}

// At the IT instruction of an IT block that may go back: the tables it may change (its
// instructions and the ends of their runs, in both ranges) are saved.
void Translator::Impl::cover_save(uint32_t it_pc) {
  if (!covering_) return;
  for (unsigned r = 0; r < cover_.count; ++r) {
    CoverWindow &w = cover_window_[r];
    w.ran_from = cover_.index(r, it_pc);
    const uint32_t to = cover_.index(r, it_pc + kItWindow);
    w.ran_count = to - w.ran_from + 1;
    w.outcome_count = to - w.ran_from;
    for (uint32_t k = 0; k < w.ran_count; ++k) w.ran[k] = cover_.tables.ran[w.ran_from + k];
    for (uint32_t k = 0; k < w.outcome_count; ++k) {
      w.passed[k] = cover_.tables.passed[w.ran_from + k];
      w.failed[k] = cover_.tables.failed[w.ran_from + k];
    }
  }
}

// The IT block went back: the tables as cover_save found them.
void Translator::Impl::cover_restore() {
  if (!covering_) return;
  for (unsigned r = cover_.count; r-- > 0;) {
    const CoverWindow &w = cover_window_[r];
    for (uint32_t k = 0; k < w.ran_count; ++k) cover_.tables.ran[w.ran_from + k] = w.ran[k];
    for (uint32_t k = 0; k < w.outcome_count; ++k) {
      cover_.tables.passed[w.ran_from + k] = w.passed[k];
      cover_.tables.failed[w.ran_from + k] = w.failed[k];
    }
  }
}

}  // namespace vboard::engine
