// The board's second core: a Unicorn engine that runs stretches of flash code without
// Unicorn's instruction counter, which costs a call per instruction. It counts whole blocks
// instead, from the block cache, and stops before any block that would pass the budget,
// that needs the counted engine or that holds a breakpoint, so it ends on exact instruction
// boundaries only.
//
// It maps flash, SRAM and system memory (the same host buffers as the counted engine) and
// nothing else. Any access to peripheral, bit-band or system control space, any fault and any
// exception ends the stretch in a roll-back: SRAM goes back to the copy taken at its start,
// the counted engine (whose registers were never touched) carries on from there, and the
// block is marked so that the fast engine stops before it from then on. Nothing outside SRAM
// and the core registers can change during a stretch, so a rolled-back stretch leaves no
// trace: a run gives the same result with or without this engine.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "block_cache.h"
#include "coverage_feed.h"

namespace vboard {

class MemoryMap;

// What the board's run loop asks of a fast engine beside Unicorn's counted engine.
class FastCore {
 public:
  virtual ~FastCore() = default;
  struct Result {
    uint64_t executed = 0;     // instructions run
    bool rolled_back = false;  // nothing ran: SRAM and `core` are as they were
    bool stopped = false;      // it stopped before the budget, at an instruction only the
                               // counted engine runs
  };
  // Runs up to `budget` instructions from the state of the engine `core`, and leaves the
  // state it reached in `core`.
  virtual Result run(uc_engine *core, uint64_t budget) = 0;
  // The code changed (flash written): what was decoded or translated of it goes.
  virtual void forget_code() = 0;
};

class FastEngine final : public FastCore {
 public:
  // With `coverage`, the blocks of a stretch are recorded once it is kept.
  FastEngine(MemoryMap &memory, BlockCache &blocks, CoverageRecorder *coverage = nullptr);
  ~FastEngine() override;
  FastEngine(const FastEngine &) = delete;
  FastEngine &operator=(const FastEngine &) = delete;

  // Whole blocks only.
  Result run(uc_engine *core, uint64_t budget) override;

  uc_engine *engine() const { return uc_; }
  void forget_code() override {
    if (coverage_) coverage_->forget_code();
  }

  // Hooks (called from Unicorn's callbacks).
  void on_block(uint32_t address, uint32_t size);
  void on_interrupt();

 private:
  MemoryMap &memory_;
  BlockCache &blocks_;
  uc_engine *uc_ = nullptr;
  std::vector<uint8_t> sram_copy_;
  uint64_t budget_ = 0;
  uint64_t executed_ = 0;
  uint32_t last_block_ = 0;
  bool any_block_ = false;
  bool interrupted_ = false;
  uc_hook hooks_[2] = {};
  std::unique_ptr<CoverageFeed> coverage_;
};

// Copies the architectural core state (registers, stack pointers, masks, CONTROL, xPSR)
// from one Unicorn Cortex-M3 engine to another.
void copy_core_state(uc_engine *from, uc_engine *to);

// The same state as values, read and written privileged (core_registers.h). PC bit 0 is
// the Thumb state when written.
struct CoreStateValues {
  uint32_t xpsr, control, msp, psp, primask, basepri, faultmask;
  uint32_t r[13];
  uint32_t lr, sp, pc;
};
CoreStateValues read_core_state(uc_engine *from);
void write_core_state(uc_engine *to, const CoreStateValues &values);

}  // namespace vboard
