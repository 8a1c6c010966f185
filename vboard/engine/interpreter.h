// The reference interpreter: executes decoded ARMv7-M Thumb instructions one at a time, with
// the architecture's exact semantics. Exception entry, return and the fault registers belong
// to the board; the interpreter stops and says why, leaving the state at the instruction
// boundary the board needs (the faulting instruction not executed; SVC, WFI, WFE and an
// exception return completed).
#pragma once

#include <cstdint>
#include <vector>

#include "bus.h"
#include "coverage_tables.h"
#include "cpu_state.h"
#include "decoder.h"

namespace vboard::engine {

enum class Stop : uint8_t {
  None,             // the instruction ran; nothing for the board to do
  Undefined,        // UsageFault UNDEFINSTR (undefined or unpredictable encoding)
  InvalidState,     // UsageFault INVSTATE (execution with EPSR.T clear)
  NoCoprocessor,    // UsageFault NOCP
  Unaligned,        // UsageFault UNALIGNED
  DivideByZero,     // UsageFault DIVBYZERO (when trapping is enabled)
  DataBusFault,     // precise BusFault on a data access; Step::address is the address
  FetchFault,       // fault fetching the instruction at the PC
  Breakpoint,       // BKPT, not executed
  Svc,              // SVC executed; the PC is the return address
  Wfi,              // WFI executed
  Wfe,              // WFE executed
  ExceptionReturn,  // a branch to EXC_RETURN in Handler mode; Step::address is the value
  Boundary,         // (translator) before an instruction its owner asked it to stop at, not
                    // executed
  Requested,        // (translator) after the instruction during which the owner called
                    // Translator::request_stop() (or after the IT block it was in)
};

struct Step {
  Stop stop = Stop::None;
  uint32_t address = 0;
};

// Traps the board's configuration control register enables.
struct Traps {
  bool divide_by_zero = false;
  bool unaligned = false;
};

// Whether `i` in an IT block raises a UsageFault whatever its condition: a conditional branch
// or IT, a write to the PC before the block's last instruction, an undefined, unpredictable
// or coprocessor encoding (NOCP for the last, UNDEFINSTR for the others).
bool refused_in_it_block(const Insn &i, bool last_in_it);

class Interpreter {
 public:
  Interpreter(CpuState &state, Bus &bus) : s_(state), bus_(bus) {}

  void set_traps(Traps traps) { traps_ = traps; }
  // Keeps what it decodes of the code in `code` (plain memory, Bus::code_memory()) instead of
  // decoding it again at every step; forget_decoded() after that memory changes.
  void cache_decoding(HostRange code);
  void forget_decoded();
  // SEV and the event register: set by SEV (and by the board for exceptions); WFE clears
  // it instead of stopping when it is set.
  bool event_register() const { return event_; }
  void set_event_register(bool on) { event_ = on; }
  // Coverage of the instructions that complete, recorded into the tables (coverage_tables.h)
  // at each step; nullptr turns it off. The tables are copied, the arrays they point at are
  // the owner's.
  void set_coverage(const CoverageTables *tables) {
    covering_ = tables != nullptr && tables->size != 0;
    if (covering_) coverage_ = tables->normalised();
  }

  // Executes one instruction. Instructions that did not stop count as run.
  Step step();
  // Executes up to `count` instructions, stopping after the first one that stops; returns
  // how many completed (a faulting instruction does not count, an SVC or WFI does).
  uint64_t run(uint64_t count, Step &last);

 private:
  Step execute(const Insn &insn, uint32_t pc);
  bool fetch_decoded(uint32_t pc, Insn &insn, Step &fault);
  bool condition_passed(unsigned cond) const;
  uint32_t reg(unsigned r, uint32_t pc) const { return r == 15 ? pc + 4 : s_.r[r]; }
  bool load_write_pc(uint32_t value, Step &out);
  void advance_it();
  int branch_outcome(const Insn &insn) const;

  CpuState &s_;
  Bus &bus_;
  Traps traps_;
  bool event_ = false;
  HostRange cached_code_;
  std::vector<Insn> decoded_;        // by halfword of cached_code_
  std::vector<uint8_t> is_decoded_;  // by halfword of cached_code_
  bool covering_ = false;
  CoverageTables coverage_;
};

}  // namespace vboard::engine
