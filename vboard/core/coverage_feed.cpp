#include "coverage_feed.h"

#include "memory_map.h"
#include "thumb_conditions.h"

namespace vboard {
namespace {
constexpr uint8_t kAlways = 0xE;
}  // namespace

// An instruction at `pc` may write the flags: the flags after it are no longer those the
// open ITs saw. Gives the first IT still open (none).
uint32_t CoverageFeed::close_its(Shape &s, uint32_t open, uint32_t pc) {
  for (uint32_t i = open; i < s.it_count; ++i) s.its[i].flags_kept_to = pc;
  return s.it_count;
}

CoverageFeed::CoverageFeed(CoverageRecorder &recorder, const MemoryMap &memory, bool staged)
    : recorder_(recorder), memory_(memory), staged_(staged), shapes_(FLASH_SIZE / 2) {}

void CoverageFeed::learn(Shape &s, uint32_t address, uint32_t size) {
  s = Shape{};
  s.size = size;
  s.end = address + size;
  const uint8_t *code = memory_.code_pointer(address, size);
  if (code == nullptr) return;
  bool flags_written = false;  // by an instruction so far in the block
  uint32_t open = 0;           // the ITs from this one on see the flags as they are now
  uint32_t in_it = 0;          // instructions of the current IT block still to come
  It *current = nullptr;
  uint32_t at = 0;
  while (at + 2 <= size) {
    const uint16_t h = thumb_halfword(code, at);
    const uint32_t len = thumb_is_32bit(h) ? 4 : 2;
    if (at + len > size) break;
    const uint32_t pc = address + at;
    if (in_it > 0) {
      const uint32_t k = current->count++;
      current->pcs[k] = pc;
      const bool writes = thumb_writes_flags(code + at, size - at, true);
      if (writes && current->decidable == 0xFF) current->decidable = static_cast<uint8_t>(k + 1);
      if (--in_it == 0) {
        current->block_end = pc + len;
        if (current->decidable == 0xFF) current->decidable = current->count;
      }
      if (writes) {
        flags_written = true;
        open = close_its(s, open, pc);
      }
    } else if (thumb_is_it(h) && s.it_count == kMaxIts) {
      if (s.more_its == 0) s.more_its = pc;
      in_it = 0;  // what follows is decoded as plain instructions, which is conservative
    } else if (thumb_is_it(h)) {
      current = &s.its[s.it_count++];
      current->pc = pc;
      current->start_flags = !flags_written;
      current->decidable = 0xFF;
      current->flags_kept_to = s.end;
      s.start_flags = s.start_flags || current->start_flags;
      for (uint32_t k = 0; k < thumb_it_length(h); ++k) {
        current->conditions[k] = static_cast<uint8_t>(thumb_it_condition(h, k));
      }
      in_it = thumb_it_length(h);
    } else {
      uint32_t target = 0;
      if (at + len == size && thumb_conditional_branch(code + at, size - at, pc, &target)) {
        s.branch = true;
        s.branch_pc = pc;
        s.target = target;
      }
      if (thumb_writes_flags(code + at, size - at, false)) {
        flags_written = true;
        open = close_its(s, open, pc);
      }
    }
    at += len;
  }
  // An IT block cut off by the block's end: only what lies inside is known.
  if (in_it > 0 && current != nullptr) {
    current->block_end = s.end;
    if (current->decidable == 0xFF) current->decidable = current->count;
  }
}

void CoverageFeed::resolve(uc_engine *uc, uint32_t next_pc, bool ran_to_end) {
  const Shape &s = *pending_;
  const uint32_t start = pending_address_;
  // A block that the next one follows ran to its end; where a run ends inside it (never at
  // its start, see end()), the PC says how far it got.
  const bool whole = ran_to_end || next_pc - start >= s.size;
  const uint32_t stop = whole ? s.end : next_pc;
  note_range(start, stop);
  bool have_end_flags = false;
  uint32_t end_xpsr = 0;
  for (uint32_t i = 0; i < s.it_count; ++i) {
    const It &it = s.its[i];
    if (it.block_end > stop || it.count == 0) continue;  // the IT block did not run
    uint32_t xpsr = start_xpsr_;
    bool known = it.start_flags;
    if (!known && stop <= it.flags_kept_to) {
      if (!have_end_flags) uc_reg_read(uc, UC_ARM_REG_XPSR, &end_xpsr);
      have_end_flags = true;
      xpsr = end_xpsr;
      known = true;
    }
    for (uint32_t k = 0; k < it.count; ++k) {
      if (it.conditions[k] == kAlways) continue;  // IT AL makes nothing conditional
      if (!known || k >= it.decidable) {
        note_branch(it.pcs[k], kUndecided);
      } else {
        note_branch(it.pcs[k], condition_passes(it.conditions[k], xpsr) ? kPassed : kFailed);
      }
    }
  }
  if (s.more_its != 0 && s.more_its < stop) note_more_its(s.more_its, stop);
  if (whole && s.branch && s.target != s.end) {
    if (next_pc == s.target) {
      note_branch(s.branch_pc, kPassed);
    } else if (next_pc == s.end) {
      note_branch(s.branch_pc, kFailed);
    }
  }
}

// The instructions under the ITs in [from, stop) that the block's shape has no room for.
void CoverageFeed::note_more_its(uint32_t from, uint32_t stop) {
  const uint8_t *code = memory_.code_pointer(from, stop - from);
  if (code == nullptr) return;
  uint32_t in_it = 0, k = 0;
  uint16_t it = 0;
  for (uint32_t at = 0; at + 2 <= stop - from;) {
    const uint16_t h = thumb_halfword(code, at);
    if (in_it > 0) {
      if (thumb_it_condition(it, k++) != kAlways) note_branch(from + at, kUndecided);
      --in_it;
    } else if (thumb_is_it(h)) {
      it = h;
      k = 0;
      in_it = thumb_it_length(h);
    }
    at += thumb_is_32bit(h) ? 4 : 2;
  }
}

void CoverageFeed::commit() {
  for (const Event &e : staged_events_) {
    if ((e.a & 1U) != 0) {
      apply_branch(e.a & ~1U, e.b);
    } else {
      recorder_.ran(e.a, e.b);
    }
  }
  staged_events_.clear();
}

}  // namespace vboard
