// The translator (see translator.h). A block is a run of up to kMaxBlock instructions ending
// at a branch or an instruction that may change the execution state; its code:
// - subtracts the block's instruction count from the budget first and leaves, untouched, to
//   single steps when the budget does not cover it, so a run stops at the exact count;
// - keeps r0-r5, r12 and SP and the budget in host registers (spilled around every call);
// - computes only the flags a later instruction of the block may read, but every flag
//   wherever an instruction may stop (before every helper call and at every block end);
// - takes the condition of a branch or an IT block from the host flags of the flag-setting
//   instruction before it when it can;
// - reaches flash and SRAM inline behind a range check, everything else (and the rest of the
//   instructions) through the reference interpreter one instruction at a time;
// - ends in a jump patched to the next block once that is translated (direct branches), or
//   a look-up in a direct-mapped table of blocks (indirect branches).
#include "translator.h"

#include <xbyak/xbyak.h>
#include <xbyak/xbyak_util.h>

#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "decoder.h"

namespace vboard::engine {
namespace {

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
  kExitWritePc,   // BXWritePC of r[15] that is not a plain Thumb branch
};

struct Runtime {   // reached from translated code at a fixed offset of rbx
  int64_t budget;  // instructions left (spilled from r15)
  void *impl;      // the Translator::Impl
  uint32_t exit_slot;
  Step stop;
};

struct Entry {  // indirect-branch table entry: the guest PC (~0 when empty) and its code
  uint64_t pc;
  const uint8_t *code;
};

// Everything translated code reaches, addressed from rbx (which points at `s`).
struct Area {
  CpuState s;
  Runtime rt;
  Entry table[1U << kTableBits];
};

struct Slot {  // a chained exit: the jump to patch and its target
  uint8_t *jmp_site;
  uint32_t target;
};

bool counts_when_stopping(Stop stop) {
  return stop == Stop::Svc || stop == Stop::Wfi || stop == Stop::Wfe ||
         stop == Stop::ExceptionReturn;
}

uint8_t advance_it(uint8_t it) {
  return (it & 7U) == 0 ? 0 : static_cast<uint8_t>((it & 0xE0U) | ((it << 1) & 0x1FU));
}

bool ends_block(const Insn &i) {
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
    case Op::Ldm:
      return (i.reg_list & 0x8000U) != 0;
    case Op::Ldr:
    case Op::Mov:
    case Op::Add:
      return i.rd == 15;
    default:
      return false;
  }
}

}  // namespace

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
  static int reg_offset(unsigned r) { return static_cast<int>(offsetof(CpuState, r) + 4 * r); }
  void load(const Xbyak::Reg32 &dst, unsigned r, uint32_t pc);
  void store(unsigned r, const Xbyak::Reg32 &src);
  void load_operand(const Xbyak::Reg32 &dst, unsigned r);

  // --- flags
  void nz();
  void nzcv_add();
  void nzcv_sub();
  bool operand2(const Insn &i, uint32_t pc, bool carry);
  void cond_fail_jump(unsigned cond, Xbyak::Label &skip);
  bool host_jump(unsigned cond, int kind, Xbyak::Label &to);

  // --- exits and the interpreter
  void chain_exit(uint32_t target);
  void indirect_exit();
  void bx_exit();
  void helper(uint32_t pc, uint32_t next, uint8_t it, uint32_t remaining, bool ends);

  // --- memory
  void host_load(const Xbyak::Reg32 &v, const Xbyak::Reg64 &base, unsigned size, bool sign);
  bool mem(const Insn &i, uint32_t pc, uint32_t next, uint8_t it, uint32_t remaining);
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

  static uint32_t step_helper(Runtime *rt);

  std::unique_ptr<Area> area_;
  CpuState &s;
  Bus &bus;
  Interpreter interp;
  Runtime &rt;
  Traps traps_;
  HostRange code_, data_;
  bool has_lzcnt_;
  int32_t k_rt_, k_table_;
  std::unordered_map<uint32_t, const uint8_t *> blocks_;
  std::vector<Slot> slots_;
  const uint8_t *enter_code_ = nullptr;
  const uint8_t *exit_entry_ = nullptr;
  uint64_t generation_ = 0;  // counts flushes
  uint8_t need_ = 0xF;       // flags of the instruction being emitted read later: N 8 Z 4 C 2 V 1
};

namespace {
constexpr int kN = offsetof(CpuState, n), kZ = offsetof(CpuState, z), kC = offsetof(CpuState, c),
              kV = offsetof(CpuState, v);
constexpr int kIt = offsetof(CpuState, itstate);
}  // namespace

