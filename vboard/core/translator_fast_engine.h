// The board's fast engine on the engine's own translator (vboard/engine/translator.h), in
// place of the second Unicorn engine (fast_engine.h). Its bus reaches flash (and its alias
// at 0) and SRAM only and refuses everything else, and the translator stops before every
// instruction the counted engine must run: so every stretch ends on the exact instruction
// where the counted engine carries on - before a register-space access, a fault, a BKPT, a
// fetch outside flash, SVC, WFI, WFE, SEV, YIELD, CPS, MSR, the exclusives (the counted
// engine keeps the exclusive monitor), a branch to itself, a breakpoint and, in Handler
// mode, every instruction that may return from the exception - and no stretch is rolled
// back.
#pragma once

#include <cstdint>
#include <memory>

#include "block_cache.h"
#include "fast_engine.h"

namespace vboard {

class MemoryMap;

class TranslatorFastEngine final : public FastCore {
 public:
  TranslatorFastEngine(MemoryMap &memory, BlockCache &blocks);
  ~TranslatorFastEngine() override;
  TranslatorFastEngine(const TranslatorFastEngine &) = delete;
  TranslatorFastEngine &operator=(const TranslatorFastEngine &) = delete;

  Result run(uc_engine *core, uint64_t budget) override;
  void forget_code() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vboard
