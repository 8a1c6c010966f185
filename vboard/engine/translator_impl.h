// The translator's parts (translator.h has the interface): the memory translated code
// reaches, and Translator::Impl, the code generator with its block cache and run loop. Its
// members are defined by translator.cpp (the run loop and the cache),
// translator_emit.cpp (registers, flags, exits, memory accesses) and translator_block.cpp
// (a block's scan, flag liveness and instructions).
#pragma once

#include <xbyak/xbyak.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "decoder.h"
#include "translator.h"

namespace vboard::engine {
namespace translation {

constexpr size_t kCodeSize = 16U << 20;     // host code buffer
constexpr size_t kBlockReserve = 1U << 18;  // room a block needs at most (flush below it)
constexpr uint32_t kMaxBlock = 48;
constexpr uint32_t kTableBits = 12;

// Why translated code returned to the run loop (in eax).
enum Exit : uint32_t {
  kExitLink = 1,  // a chain slot asks for its target; Runtime::exit_slot names it
  kExitLookup,    // an indirect branch missed the table; the target is in r[15]
  kExitBudget,    // the budget does not cover the block at r[15]
  kExitStop,      // an interpreter step stopped; Runtime::stop holds it
  kExitWritePc,   // BXWritePC of r[15] whose target is not in the table (even, EXC_RETURN, new)
};

// A write an IT block stepped or run as a whole made, to undo when one of its instructions
// stops (whole IT blocks, translator.h).
struct Written {
  uint32_t address;
  uint32_t size;
  uint32_t old;
};
constexpr uint32_t kUndoCapacity = 8;  // an IT block writes at most 4 words through here
static_assert(sizeof(Written) == 12);  // log_store addresses its entries so

struct Runtime {   // reached from translated code at a fixed offset of rbx
  int64_t budget;  // instructions left (spilled from r15)
  uint64_t nz;     // N and Z while translated code runs (Impl::nz)
  // Instructions taken from the budget that have not completed yet, while the interpreter
  // steps one: the stepped one and the rest of its block (Translator::executed()).
  int64_t pending;
  void *impl;  // the Translator::Impl
  uint32_t exit_slot;
  uint8_t stop_requested;  // Translator::request_stop() during this run: 1 after the IT
                           // block, 2 right after the instruction
  Step stop;
  // Whole IT blocks: the state before the IT instruction of the IT block running (taken
  // when `active` is set), the budget there, and the writes made since.
  CpuState snapshot;
  int64_t snapshot_budget;
  uint8_t active;
  uint8_t logging;  // UndoBus logs
  uint32_t undo_count;
  Written undo[kUndoCapacity];
};

struct Entry {  // indirect-branch table entry: the guest PC | 1 (~0 when empty) and its code
  uint64_t pc;
  const uint8_t *code;
};

// Everything translated code reaches, addressed from rbx (which points at `s`).
struct Area {
  CpuState s;
  Runtime rt;
  Entry table[1U << kTableBits];
};

// The bus the interpreter steps through: the owner's, logging the old value of each write
// while Runtime::logging is set.
struct UndoBus final : Bus {
  explicit UndoBus(Bus &b) : inner(b) {}
  bool read(uint32_t address, unsigned size, uint32_t &value) override {
    return inner.read(address, size, value);
  }
  bool write(uint32_t address, unsigned size, uint32_t value) override;
  bool read_unprivileged(uint32_t address, unsigned size, uint32_t &value) override {
    return inner.read_unprivileged(address, size, value);
  }
  bool write_unprivileged(uint32_t address, unsigned size, uint32_t value) override;
  bool fetch(uint32_t address, uint16_t &halfword) override {
    return inner.fetch(address, halfword);
  }
  HostRange code_memory() override { return inner.code_memory(); }
  HostRange data_memory() override { return inner.data_memory(); }

  Bus &inner;
  Runtime *rt = nullptr;