Translator::Impl::Impl(Bus &b)
    : Xbyak::CodeGenerator(kCodeSize),
      area_(std::make_unique<Area>()),
      s(area_->s),
      bus(b),
      interp(area_->s, b),
      rt(area_->rt),
      code_(b.code_memory()),
      data_(b.data_memory()),
      has_lzcnt_(Xbyak::util::Cpu().has(Xbyak::util::Cpu::tLZCNT)) {
  k_rt_ = static_cast<int32_t>(offsetof(Area, rt));
  k_table_ = static_cast<int32_t>(offsetof(Area, table));
  if (code_.size < 4) code_ = HostRange{};
  if (data_.size < 4) data_ = HostRange{};
  rt.impl = this;
  flush();
}

void Translator::Impl::flush() {
  reset();
  blocks_.clear();
  slots_.clear();
  for (auto &e : area_->table) e = Entry{~0ULL, nullptr};
  ++generation_;
  emit_enter_exit();
}

// enter(code): saves the callee-saved registers, loads the pinned ones and jumps to `code`
// (rdi); every exit jumps to exit_entry_ with the Exit in eax.
void Translator::Impl::emit_enter_exit() {
  enter_code_ = getCurr();
  push(rbx);
  push(rbp);
  push(r12);
  push(r13);
  push(r14);
  push(r15);
  sub(rsp, 8);  // the stack 16-byte aligned for calls into the interpreter
  mov(rbx, reinterpret_cast<uint64_t>(&area_->s));
  fill();
  jmp(rdi);
  exit_entry_ = getCurr();
  spill();
  add(rsp, 8);
  pop(r15);
  pop(r14);
  pop(r13);
  pop(r12);
  pop(rbp);
  pop(rbx);
  ret();
}

int Translator::Impl::pinned(unsigned r) {
  switch (r) {
    case 0:
      return 8;
    case 1:
      return 9;
    case 2:
      return 10;
    case 3:
      return 11;
    case 4:
      return 12;
    case 5:
      return 13;
    case 12:
      return 5;  // ebp
    case 13:
      return 14;
    default:
      return -1;
  }
}

constexpr unsigned kPinned[] = {0, 1, 2, 3, 4, 5, 12, 13};

void Translator::Impl::spill() {
  for (unsigned r : kPinned) mov(slot(r), host(r));
  mov(qword[rbx + k_rt_ + offsetof(Runtime, budget)], r15);
}

void Translator::Impl::fill() {
  for (unsigned r : kPinned) mov(host(r), slot(r));
  mov(r15, qword[rbx + k_rt_ + offsetof(Runtime, budget)]);
}

void Translator::Impl::load(const Xbyak::Reg32 &dst, unsigned r, uint32_t pc) {
  if (r == 15) {
    mov(dst, pc + 4);
  } else {
    load_operand(dst, r);
  }
}

void Translator::Impl::load_operand(const Xbyak::Reg32 &dst, unsigned r) {
  if (pinned(r) >= 0) {
    mov(dst, host(r));
  } else {
    mov(dst, slot(r));
  }
}

void Translator::Impl::store(unsigned r, const Xbyak::Reg32 &src) {
  if (pinned(r) >= 0) {
    mov(host(r), src);
  } else {
    mov(slot(r), src);
  }
}

void Translator::Impl::nz() {
  if (need_ & 8) sets(byte[rbx + kN]);
  if (need_ & 4) setz(byte[rbx + kZ]);
}
void Translator::Impl::nzcv_add() {
  nz();
  if (need_ & 2) setc(byte[rbx + kC]);
  if (need_ & 1) seto(byte[rbx + kV]);
}
void Translator::Impl::nzcv_sub() {
  nz();
  if (need_ & 2) setnc(byte[rbx + kC]);
  if (need_ & 1) seto(byte[rbx + kV]);
}

// Operand2 into ecx; with `carry`, the shifter carry into C.
bool Translator::Impl::operand2(const Insn &i, uint32_t pc, bool carry) {
  if (i.operand == Operand::Imm) {
    mov(ecx, i.imm);
    if (carry && i.imm_carry) mov(byte[rbx + kC], static_cast<uint8_t>(i.imm >> 31));
    return true;
  }
  load(ecx, i.rm, pc);
  const unsigned a = i.shift_amount;
  switch (i.shift) {
    case Shift::Lsl:
      if (a) {
        shl(ecx, a);
        if (carry) setc(byte[rbx + kC]);
      }
      return true;
    case Shift::Lsr:
      if (a < 32) {
        shr(ecx, a);
        if (carry) setc(byte[rbx + kC]);
      } else {
        if (carry) {
          bt(ecx, 31);
          setc(byte[rbx + kC]);
        }
        xor_(ecx, ecx);
      }
      return true;
    case Shift::Asr:
      if (a < 32) {
        sar(ecx, a);
        if (carry) setc(byte[rbx + kC]);
      } else {
        sar(ecx, 31);
        if (carry) {
          bt(ecx, 0);
          setc(byte[rbx + kC]);
        }
      }
      return true;
    case Shift::Ror:
      ror(ecx, a);
      if (carry) setc(byte[rbx + kC]);
      return true;
    case Shift::Rrx:
      mov(dl, byte[rbx + kC]);
      shr(dl, 1);
      rcr(ecx, 1);
      if (carry) setc(byte[rbx + kC]);
      return true;
  }
  return false;
}

