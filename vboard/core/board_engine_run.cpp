// The board's run of the core on the project's own engine (engine_core.h): a chunk of
// instructions, the instructions the board carries out itself, and what each stop means for
// the board (exceptions, faults, sleep, the debugger's halts). The engine stops exactly where
// asked, so no chunk is rolled back or run again.
#include <cstring>

#include "board_impl.h"
#include "stm32f103_core_registers.h"

namespace vboard {

using engine::Insn;
using engine::Op;
using engine::Step;
using engine::Stop;

namespace {

// An unconditional branch to itself (B . in either encoding).
bool branches_to_itself(const Insn &i) {
  return i.op == Op::B && i.cond == 14 && i.imm == static_cast<uint32_t>(-4);
}

// CPSIE, or MSR to PRIMASK, BASEPRI, BASEPRI_MAX or FAULTMASK: pending exceptions are looked
// at right after it.
bool may_unmask(const Insn &i) {
  return (i.op == Op::Cps && i.cond == 0) || (i.op == Op::Msr && i.imm >= 16 && i.imm <= 19);
}

}  // namespace

// The instructions the engine stops before, for the board to look at: breakpoints, the
// return trap of call(), a branch to itself (idle or spinning), and those after which
// pending exceptions are taken.
bool BoardImpl::own_stops_before(uint32_t pc, const Insn &insn) const {
  return board_stops_before(pc, insn) || (profile_ && profiled_branch(pc, insn));
}

bool BoardImpl::board_stops_before(uint32_t pc, const Insn &insn) const {
  return breakpoints_.count(pc) != 0 || (instruction_limit_ && pc == kCallTrap) ||
         branches_to_itself(insn) || may_unmask(insn);
}

// The profiled branches stopped before for the profile alone: the translator may report
// those itself (note_branch) instead of stopping.
bool BoardImpl::own_reports(uint32_t pc, const Insn &insn) const {
  return profile_ && profiled_branch(pc, insn) && !board_stops_before(pc, insn);
}

// With a profile: the instructions that may call, return or tail-call, which the board
// steps itself to see where they went. A branch is a tail call only to a function's start.
bool BoardImpl::profiled_branch(uint32_t pc, const Insn &insn) const {
  switch (insn.op) {
    case Op::Bl:
    case Op::Blx:
    case Op::Bx:
      return true;
    case Op::B:
      return function_starts_.count(pc + 4 + insn.imm) != 0;
    default:
      return engine::writes_pc_as_data(insn);
  }
}

// The profiled instruction at `pc` completed (LR was `lr_before`): the call, return or tail
// call it made, if any.
void BoardImpl::note_profiled(uint32_t pc, const Insn &insn, uint32_t lr_before) {
  const uint32_t to = reg(UC_ARM_REG_PC);
  const uint32_t next = pc + insn.size;
  if (insn.op == Op::Bl || insn.op == Op::Blx) {
    // Not when an IT condition failed: then neither the PC nor LR moved.
    if (to != next || reg(UC_ARM_REG_LR) != lr_before) {
      note_branch(engine::BranchKind::Call, pc, to, next, instructions_);
    }
    return;
  }
  // A branch to the next instruction is a tail call too when a function starts there.
  if (insn.op == Op::B) {
    if (to == pc + 4 + insn.imm)
      note_branch(engine::BranchKind::TailCall, pc, to, next, instructions_);
    return;
  }
  note_branch(engine::BranchKind::Branch, pc, to, next, instructions_);
}

// A call, tail call or branch from `site` to `to` (`next` after it) with `now` instructions
// run, the branch counted: what the profile makes of it. The translator reports those it
// runs itself (own_reports), the board those it steps (note_profiled).
void BoardImpl::note_branch(engine::BranchKind kind, uint32_t site, uint32_t to, uint32_t next,
                            uint64_t now) {
  switch (kind) {
    case engine::BranchKind::Call:
      profile_->call(site, to, next, now);
      return;
    case engine::BranchKind::TailCall:
      profile_->tail_call(site, to, now);
      return;
    case engine::BranchKind::Branch:
      if (to == next) return;
      if (!profile_->branch(to, now) && function_starts_.count(to) != 0) {
        profile_->tail_call(site, to, now);
      }
      return;
  }
}

void BoardImpl::execute_own(uint64_t count) {
  if (const uint32_t ccr = scs_.ccr(); ccr != own_ccr_) {
    own_ccr_ = ccr;
    own_->set_traps({(ccr & SCB_CCR_DIV_0_TRP) != 0, (ccr & SCB_CCR_UNALIGN_TRP) != 0});
  }
  // A debugger's step runs on the interpreter: it translates nothing (no block for every PC
  // it stops at) and leaves the translations as they are until the next run, which brings
  // them up to the breakpoints of its time.
  if (!stepping_ && own_breakpoints_ != blocks_->breakpoint_generation()) {
    own_breakpoints_ = blocks_->breakpoint_generation();
    if (own_breakpoint_list_ != breakpoints_) {
      own_breakpoint_list_ = breakpoints_;
      own_->forget_code();
    }
  }
  own_->set_event_register(event_);
  running_ = true;
  uint64_t done = 0;
  Step last;
  for (;;) {
    // The count may end inside an IT block: the core goes on to its end, as it does for a
    // requested stop, so that it stops between IT blocks only.
    if (done >= count && (watch_hit_ || !own_->state().in_it_block())) {
      last = Step{};
      break;
    }
    const uint64_t n = done < count ? count - done : 1;
    const uint64_t ran = stepping_ ? own_->run_interpreted(n, last) : own_->run(n, last);
    done += ran;
    cycles_ += ran;
    instructions_ += ran;
    if (!options_.counted_engine_only && !watching() && !stepping_) fast_instructions_ += ran;
    if (last.stop == Stop::Boundary) {
      if (!own_boundary(count, done)) break;
      continue;
    }
    if (last.stop != Stop::None) break;
  }
  event_ = own_->event_register();
  running_ = false;
  if (last.stop != Stop::Boundary) own_stopped(last);
}

// Stopped before an instruction the board looks at first (own_stops_before), `done` of the
// chunk's `count` instructions run; true when the run goes on.
bool BoardImpl::own_boundary(uint64_t count, uint64_t &done) {
  const uint32_t pc = reg(UC_ARM_REG_PC);
  if (breakpoints_.count(pc) != 0 && skip_breakpoint_at_ != pc) {
    debug_halt_ = {DebugHalt::Reason::Breakpoint, pc, WatchKind::Write};
    return false;
  }
  if (instruction_limit_ && pc == kCallTrap) return false;
  uint16_t h1 = 0, h2 = 0;
  if (const uint8_t *code = mem_->code_pointer(pc, 4)) {
    std::memcpy(&h1, code, 2);
    std::memcpy(&h2, code + 2, 2);
  } else if (const uint8_t *half = mem_->code_pointer(pc, 2)) {
    std::memcpy(&h1, half, 2);
  }
  const Insn insn = engine::decode(h1, h2);
  if (branches_to_itself(insn) && !own_->state().in_it_block()) {
    // A branch to itself never leaves: only an interrupt gets out, so the time to the next
    // event is skipped, each pass one instruction of one cycle; where none can preempt it,
    // the firmware has stopped.
    if (spin_is_final()) {
      report_spin();
      return false;
    }
    const uint64_t left = count > done ? count - done : 0;
    if (coverage_) coverage_->ran(pc, pc + insn.size, left);
    cycles_ += left;
    instructions_ += left;
    done += left;
    return false;
  }
  Step last;
  const uint32_t lr_before = reg(UC_ARM_REG_LR);
  const uint64_t ran = own_->step_over(last);
  cycles_ += ran;
  instructions_ += ran;
  done += ran;
  if (profile_ && ran != 0 && last.stop == Stop::None && profiled_branch(pc, insn)) {
    note_profiled(pc, insn, lr_before);
  }
  if (last.stop != Stop::None) {
    own_stopped(last);
    return false;
  }
  // After an instruction that may unmask exceptions the board looks at them first.
  return !may_unmask(insn);
}

// What a stop of the engine means for the board.
void BoardImpl::own_stopped(const Step &last) {
  const uint32_t pc = reg(UC_ARM_REG_PC);
  switch (last.stop) {
    case Stop::None:
    case Stop::Boundary:
    case Stop::Requested:
      return;
    case Stop::Undefined:
      return raise_fault(kUsageFault, SCB_CFSR_UNDEFINSTR, 0);
    case Stop::InvalidState:
      return raise_fault(kUsageFault, SCB_CFSR_INVSTATE, 0);
    case Stop::NoCoprocessor:
      return raise_fault(kUsageFault, SCB_CFSR_NOCP, 0);
    case Stop::Unaligned:
      return raise_fault(kUsageFault, SCB_CFSR_UNALIGNED, 0);
    case Stop::DivideByZero:
      return raise_fault(kUsageFault, SCB_CFSR_DIVBYZERO, 0);
    case Stop::DataBusFault:
      scs_.set_bfar(last.address);
      return raise_fault(kBusFault, SCB_CFSR_PRECISERR | SCB_CFSR_BFARVALID, 0);
    case Stop::FetchFault:
      // A fetch from a region that never executes is a MemManage fault (the default memory
      // map's execute-never regions); from executable space with nothing there, a bus fault.
      if (never_executes(pc)) return raise_fault(kMemManage, SCB_CFSR_IACCVIOL, 0);
      return raise_fault(kBusFault, SCB_CFSR_IBUSERR, 0);
    case Stop::Breakpoint:
      // With a debugger attached (halting debug enabled) the core halts on the BKPT itself.
      if (debugger_attached_) {
        debug_halt_ = {DebugHalt::Reason::Breakpoint, pc, WatchKind::Write};
        return;
      }
      return raise_fault(kHardFault, 0, SCB_HFSR_DEBUGEVT);
    case Stop::Svc:
      exc_.set_pending(kSvCall, true);
      if (!exc_.preempts(kSvCall, execution_priority())) {
        exc_.set_pending(kSvCall, false);
        raise_fault(kHardFault, 0, SCB_HFSR_FORCED);
      }
      return;
    case Stop::Wfi:
      sleep_ = Sleep::UntilInterrupt;
      return;
    case Stop::Wfe:
      sleep_ = Sleep::UntilEvent;  // the event register was clear (the engine takes a set one)
      return;
    case Stop::ExceptionReturn:
      return handle_exception_return(last.address | 1U);
  }
}

}  // namespace vboard