 private:
  void log_old_value(uint32_t address, unsigned size);
};

// Instructions that never stop (no memory access, no trap, no system effect).
inline bool never_stops(const Insn &i) {
  switch (i.op) {
    case Op::Udiv:
    case Op::Sdiv:
      return false;
    case Op::Nop:
    case Op::B:
    case Op::Bl:
    case Op::Bx:  // a fault for the target comes at the next instruction, after the block
    case Op::Blx:
      return true;
    default:
      return i.op >= Op::And && i.op <= Op::Adr && i.rd != 15;
  }
}

// A load or store an IT block run as a whole may hold: on a stop inside the block,
// the state and its writes go back to before the IT instruction.
inline bool undoable_access(const Insn &i) {
  return ((i.op == Op::Ldr || i.op == Op::Str) && i.rd != 15 && i.rn != 15) ||
         (i.op == Op::Ldm && i.rn != 15);  // loads only: the snapshot undoes them
}

struct Slot {  // a chained exit: the jump to patch and its target
  uint8_t *jmp_site;
  uint32_t target;
};

inline bool counts_when_stopping(Stop stop) {
  return stop == Stop::Svc || stop == Stop::Wfi || stop == Stop::Wfe ||
         stop == Stop::ExceptionReturn || stop == Stop::Requested;
}

inline uint8_t advance_it(uint8_t it) {
  return (it & 7U) == 0 ? 0 : static_cast<uint8_t>((it & 0xE0U) | ((it << 1) & 0x1FU));
}

inline bool ends_block(const Insn &i) {
  switch (i.op) {
    case Op::B:
    case Op::Bl:
    case Op::Bx:
    case Op::Blx:
    case Op::Cbz:
    case Op::Cbnz:
    case Op::Tbb:
    case Op::Tbh:
    case Op::Undefined:
    case Op::Unpredictable:
    case Op::Svc:
    case Op::Bkpt:
    case Op::Wfi:
    case Op::Wfe:
    case Op::Msr:
    case Op::Cps:
      return true;
    default:
      return writes_pc_as_data(i);
  }
}

// Coverage tables (coverage_tables.h) as translated code reaches them: the base range and,
// when it differs, the alias.
struct CoverageRanges {
  CoverageTables tables;
  uint32_t start[2] = {};
  unsigned count = 0;
  bool in(unsigned r, uint32_t pc) const { return pc - start[r] < tables.size; }
  // The index in `ran` of `pc` in range r, held to the range.
  uint32_t index(unsigned r, uint32_t pc) const {
    const int64_t o = int64_t{pc} - start[r];
    return tables.end_index(o < 0 ? 0 : static_cast<uint64_t>(o));
  }
};

constexpr int kN = offsetof(CpuState, n), kZ = offsetof(CpuState, z), kC = offsetof(CpuState, c),
              kV = offsetof(CpuState, v);
constexpr int kIt = offsetof(CpuState, itstate);

}  // namespace translation

struct Translator::Impl : Xbyak::CodeGenerator {
  explicit Impl(Bus &b);

  uint64_t run(uint64_t count, Step &last);
  void flush();

  // --- the code around blocks
  void emit_enter_exit();
  void spill();
  void fill();
  void jump_to_exit() { jmp(exit_entry_, T_NEAR); }

  // --- guest registers
  static int pinned(unsigned r);
  Xbyak::Reg32 host(unsigned r) const { return Xbyak::Reg32(pinned(r)); }
  Xbyak::Address slot(unsigned r) { return dword[rbx + reg_offset(r)]; }
  static int reg_offset(unsigned r) {
    return static_cast<int>(offsetof(CpuState, r) + 4 * size_t{r});
  }
  void load(const Xbyak::Reg32 &dst, unsigned r, uint32_t pc);
  void store(unsigned r, const Xbyak::Reg32 &src);
  void load_operand(const Xbyak::Reg32 &dst, unsigned r);

  // --- flags
  void nz(const Xbyak::Reg32 &result);
  void nzcv_add(const Xbyak::Reg32 &result);
  void nzcv_sub(const Xbyak::Reg32 &result);
  bool operand2(const Insn &i, uint32_t pc, bool carry);
  struct Source {  // a second operand: an immediate or a host register
    bool is_imm;
    uint32_t imm;
    Xbyak::Reg32 reg;
  };
  Source source2(const Insn &i, uint32_t pc, bool carry);
  void finish_logical(bool sf, const Xbyak::Reg32 &d, unsigned rd, int &kind_now);
  void cond_fail_jump(unsigned cond, Xbyak::Label &skip);
  bool host_jump(unsigned cond, int kind, Xbyak::Label &to);

  // --- exits and the interpreter
  void chain_exit(uint32_t target);
  void table_jump(Xbyak::Label &miss);
  void indirect_exit();
  void bx_exit();
  void helper(uint32_t pc, uint32_t next, uint8_t it, uint32_t remaining, bool ends);

  // --- memory
  void host_load(const Xbyak::Reg32 &v, const Xbyak::Reg64 &base, unsigned size, bool sign);
  bool mem(const Insn &i, uint32_t pc, uint32_t next, uint8_t it, uint32_t remaining, bool &ended);
  bool multiple(const Insn &i, uint32_t pc, uint32_t next, uint8_t it, uint32_t remaining,
                bool &ended);

  // --- blocks
  std::vector<std::pair<Insn, uint32_t>> scan(uint32_t start);
  static std::vector<uint8_t> flags_needed(const std::vector<std::pair<Insn, uint32_t>> &insns);
  const uint8_t *translate(uint32_t start);
  const uint8_t *block(uint32_t pc);
  struct At {  // where an instruction sits in its block
    uint32_t pc, next;
    uint8_t it;          // the IT state it runs with
    bool in_it, sf;      // inside an IT block; sets the flags
    bool conditional;    // its code is skipped when the IT condition fails
    uint32_t remaining;  // instructions of the block from it on
  };
  bool emit_native(const Insn &i, const At &at, int host_kind, int &kind_now, bool &ended);
  bool emit_data_processing(const Insn &i, const At &at, int &kind_now);
  bool emit_branch(const Insn &i, const At &at, int host_kind, bool &ended);