// Jumps to `skip` when the condition fails (flags in the state's bytes).
void Translator::Impl::cond_fail_jump(unsigned cond, Xbyak::Label &skip) {
  const bool inv = cond & 1U;
  auto fail_if_zero = [&] { inv ? jne(skip, T_NEAR) : je(skip, T_NEAR); };
  auto fail_if_nonzero = [&] { inv ? je(skip, T_NEAR) : jne(skip, T_NEAR); };
  switch (cond >> 1) {
    case 0:
      cmp(byte[rbx + kZ], 0);
      fail_if_zero();
      break;
    case 1:
      cmp(byte[rbx + kC], 0);
      fail_if_zero();
      break;
    case 2:
      cmp(byte[rbx + kN], 0);
      fail_if_zero();
      break;
    case 3:
      cmp(byte[rbx + kV], 0);
      fail_if_zero();
      break;
    case 4:  // HI: C and not Z
      mov(al, byte[rbx + kZ]);
      xor_(al, 1);
      and_(al, byte[rbx + kC]);
      fail_if_zero();
      break;
    case 5:  // GE: N == V
      mov(al, byte[rbx + kN]);
      cmp(al, byte[rbx + kV]);
      fail_if_nonzero();
      break;
    case 6:  // GT: not Z and N == V
      mov(al, byte[rbx + kN]);
      xor_(al, byte[rbx + kV]);
      or_(al, byte[rbx + kZ]);
      fail_if_nonzero();
      break;
    default:
      break;
  }
}

// A jump to `to` taken when `cond` holds, from the host flags the previous instruction left
// (kind 1: a subtraction, 2: an addition, 3: a logical result); false if it cannot.
bool Translator::Impl::host_jump(unsigned cond, int kind, Xbyak::Label &to) {
  if (kind == 0) return false;
  if (kind == 3 && cond != 0 && cond != 1 && cond != 4 && cond != 5) return false;
  switch (cond) {
    case 0:
      je(to, T_NEAR);
      return true;
    case 1:
      jne(to, T_NEAR);
      return true;
    case 2:
      kind == 1 ? jae(to, T_NEAR) : jb(to, T_NEAR);
      return true;
    case 3:
      kind == 1 ? jb(to, T_NEAR) : jae(to, T_NEAR);
      return true;
    case 4:
      js(to, T_NEAR);
      return true;
    case 5:
      jns(to, T_NEAR);
      return true;
    case 6:
      jo(to, T_NEAR);
      return true;
    case 7:
      jno(to, T_NEAR);
      return true;
    case 8:
      if (kind != 1) return false;
      ja(to, T_NEAR);
      return true;
    case 9:
      if (kind != 1) return false;
      jbe(to, T_NEAR);
      return true;
    case 10:
      jge(to, T_NEAR);
      return true;
    case 11:
      jl(to, T_NEAR);
      return true;
    case 12:
      jg(to, T_NEAR);
      return true;
    case 13:
      jle(to, T_NEAR);
      return true;
    default:
      return false;
  }
}

// An exit to `target`, a direct jump once the target is translated.
void Translator::Impl::chain_exit(uint32_t target) {
  auto it = blocks_.find(target);
  if (it != blocks_.end()) {
    jmp(it->second, T_NEAR);
    return;
  }
  auto *site = const_cast<uint8_t *>(getCurr());
  jmp(getCurr() + 5, T_NEAR);  // patched to the target's code by the run loop
  mov(slot(15), target);
  mov(dword[rbx + k_rt_ + offsetof(Runtime, exit_slot)], static_cast<uint32_t>(slots_.size()));
  slots_.push_back({site, target});
  mov(eax, kExitLink);
  jump_to_exit();
}

// An indirect branch to eax (bit 0 clear), also in r[15]: through the table.
void Translator::Impl::indirect_exit() {
  Xbyak::Label miss;
  mov(ecx, eax);
  shr(ecx, 1);
  and_(ecx, (1U << kTableBits) - 1);
  shl(ecx, 4);
  cmp(rax, qword[rbx + rcx + k_table_]);
  jne(miss);
  jmp(qword[rbx + rcx + k_table_ + 8]);
  L(miss);
  mov(eax, kExitLookup);
  jump_to_exit();
}

// BXWritePC of eax: plain Thumb targets through the table, an even target or EXC_RETURN
// through the run loop.
void Translator::Impl::bx_exit() {
  Xbyak::Label slow;
  test(al, 1);
  jz(slow, T_NEAR);
  cmp(eax, 0xF0000000U);
  jae(slow, T_NEAR);
  and_(eax, ~1U);
  mov(slot(15), eax);
  indirect_exit();
  L(slow);
  mov(slot(15), eax);
  mov(eax, kExitWritePc);
  jump_to_exit();
}

