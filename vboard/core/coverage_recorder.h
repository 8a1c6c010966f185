// Execution coverage of the code in flash, as any engine reports it: "the instructions in
// [begin, end) ran" once per block (or part of a block) executed, and "the conditional
// instruction at pc: its condition passed / failed" for every conditional branch and every
// instruction an IT makes conditional. Recording changes nothing of a run.
//
// The counts are kept in flash-sized tables: the ranges in a difference array (two
// additions per block, summed up when read), the conditions per halfword.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "block_cache.h"
#include "coverage_tables.h"
#include "stm32f103_memory_map.h"

namespace vboard {

struct BranchCounts {
  uint64_t taken = 0;      // condition passed (a branch went to its target)
  uint64_t not_taken = 0;  // condition failed
  uint64_t undecided = 0;  // ran, but the engine could not tell which way
};

// What was recorded: the times each instruction ran, by address (flash or its alias at 0
// count as one), and the outcomes of conditional instructions that ran.
struct CoverageData {
  std::vector<uint64_t> hits;                 // by halfword of flash
  std::map<uint32_t, BranchCounts> branches;  // by flash address (0x08000000 + offset)
  uint64_t hits_at(uint32_t address) const {
    const uint32_t offset = BlockCache::flash_offset(address);
    return offset != BlockCache::kNotFlash && offset / 2 < hits.size() ? hits[offset / 2] : 0;
  }
};

class CoverageRecorder {
 public:
  CoverageRecorder();

  // The instructions in [begin, end) each ran `times` more times. Code outside flash is
  // not recorded.
  void ran(uint32_t begin, uint32_t end, uint64_t times = 1) {
    const uint32_t b = BlockCache::flash_offset(begin);
    if (b == BlockCache::kNotFlash || end <= begin) return;
    diff_[b / 2] += static_cast<int64_t>(times);
    diff_[std::min<uint64_t>(b + uint64_t{end - begin}, FLASH_SIZE) / 2] -=
        static_cast<int64_t>(times);
  }
  // The conditional instruction at `pc` ran and its condition passed (`taken`) or failed.
  void branch(uint32_t pc, bool taken) {
    const uint32_t o = BlockCache::flash_offset(pc);
    if (o != BlockCache::kNotFlash) ++(taken ? taken_ : not_taken_)[o / 2];
  }
  // The conditional instruction at `pc` ran, its outcome unseen.
  void undecided(uint32_t pc) {
    const uint32_t o = BlockCache::flash_offset(pc);
    if (o != BlockCache::kNotFlash) ++undecided_[o / 2];
  }

  CoverageData data() const;
  void clear();
  // The same record as tables an engine adds to directly (coverage_tables.h): flash, and its
  // alias at 0. They stay where they are for the recorder's lifetime.
  engine::CoverageTables tables() {
    return {FLASH_BASE, 0, FLASH_SIZE, diff_.data(), taken_.data(), not_taken_.data()};
  }

 private:
  std::vector<int64_t> diff_;  // by halfword of flash, one more at the end
  std::vector<uint64_t> taken_, not_taken_, undecided_;
};

}  // namespace vboard