  static uint32_t step_helper(translation::Runtime *rt);
  // A single load or store outside flash and SRAM straight on the bus (access_direct).
  void access_direct(const Insn &i, uint32_t next, uint32_t remaining, Xbyak::Label &interpret);
  static uint64_t access_helper(translation::Runtime *rt, uint32_t address, uint32_t value,
                                uint32_t how);

  bool stops_before(uint32_t pc, const Insn &insn) const {
    return stop_before_ && stop_before_(pc, insn);
  }
  // --- reported branches (translator_report.cpp)
  bool reported(uint32_t pc, const Insn &insn, bool in_it) const;
  void report_branch(BranchKind kind, uint32_t site, uint32_t next, const uint32_t *target);
  void boundary_exit(uint32_t pc, uint32_t remaining);
  static void report_helper(translation::Runtime *rt, uint32_t site, uint32_t target, uint32_t next,
                            uint32_t kind, int64_t budget);
  bool stops_before_pc(uint32_t pc, int64_t budget);
  Step interpret_one();
  void finish_it_block(Step &last);
  bool step_it_block(Step &last);
  void undo_writes();
  bool it_group_undoable(const std::vector<std::pair<Insn, uint32_t>> &insns, size_t it_at) const;
  void emit_snapshot(uint32_t it_pc, uint32_t back);
  void log_store(unsigned size);
  static void snapshot_helper(translation::Runtime *rt, uint32_t it_pc, uint32_t back);

  // --- coverage (translator_coverage.cpp): the run of instructions since the block's
  // entry (or since the last interpreter step) is recorded at each exit, the outcome of a
  // conditional instruction on each of its paths, an interpreter step by the interpreter.
  void cover_count(const void *counter, int delta);
  void cover_block(uint32_t start);
  bool cover_at(uint32_t pc);
  void cover_exit(uint32_t end);
  void cover_reopen(uint32_t at);
  void cover_outcome(uint32_t pc, bool passed, int delta = 1);
  Xbyak::Label &cover_failed(uint32_t pc, Xbyak::Label &skip);
  void cover_failed_back();
  void cover_stubs();
  void stepped(uint32_t pc, uint32_t next, uint8_t it, uint32_t remaining, bool ends);
  void cover_save(uint32_t it_pc);
  void cover_restore();
  struct CoverStub {  // the failed path of an IT block's instruction, out of line
    Xbyak::Label entry;
    const uint8_t *back = nullptr;
    uint32_t pc = 0;
  };
  struct CoverWindow {  // the tables around an IT block that may go back
    uint32_t ran_from = 0, ran_count = 0, outcome_count = 0;
    int64_t ran[11];
    uint64_t passed[10], failed[10];
  };
  bool covering_ = false;
  translation::CoverageRanges cover_;
  uint8_t cover_open_ = 0;      // ranges with a run open where code is being emitted
  bool cover_counted_ = false;  // the instruction being emitted counted its condition passed
  CoverStub *cover_pending_ = nullptr;  // its failed path, placed after it
  std::deque<CoverStub> cover_stubs_;
  CoverWindow cover_window_[2];

  std::unique_ptr<translation::Area> area_;
  StopBefore stop_before_;
  StopBefore reports_;
  ReportBranch report_;
  bool reporting_ = false;  // the instruction being emitted reports its branch
  bool whole_it_blocks_ = false;
  bool code_memory_only_ = false;
  CpuState &s;
  Bus &bus;
  translation::UndoBus undo_bus_;
  Interpreter interp;
  translation::Runtime &rt;
  Traps traps_;
  HostRange code_, data_;
  bool has_lzcnt_;
  int32_t k_rt_, k_table_;
  std::unordered_map<uint32_t, const uint8_t *> blocks_;
  std::unordered_set<uint32_t> starts_at_stop_;  // no block: its first instruction stops
  std::vector<translation::Slot> slots_;
  const uint8_t *enter_code_ = nullptr;
  const uint8_t *exit_entry_ = nullptr;
  uint64_t generation_ = 0;  // counts flushes
  uint64_t translated_ = 0;  // counts translate() calls that made a block
  uint64_t count_ = 0;       // asked of the run in progress
  uint8_t need_ = 0xF;       // flags of the instruction being emitted read later: N 8 Z 4 C 2 V 1
  bool logging_stores_ = false;  // emitting an IT block run as a whole: log its writes
};

}  // namespace vboard::engine