// One instruction through the interpreter. `remaining` instructions of the block (this one
// included) go back to the budget when it stops.
void Translator::Impl::helper(uint32_t pc, uint32_t next, uint8_t it, uint32_t remaining,
                              bool ends) {
  mov(slot(15), pc);
  mov(byte[rbx + kIt], it);
  spill();
  lea(rdi, ptr[rbx + k_rt_]);
  mov(rax, reinterpret_cast<uint64_t>(&Impl::step_helper));
  call(rax);
  fill();
  Xbyak::Label ok, same;
  test(eax, eax);
  jz(ok);
  add(r15, remaining);
  mov(eax, kExitStop);
  jump_to_exit();
  L(ok);
  mov(eax, slot(15));
  if (ends) {
    indirect_exit();
    return;
  }
  cmp(eax, next);
  je(same, T_NEAR);
  indirect_exit();
  L(same);
}

uint32_t Translator::Impl::step_helper(Runtime *rt) {
  auto *self = static_cast<Impl *>(rt->impl);
  rt->stop = self->interp.step();
  return rt->stop.stop == Stop::None ? 0 : 1;
}

void Translator::Impl::host_load(const Xbyak::Reg32 &v, const Xbyak::Reg64 &base, unsigned size,
                                 bool sign) {
  switch (size) {
    case 1:
      sign ? movsx(v, byte[base + rdi]) : movzx(v, byte[base + rdi]);
      break;
    case 2:
      sign ? movsx(v, word[base + rdi]) : movzx(v, word[base + rdi]);
      break;
    default:
      mov(v, dword[base + rdi]);
      break;
  }
}

// A single load or store: the address into eax, the access inline in flash (loads) or SRAM,
// the interpreter otherwise.
bool Translator::Impl::mem(const Insn &i, uint32_t pc, uint32_t next, uint8_t it,
                           uint32_t remaining) {
  if (i.rd == 15 || (i.rn == 15 && i.op == Op::Str)) return false;
  const unsigned sz = i.mem_size;
  if (i.rn == 15) {
    mov(eax, (pc + 4) & ~3U);
  } else {
    load_operand(eax, i.rn);
  }
  if (i.operand == Operand::Reg) {
    load_operand(ecx, i.rm);
    if (i.shift_amount) shl(ecx, i.shift_amount);
  } else {
    mov(ecx, i.imm);
  }
  if (i.add) {
    lea(edx, ptr[eax + ecx]);
  } else {
    mov(edx, eax);
    sub(edx, ecx);
  }
  if (i.index) mov(eax, edx);
  // eax: the address; edx: the written-back base
  Xbyak::Label slow, done, in_data;
  if (traps_.unaligned && sz > 1) {
    test(al, sz - 1);
    jnz(slow, T_NEAR);
  }
  const Xbyak::Reg32 v = esi;
  if (i.op == Op::Ldr && code_.host != nullptr) {
    lea(edi, ptr[eax + static_cast<int32_t>(0U - code_.base)]);
    cmp(edi, code_.size - sz);
    ja(in_data);
    mov(rcx, reinterpret_cast<uint64_t>(code_.host));
    host_load(v, rcx, sz, i.mem_signed);
    jmp(done, T_NEAR);
  }
  L(in_data);
  if (data_.host == nullptr) {
    jmp(slow, T_NEAR);
  } else {
    lea(edi, ptr[eax + static_cast<int32_t>(0U - data_.base)]);
    cmp(edi, data_.size - sz);
    ja(slow, T_NEAR);
    mov(rcx, reinterpret_cast<uint64_t>(data_.host));
    if (i.op == Op::Ldr) {
      host_load(v, rcx, sz, i.mem_signed);
    } else {
      load_operand(v, i.rd);
      switch (sz) {
        case 1:
          mov(byte[rcx + rdi], sil);
          break;
        case 2:
          mov(word[rcx + rdi], si);
          break;
        default:
          mov(dword[rcx + rdi], v);
          break;
      }
    }
  }
  L(done);
  if (i.writeback) store(i.rn, edx);
  if (i.op == Op::Ldr) store(i.rd, v);
  Xbyak::Label after;
  jmp(after, T_NEAR);
  L(slow);
  helper(pc, next, it, remaining, false);
  L(after);
  return true;
}

