// How an engine built on Unicorn's block hook feeds the coverage recorder. The hook says a
// block starts; that the block before it then ran to its end, and where it went, is known
// only at the next block (or when the run ends, from the PC):
//  - a block that ends in B<cond>, CBZ or CBNZ went to the branch's target (taken) or on to
//    the next instruction (not taken);
//  - a block that a run leaves inside ran up to the PC;
//  - the instructions an IT makes conditional run inside the block, unseen by the hook.
//    Their conditions are tested on the flags at the IT instruction, which are the flags at
//    the block's start when no instruction before the IT in the block may write them, or
//    the flags where the block (or run) ended when none after the IT may. Otherwise (or
//    after a flag-setting instruction inside the IT block) the outcome is counted as
//    undecided.
// Staged, the feed keeps what it saw until commit() (or discard(), for a stretch rolled back).
#pragma once

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "coverage_recorder.h"

namespace vboard {

class MemoryMap;

class CoverageFeed {
 public:
  CoverageFeed(CoverageRecorder &recorder, const MemoryMap &memory, bool staged);

  // A block of `size` bytes at `address` starts on `uc` (the one before ran whole).
  void block(uc_engine *uc, uint32_t address, uint32_t size) {
    if (pending_ != nullptr) resolve(uc, address, true);
    const uint32_t offset = BlockCache::flash_offset(address);
    if (offset == BlockCache::kNotFlash) {
      pending_ = nullptr;
      return;
    }
    Shape &s = shapes_[offset / 2];
    if (s.size != size) learn(s, address, size);
    pending_ = &s;
    pending_address_ = address;
    if (s.start_flags) uc_reg_read(uc, UC_ARM_REG_XPSR, &start_xpsr_);
  }
  // The block announced last did not run (the hook stopped the engine before it).
  void cancel() { pending_ = nullptr; }
  // The run on `uc` ended with the PC at `pc`. `between_blocks`: the engine stops only
  // before blocks it does not announce, so the block announced last ran to its end, wherever
  // it went (on into itself too, or back into its own middle: a loop whose head lies inside
  // the block that first reached it). Otherwise the PC says how far it ran: at its start it
  // did not run at all (the instruction counter or a stop request ended the run right after
  // the hook, and the engine's own count of instructions takes it so), inside it up to the
  // PC, outside it whole.
  void end(uc_engine *uc, uint32_t pc, bool between_blocks) {
    if (pending_ != nullptr && (between_blocks || pc != pending_address_)) {
      resolve(uc, pc, between_blocks);
    }
    pending_ = nullptr;
  }
  // The instructions in [begin, end) ran `times` times (a loop the board skips through).
  void ran(uint32_t begin, uint32_t end, uint64_t times) { recorder_.ran(begin, end, times); }

  // The code changed (a new image, a debugger's write into flash): decode it afresh.
  void forget_code() {
    std::fill(shapes_.begin(), shapes_.end(), Shape{});
    pending_ = nullptr;
  }

  void commit();
  void discard() {
    staged_events_.clear();
    pending_ = nullptr;
  }
  // A staged feed holds this many events at most before the engine must commit.
  bool full() const { return staged_events_.size() >= kMaxStaged; }

 private:
  static constexpr uint32_t kMaxIts = 4;
  struct It {
    uint32_t pc = 0;             // the IT instruction
    uint32_t block_end = 0;      // past its last conditional instruction
    uint32_t flags_kept_to = 0;  // end of the run of instructions after it that keep flags
    uint32_t pcs[4] = {};        // its conditional instructions
    uint8_t conditions[4] = {};
    uint8_t count = 0;
    uint8_t decidable = 0;     // up to the first one that may write the flags, inclusive
    bool start_flags = false;  // the flags at the block's start are the IT's
  };
  struct Shape {
    uint32_t size = 0;  // 0: not decoded
    uint32_t end = 0;
    uint32_t branch_pc = 0;  // the conditional branch that ends the block, if any
    uint32_t target = 0;
    bool branch = false;
    bool start_flags = false;  // some IT reads the flags at the block's start
    uint8_t it_count = 0;
    It its[kMaxIts];
    uint32_t more_its = 0;  // the first IT past kMaxIts, whose instructions count undecided
  };
  struct Event {
    uint32_t a;  // begin of a range, or a conditional instruction's PC | 1
    uint32_t b;  // end of a range, or an outcome
  };
  static constexpr uint32_t kFailed = 0, kPassed = 1, kUndecided = 2;
  static constexpr size_t kMaxStaged = 1U << 20;

  void learn(Shape &s, uint32_t address, uint32_t size);
  void note_more_its(uint32_t from, uint32_t stop);
  static uint32_t close_its(Shape &s, uint32_t open, uint32_t pc);
  void resolve(uc_engine *uc, uint32_t next_pc, bool ran_to_end);
  void note_range(uint32_t begin, uint32_t end) {
    if (staged_) {
      staged_events_.push_back({begin, end});
    } else {
      recorder_.ran(begin, end);
    }
  }
  void note_branch(uint32_t pc, uint32_t outcome) {
    if (staged_) {
      staged_events_.push_back({pc | 1U, outcome});
    } else {
      apply_branch(pc, outcome);
    }
  }
  void apply_branch(uint32_t pc, uint32_t outcome) {
    if (outcome == kUndecided) {
      recorder_.undecided(pc);
    } else {
      recorder_.branch(pc, outcome == kPassed);
    }
  }

  CoverageRecorder &recorder_;
  const MemoryMap &memory_;
  const bool staged_;
  std::vector<Shape> shapes_;  // by halfword of flash: blocks starting there
  Shape *pending_ = nullptr;
  uint32_t pending_address_ = 0;
  uint32_t start_xpsr_ = 0;
  std::vector<Event> staged_events_;
};

}  // namespace vboard
