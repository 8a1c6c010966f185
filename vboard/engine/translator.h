// The translator: ARMv7-M Thumb blocks to x86-64 code, behind the same interface as the
// reference interpreter (run up to N instructions from a CpuState on a Bus, say how many ran
// and why it stopped). What it does not emit natively, and the slow path of every memory
// access, runs through the reference interpreter one instruction at a time, so the two give
// the same results instruction for instruction.
//
// Flash and SRAM (Bus::code_memory and Bus::data_memory) are reached inline; everything else
// goes through the Bus. Translated code is not invalidated when it is overwritten: call
// flush() after changing memory that holds code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "bus.h"
#include "coverage_tables.h"
#include "cpu_state.h"
#include "interpreter.h"

namespace vboard::engine {

// A call, return or tail call translated code reports (Translator::set_branch_reports).
enum class BranchKind : uint32_t {
  Call,      // BL or BLX: entered `target`, to come back to `next`
  Branch,    // BX, or a load into the PC: went to `target` (a return, a tail call, or neither)
  TailCall,  // B to the start of a function
};

class Translator {
 public:
  Translator(CpuState &state, Bus &bus);
  ~Translator();
  Translator(const Translator &) = delete;
  Translator &operator=(const Translator &) = delete;

  void set_traps(Traps traps);
  bool event_register() const;
  void set_event_register(bool on);

  // Executes up to `count` instructions, stopping after the first one that stops; returns
  // how many completed (as Interpreter::run).
  uint64_t run(uint64_t count, Step &last);
  // Drops every translated block.
  void flush();
  // Blocks translated since the translator was made, flushes or not.
  uint64_t translated_blocks() const;
  // For the bus, during an access of the run in progress: the instructions of the run that
  // completed before the accessing one.
  uint64_t executed() const;
  // For the bus, during an access of the run in progress: the state the run works on (the
  // privilege the accessing instruction runs at).
  const CpuState &running_state() const;
  // For the bus, during an access: end the run after the accessing instruction completes
  // (Stop::Requested), or, inside an IT block and with `finish_it_block`, after the block's
  // last instruction; the count may run over for that. A fault of the instruction stops the
  // run as usual.
  void request_stop(bool finish_it_block = true);
  // Instructions to stop before, unexecuted, with Stop::Boundary (none by default): asked
  // once per instruction when it is translated or stepped, so flush() when the answer
  // changes. Inside an IT block the block ends before the IT instruction instead, and the
  // block's instructions are stepped up to the boundary.
  using StopBefore = std::function<bool(uint32_t pc, const Insn &insn)>;
  void set_stop_before(StopBefore stop_before);
  // Instructions to stop before that `reports` also accepts (BL, BLX, BX, B, a load of the
  // PC, outside IT blocks) run in translated code instead, which calls `report` right
  // after each completes, before the next instruction: from the instruction at `site` to
  // `target` (bit 0 clear; an exception return is not reported), `next` the address after
  // it, `executed` the instructions of the run completed with it (as executed() gives). Where the
  // translator would step one (its slow path, a BLX to an even address or to the next instruction)
  // it stops before it as before. Flushes; nullptrs turn it off.
  using ReportBranch = std::function<void(BranchKind kind, uint32_t site, uint32_t target,
                                          uint32_t next, uint64_t executed)>;
  void set_branch_reports(StopBefore reports, ReportBranch report);
  // When on, a run never ends inside an IT block it did not start in: an IT block that
  // the count would end inside, or one of whose instructions stops (a fault, a boundary),
  // is not run, and the run stops before its IT instruction (Stop::Boundary) with the
  // state and the memory written through the bus as they were there. IT blocks that may
  // stop are stepped as one, reading each word before writing it (for buses whose reads
  // have no side effects).
  void set_whole_it_blocks(bool on);
  // When on, only code in Bus::code_memory() is translated; code elsewhere (in RAM, which
  // the program may overwrite) runs on the interpreter, so no translation goes stale.
  void set_code_memory_only(bool on);
  // Coverage of the instructions that complete (coverage_tables.h), recorded as the
  // interpreter records it, count for count: translated code adds to the tables inline,
  // interpreter steps through the interpreter. nullptr turns it off. Flushes; the tables
  // are copied, the arrays they point at are the owner's.
  void set_coverage(const CoverageTables *tables);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;  // runs on its own copy of the state
  CpuState &state_;
};

}  // namespace vboard::engine