// PUSH/POP and STM/LDM with the whole range in SRAM, word-aligned.
bool Translator::Impl::multiple(const Insn &i, uint32_t pc, uint32_t next, uint8_t it,
                                uint32_t remaining, bool &ended) {
  if (data_.host == nullptr) return false;
  const unsigned count = static_cast<unsigned>(__builtin_popcount(i.reg_list));
  if (count == 0 || 4 * count > data_.size) return false;
  Xbyak::Label slow, after;
  load_operand(eax, i.rn);
  if (!i.add) sub(eax, 4 * count);
  test(al, 3);
  jnz(slow, T_NEAR);
  lea(edi, ptr[eax + static_cast<int32_t>(0U - data_.base)]);
  cmp(edi, data_.size - 4 * count);
  ja(slow, T_NEAR);
  mov(rdx, reinterpret_cast<uint64_t>(data_.host));
  unsigned k = 0;
  for (unsigned r = 0; r < 16; ++r) {
    if (!(i.reg_list & (1U << r))) continue;
    const Xbyak::Address word_k = dword[rdx + rdi + 4 * k];
    if (i.op == Op::Stm) {
      load_operand(ecx, r);
      mov(word_k, ecx);
    } else if (r != 15) {
      mov(ecx, word_k);
      store(r, ecx);
    } else {
      mov(esi, word_k);
    }
    ++k;
  }
  if (i.writeback) {
    if (i.add) add(eax, 4 * count);
    store(i.rn, eax);
  }
  if (i.op == Op::Ldm && (i.reg_list & 0x8000U)) {
    mov(eax, esi);
    bx_exit();
    ended = true;
  } else {
    jmp(after, T_NEAR);
  }
  L(slow);
  helper(pc, next, it, remaining, ended);
  L(after);
  return true;
}

// The instructions of the block at `start`: up to a branch (outside an IT block), a fetch
// that faults, or kMaxBlock instructions.
std::vector<std::pair<Insn, uint32_t>> Translator::Impl::scan(uint32_t start) {
  std::vector<std::pair<Insn, uint32_t>> insns;
  uint32_t pc = start;
  uint8_t it = 0;
  for (;;) {
    uint16_t h1 = 0, h2 = 0;
    if (!bus.fetch(pc, h1) || (is_32bit(h1) && !bus.fetch(pc + 2, h2))) break;
    const Insn insn = decode(h1, h2);
    insns.emplace_back(insn, pc);
    pc += insn.size;
    const bool in_it = (it & 0xFU) != 0;
    if (insn.op == Op::It && !in_it) {
      it = static_cast<uint8_t>((insn.cond << 4) | insn.imm);
    } else if (in_it) {
      it = advance_it(it);
    }
    if ((ends_block(insn) || insns.size() >= kMaxBlock) && (it & 0xFU) == 0) break;
  }
  return insns;
}

// For each instruction, the flags it writes that a later instruction of the block may read
// (N 8, Z 4, C 2, V 1). Instructions that may stop, or that are not known here, read all.
std::vector<uint8_t> Translator::Impl::flags_needed(
    const std::vector<std::pair<Insn, uint32_t>> &insns) {
  const size_t n = insns.size();
  std::vector<uint8_t> needed(n, 0xF);
  std::vector<bool> in_it_at(n);
  uint8_t its = 0;
  for (size_t k = 0; k < n; ++k) {
    const Insn &i = insns[k].first;
    const bool in_it = (its & 0xFU) != 0;
    in_it_at[k] = in_it;
    if (i.op == Op::It && !in_it) {
      its = static_cast<uint8_t>((i.cond << 4) | i.imm);
    } else if (in_it) {
      its = advance_it(its);
    }
  }
  uint8_t live = 0xF;
  for (size_t k = n; k-- > 0;) {
    const Insn &i = insns[k].first;
    const bool sf =
        i.set_flags == SetFlags::Yes || (i.set_flags == SetFlags::OutsideIt && !in_it_at[k]);
    uint8_t writes = 0, reads = 0;
    bool known = true;
    switch (i.op) {
      case Op::And:
      case Op::Tst:
      case Op::Eor:
      case Op::Teq:
      case Op::Orr:
      case Op::Orn:
      case Op::Bic:
      case Op::Mvn:
      case Op::Mov: {
        const bool carry =
            (i.operand == Operand::Imm && i.imm_carry) ||
            (i.operand == Operand::Reg && (i.shift_amount != 0 || i.shift == Shift::Rrx));
        if (sf) writes = carry ? 0xE : 0xC;
        if (i.operand == Operand::Reg && i.shift == Shift::Rrx) reads = 2;
        break;
      }
      case Op::Add:
      case Op::Cmn:
      case Op::Sub:
      case Op::Cmp:
      case Op::Adc:
      case Op::Sbc:
      case Op::Rsb:
        if (sf) writes = 0xF;
        if (i.op == Op::Adc || i.op == Op::Sbc) reads |= 2;
        if (i.operand == Operand::Reg && i.shift == Shift::Rrx) reads |= 2;
        break;
      case Op::Mul:
        if (sf) writes = 0xC;
        break;
      case Op::It:
      case Op::Nop:
      case Op::Mla:
      case Op::Mls:
      case Op::Umull:
      case Op::Smull:
      case Op::Umlal:
      case Op::Smlal:
      case Op::Clz:
      case Op::Bl:
      case Op::Cbz:
      case Op::Cbnz:
        break;
      case Op::B:
        known = i.cond == 14;
        break;
      case Op::Uxtb:
      case Op::Uxth:
      case Op::Sxtb:
      case Op::Sxth:
        known = i.shift_amount == 0;
        break;
      case Op::ShiftReg:
        known = !sf;
        break;
      default:
        known = false;
        break;
    }
    if (in_it_at[k] || !known) reads = 0xF;
    needed[k] = live & writes;
    if (!in_it_at[k]) live &= static_cast<uint8_t>(~writes);
    live |= reads;
  }
  return needed;
}

