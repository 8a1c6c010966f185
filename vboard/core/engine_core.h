// The board's core on the project's own engine (vboard/engine): the architectural state, the
// translator for code in flash and the reference interpreter for everything it does not
// translate, on a bus that reaches the whole memory map with the CPU's rules (the memories,
// every peripheral window and its bit-band alias, the System Control Space; anything else
// faults). The board's run loop drives it: it runs a number of instructions, stops exactly
// where the board asks (before chosen instructions, after an access that asked for a stop),
// and reports why it stopped; exceptions, faults and time stay the board's.
//
// Registers are named by Unicorn's ARM register numbers, the board's (and its debugger's)
// numbering, and read and written as a debugger does: privileged, whatever CONTROL says.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "coverage_tables.h"
#include "cpu_state.h"
#include "decoder.h"
#include "interpreter.h"
#include "translator.h"

namespace vboard {

class MemoryMap;

class EngineCore {
 public:
  // With `translate` off, every instruction runs on the interpreter.
  EngineCore(MemoryMap &memory, bool translate);
  ~EngineCore();
  EngineCore(const EngineCore &) = delete;
  EngineCore &operator=(const EngineCore &) = delete;

  uint32_t reg(int uc_arm_reg) const;
  void set_reg(int uc_arm_reg, uint32_t value);
  engine::CpuState &state() { return state_; }
  void clear_state() { state_ = engine::CpuState{}; }

  // Runs up to `count` instructions (a requested stop inside an IT block runs on to its end,
  // past the count if need be); gives how many completed and, in `last`, why it stopped.
  uint64_t run(uint64_t count, engine::Step &last);
  // Runs the instruction at the PC on the interpreter, whether it is one to stop before or
  // not (a breakpoint a step starts from); gives 1 when it completed.
  uint64_t step_over(engine::Step &last);
  // Runs as run() does, every instruction on the interpreter with the stops asked afresh
  // (none of the answers kept since the last forget_code()), so that it translates nothing
  // and needs no forget_code() for a breakpoint that came or went: a debugger's step.
  uint64_t run_interpreted(uint64_t count, engine::Step &last);
  // During a run, from a bus access: the instructions of the run before the accessing one;
  // and a request to stop after it (Stop::Requested).
  uint64_t executed() const;
  // During a run, from a bus access: the PC of the engine running (the address after the
  // accessing instruction), where reg() still shows the state the run started from.
  uint32_t access_pc() const;
  void request_stop();
  // While watching: stop right after the accessing instruction, inside an IT block too.
  void stop_after_this_instruction();

  // Instructions the run stops before (Stop::Boundary), asked when code is translated or
  // stepped: call forget_code() when the answer for some instruction changes.
  using StopBefore = std::function<bool(uint32_t pc, const engine::Insn &insn)>;
  void set_stop_before(StopBefore stop_before);
  // Of the instructions to stop before, the calls, returns and tail calls `reports` accepts
  // run on in translated code, which calls `report` after each (engine::Translator::
  // set_branch_reports says which and when, and gives executed() with each); the
  // interpreter stops before them still.
  using ReportBranch = engine::Translator::ReportBranch;
  void set_branch_reports(StopBefore reports, ReportBranch report);
  void forget_code();
  // Blocks the translators made since the core was made (0 without translation).
  uint64_t translated_blocks() const;
  void set_traps(engine::Traps traps);
  // Records what completes into `tables` (nullptr: off); they must outlive the core.
  void set_coverage(const engine::CoverageTables *tables);
  bool event_register() const;
  void set_event_register(bool on);
  // While watching, every data access the core makes is shown to `on_access` (address,
  // size, whether a write) before it is made.
  using AccessWatch = std::function<void(uint32_t address, unsigned size, bool write)>;
  void set_watch(AccessWatch on_access);

 private:
  struct Impl;
  engine::CpuState state_;  // before impl_, which works on it
  std::unique_ptr<Impl> impl_;
};

// The address of a fetch the chip never makes because the region never executes (the
// peripheral, device and system regions): a MemManage fault, where a fetch from executable
// space that holds nothing is a bus fault.
constexpr bool never_executes(uint32_t address) {
  return (address >= 0x40000000U && address < 0x60000000U) || address >= 0xA0000000U;
}

}  // namespace vboard