// Logical and arithmetic data processing, shifts, multiplies, CLZ and extensions; false for
// the forms left to the interpreter. `kind_now` says what the host flags hold afterwards.
bool Translator::Impl::emit_data_processing(const Insn &i, const At &at, int &kind_now) {
  const bool sf = at.sf;
  switch (i.op) {
    case Op::And:
    case Op::Tst:
    case Op::Eor:
    case Op::Teq:
    case Op::Orr:
    case Op::Orn:
    case Op::Bic:
    case Op::Mvn:
    case Op::Mov:
      if (i.rd == 15) return false;
      operand2(i, at.pc, sf && (need_ & 2));
      if (i.op == Op::Mov || i.op == Op::Mvn) {
        if (i.op == Op::Mvn) not_(ecx);
        if (sf) test(ecx, ecx);
        mov(eax, ecx);
      } else {
        load(eax, i.rn, at.pc);
        switch (i.op) {
          case Op::And:
          case Op::Tst:
            and_(eax, ecx);
            break;
          case Op::Eor:
          case Op::Teq:
            xor_(eax, ecx);
            break;
          case Op::Orr:
            or_(eax, ecx);
            break;
          case Op::Orn:
            not_(ecx);
            or_(eax, ecx);
            break;
          default:
            not_(ecx);
            and_(eax, ecx);
            break;  // BIC
        }
      }
      if (sf) {
        nz();
        kind_now = 3;
      }
      if (i.op != Op::Tst && i.op != Op::Teq) store(i.rd, eax);
      return true;
    case Op::Add:
    case Op::Cmn:
    case Op::Sub:
    case Op::Cmp:
    case Op::Adc:
    case Op::Sbc:
    case Op::Rsb:
      if (i.rd == 15) return false;
      operand2(i, at.pc, false);
      load(eax, i.rn, at.pc);
      switch (i.op) {
        case Op::Add:
        case Op::Cmn:
          add(eax, ecx);
          if (sf) nzcv_add();
          break;
        case Op::Sub:
        case Op::Cmp:
          sub(eax, ecx);
          if (sf) nzcv_sub();
          break;
        case Op::Adc:
          mov(dl, byte[rbx + kC]);
          shr(dl, 1);  // CF = C
          adc(eax, ecx);
          if (sf) nzcv_add();
          break;
        case Op::Sbc:
          mov(dl, byte[rbx + kC]);
          xor_(dl, 1);
          shr(dl, 1);  // CF = not C: the borrow
          sbb(eax, ecx);
          if (sf) nzcv_sub();
          break;
        default:  // RSB
          sub(ecx, eax);
          if (sf) nzcv_sub();
          mov(eax, ecx);
          break;
      }
      if (sf) kind_now = (i.op == Op::Add || i.op == Op::Cmn || i.op == Op::Adc) ? 2 : 1;
      if (i.op != Op::Cmp && i.op != Op::Cmn) store(i.rd, eax);
      return true;
    case Op::ShiftReg: {
      if (sf) return false;
      load(eax, i.rn, at.pc);
      load_operand(ecx, i.rm);
      and_(ecx, 0xFF);
      if (i.shift == Shift::Ror) {
        ror(eax, cl);
      } else if (i.shift == Shift::Asr) {
        mov(edx, 31);
        cmp(ecx, 31);
        cmova(ecx, edx);
        sar(eax, cl);
      } else {
        Xbyak::Label big, shifted;
        cmp(ecx, 31);
        ja(big);
        i.shift == Shift::Lsl ? shl(eax, cl) : shr(eax, cl);
        jmp(shifted);
        L(big);
        xor_(eax, eax);
        L(shifted);
      }
      store(i.rd, eax);
      return true;
    }
    case Op::Mul:
      load(eax, i.rn, at.pc);
      load_operand(ecx, i.rm);
      imul(eax, ecx);
      if (sf && need_) {
        test(eax, eax);
        nz();
      }
      store(i.rd, eax);
      return true;
    case Op::Mla:
    case Op::Mls:
      load(eax, i.rn, at.pc);
      load_operand(ecx, i.rm);
      imul(eax, ecx);
      load_operand(ecx, i.ra);
      if (i.op == Op::Mla) {
        add(eax, ecx);
      } else {
        sub(ecx, eax);
        mov(eax, ecx);
      }
      store(i.rd, eax);
      return true;
    case Op::Umull:
    case Op::Smull:
    case Op::Umlal:
    case Op::Smlal:
      load_operand(eax, i.rn);
      load_operand(ecx, i.rm);
      if (i.op == Op::Umull || i.op == Op::Umlal) {
        mul(ecx);
      } else {
        imul(ecx);
      }
      if (i.op == Op::Umlal || i.op == Op::Smlal) {
        load_operand(ecx, i.rd);
        add(eax, ecx);
        load_operand(ecx, i.ra);
        adc(edx, ecx);
      }
      store(i.rd, eax);
      store(i.ra, edx);
      return true;
    case Op::Clz:
      load_operand(ecx, i.rm);
      if (has_lzcnt_) {
        lzcnt(eax, ecx);
      } else {
        Xbyak::Label zero, counted;
        bsr(eax, ecx);
        jz(zero);
        xor_(eax, 31);
        jmp(counted);
        L(zero);
        mov(eax, 32);
        L(counted);
      }
      store(i.rd, eax);
      return true;
    case Op::Uxtb:
    case Op::Uxth:
    case Op::Sxtb:
    case Op::Sxth:
      if (i.shift_amount) return false;
      load_operand(eax, i.rm);
      if (i.op == Op::Uxtb) {
        movzx(eax, al);
      } else if (i.op == Op::Uxth) {
        movzx(eax, ax);
      } else if (i.op == Op::Sxtb) {
        movsx(eax, al);
      } else {
        movsx(eax, ax);
      }
      store(i.rd, eax);
      return true;
    default:
      return false;
  }
}

bool Translator::Impl::emit_branch(const Insn &i, const At &at, int host_kind, bool &ended) {
  switch (i.op) {
    case Op::B:
      if (i.cond != 14 && !at.in_it) {
        Xbyak::Label not_taken;
        if (!host_jump(i.cond ^ 1U, host_kind, not_taken)) cond_fail_jump(i.cond, not_taken);
        chain_exit(at.pc + 4 + i.imm);
        L(not_taken);
        chain_exit(at.next);
      } else {
        chain_exit(at.pc + 4 + i.imm);
      }
      ended = !at.conditional;
      return true;
    case Op::Bl:
      mov(slot(14), (at.pc + 4) | 1U);
      chain_exit(at.pc + 4 + i.imm);
      ended = !at.conditional;
      return true;
    case Op::Bx:
      load(eax, i.rm, at.pc);
      bx_exit();
      ended = !at.conditional;
      return true;
    case Op::Cbz:
    case Op::Cbnz: {
      Xbyak::Label not_taken;
      if (pinned(i.rn) >= 0) {
        cmp(host(i.rn), 0);
      } else {
        cmp(slot(i.rn), 0);
      }
      i.op == Op::Cbz ? jne(not_taken, T_NEAR) : je(not_taken, T_NEAR);
      chain_exit(at.pc + 4 + i.imm);
      L(not_taken);
      chain_exit(at.next);
      ended = true;
      return true;
    }
    default:
      return false;
  }
}

bool Translator::Impl::emit_native(const Insn &i, const At &at, int host_kind, int &kind_now,
                                   bool &ended) {
  switch (i.op) {
    case Op::Ldr:
    case Op::Str:
      return mem(i, at.pc, at.next, at.it, at.remaining);
    case Op::Ldm:
    case Op::Stm:
      return multiple(i, at.pc, at.next, at.it, at.remaining, ended);
    case Op::Nop:
      return true;
    case Op::B:
    case Op::Bl:
    case Op::Bx:
    case Op::Cbz:
    case Op::Cbnz:
      return emit_branch(i, at, host_kind, ended);
    default:
      return emit_data_processing(i, at, kind_now);
  }
}

const uint8_t *Translator::Impl::translate(uint32_t start) {
  const auto insns = scan(start);
  if (insns.empty()) return nullptr;  // the fetch faults: the interpreter reports it
  if (getSize() + kBlockReserve > kCodeSize) flush();
  const uint8_t *code = getCurr();
  blocks_[start] = code;
  area_->table[(start >> 1) & ((1U << kTableBits) - 1)] = {start, code};
  const auto needed = flags_needed(insns);
  const auto n = static_cast<uint32_t>(insns.size());
  Xbyak::Label no_budget;
  sub(r15, n);
  jl(no_budget, T_NEAR);
  uint8_t it = 0;
  bool ended = false;
  int host_kind = 0, kind_now = 0;
  for (uint32_t k = 0; k < n && !ended; ++k) {
    host_kind = kind_now;
    kind_now = 0;
    const Insn &i = insns[k].first;
    At at{};
    at.pc = insns[k].second;
    at.next = at.pc + i.size;
    at.in_it = (it & 0xFU) != 0;
    at.it = it;
    at.remaining = n - k;
    const bool last = k + 1 == n;
    if (i.op == Op::It && !at.in_it) {  // IT emits no code; its state is known here
      it = static_cast<uint8_t>((i.cond << 4) | i.imm);
      kind_now = host_kind;
      continue;
    }
    if (at.in_it) it = advance_it(it);
    at.sf = i.set_flags == SetFlags::Yes || (i.set_flags == SetFlags::OutsideIt && !at.in_it);
    Xbyak::Label skip;
    if (at.in_it && i.op != Op::Bkpt) {  // BKPT runs whatever the condition
      if (!host_jump((at.it >> 4) ^ 1U, host_kind, skip)) cond_fail_jump(at.it >> 4, skip);
      at.conditional = true;
    }
    need_ = needed[k];
    const bool native = emit_native(i, at, host_kind, kind_now, ended);
    if (!native) helper(at.pc, at.next, at.it, at.remaining, last);
    if (at.conditional) {
      L(skip);
      kind_now = 0;
    }
    // An interpreter step inside the IT block left its IT state in memory: clear it after
    // the block's last instruction.
    if (at.in_it && (it & 0xFU) == 0) mov(byte[rbx + kIt], 0);
    if (last && !ended) {
      if (native) chain_exit(at.next);
      ended = true;
    }
  }
  if (!ended) chain_exit(insns.back().second + insns.back().first.size);
  L(no_budget);
  add(r15, n);
  mov(slot(15), start);
  mov(eax, kExitBudget);
  jump_to_exit();
  return code;
}

const uint8_t *Translator::Impl::block(uint32_t pc) {
  auto it = blocks_.find(pc);
  return it != blocks_.end() ? it->second : translate(pc);
}

uint64_t Translator::Impl::run(uint64_t count, Step &last) {
  constexpr uint64_t kMaxCount = static_cast<uint64_t>(INT64_MAX);
  if (count > kMaxCount) count = kMaxCount;
  rt.budget = static_cast<int64_t>(count);
  last = Step{};
  // One instruction through the interpreter; false when the run ends.
  auto single_step = [&] {
    if (rt.budget <= 0) return false;
    last = interp.step();
    if (last.stop != Stop::None) {
      if (counts_when_stopping(last.stop)) --rt.budget;
      return false;
    }
    return --rt.budget > 0;
  };
  using Enter = uint32_t (*)(const uint8_t *);
  for (;;) {
    const uint32_t pc = s.r[15];
    // Not in Thumb state, inside an IT block or at EXC_RETURN: the interpreter's cases.
    if (!s.thumb || s.itstate != 0 || (pc & 0xF0000000U) == 0xF0000000U) {
      if (!single_step()) break;
      continue;
    }
    const uint8_t *code = block(pc);
    if (code == nullptr) {
      if (!single_step()) break;
      continue;
    }
    const uint32_t why = reinterpret_cast<Enter>(const_cast<uint8_t *>(enter_code_))(code);
    if (why == kExitLink) {
      const Slot link = slots_[rt.exit_slot];  // a copy: translating adds slots
      const uint64_t generation = generation_;
      const uint8_t *target = block(link.target);
      if (target != nullptr && generation == generation_) {
        const auto rel = static_cast<int32_t>(target - (link.jmp_site + 5));
        std::memcpy(link.jmp_site + 1, &rel, 4);
      }
    } else if (why == kExitWritePc) {  // BXWritePC: EXC_RETURN or an interworking branch
      const uint32_t v = s.r[15];
      if (s.handler_mode() && (v & 0xF0000000U) == 0xF0000000U) {
        last = {Stop::ExceptionReturn, v};
        break;
      }
      s.thumb = (v & 1U) != 0;
      s.r[15] = v & ~1U;
    } else if (why == kExitBudget) {
      if (!single_step()) break;  // too few left for the whole block
    } else if (why == kExitStop) {
      last = rt.stop;
      if (counts_when_stopping(last.stop)) --rt.budget;
      break;
    }
  }
  return count - static_cast<uint64_t>(rt.budget);
}

Translator::Translator(CpuState &state, Bus &bus)
    : impl_(std::make_unique<Impl>(bus)), state_(state) {}
Translator::~Translator() = default;

void Translator::set_traps(Traps traps) {
  if (traps.unaligned != impl_->traps_.unaligned) impl_->flush();  // the inline checks change
  impl_->traps_ = traps;
  impl_->interp.set_traps(traps);
}
bool Translator::event_register() const {
  return impl_->interp.event_register();
}
void Translator::set_event_register(bool on) {
  impl_->interp.set_event_register(on);
}
void Translator::flush() {
  impl_->flush();
}

uint64_t Translator::run(uint64_t count, Step &last) {
  impl_->s = state_;
  const uint64_t done = impl_->run(count, last);
  state_ = impl_->s;
  return done;
}

}  // namespace vboard::engine
