// The translator's emitters: guest registers in host registers, flags, conditions, block
// exits, interpreter steps and inline memory accesses.
#include "translator_impl.h"

namespace vboard::engine {

using namespace translation;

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

// The pinned registers, the budget and N and Z (from Runtime::nz) into the state; clobbers
// ecx.
void Translator::Impl::spill() {
  for (unsigned r : kPinned) mov(slot(r), host(r));
  mov(qword[rbx + k_rt_ + offsetof(Runtime, budget)], r15);
  mov(rcx, qword[rbx + k_rt_ + offsetof(Runtime, nz)]);
  test(ecx, ecx);
  setz(byte[rbx + kZ]);
  shr(rcx, 63);
  mov(byte[rbx + kN], cl);
}

// The other way; clobbers ecx and edx (not eax: a helper's result).
void Translator::Impl::fill() {
  for (unsigned r : kPinned) mov(host(r), slot(r));
  mov(r15, qword[rbx + k_rt_ + offsetof(Runtime, budget)]);
  movzx(ecx, byte[rbx + kZ]);
  xor_(ecx, 1);
  movzx(edx, byte[rbx + kN]);
  shl(rdx, 63);
  or_(rcx, rdx);
  mov(qword[rbx + k_rt_ + offsetof(Runtime, nz)], rcx);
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

// N and Z live in translated code as one word (Runtime::nz): the result sign-extended, N its
// bit 63, Z set when its bits 31:0 are 0 (N and Z both set, as MSR may leave them, is
// 0x80000000'00000000). One store, where the state's two bytes took two; spill() and fill()
// convert.
void Translator::Impl::nz(const Xbyak::Reg32 &result) {
  if ((need_ & 0xC) == 0) return;
  movsxd(rdx, result);
  mov(qword[rbx + k_rt_ + offsetof(Runtime, nz)], rdx);
}
void Translator::Impl::nzcv_add(const Xbyak::Reg32 &result) {
  nz(result);
  if (need_ & 2) setc(byte[rbx + kC]);
  if (need_ & 1) seto(byte[rbx + kV]);
}
void Translator::Impl::nzcv_sub(const Xbyak::Reg32 &result) {
  nz(result);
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
  const int a = i.shift_amount;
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

// Operand2 as an immediate, the host register of an unshifted pinned register, or ecx
// (operand2); with `carry`, the shifter carry into C.
Translator::Impl::Source Translator::Impl::source2(const Insn &i, uint32_t pc, bool carry) {
  if (i.operand == Operand::Imm) {
    if (carry && i.imm_carry) mov(byte[rbx + kC], static_cast<uint8_t>(i.imm >> 31));
    return {true, i.imm, ecx};
  }
  if (i.shift == Shift::Lsl && i.shift_amount == 0 && pinned(i.rm) >= 0) {
    return {false, 0, host(i.rm)};
  }
  operand2(i, pc, carry);
  return {false, 0, ecx};
}

// After a logical operation whose result is in `d` with the host flags set from it: N and Z
// as needed, and the result into guest register `rd` when it was computed in eax (rd 16:
// none).
void Translator::Impl::finish_logical(bool sf, const Xbyak::Reg32 &d, unsigned rd, int &kind_now) {
  if (sf) {
    nz(d);
    kind_now = 3;
  }
  if (d.getIdx() == eax.getIdx() && rd < 16) store(rd, eax);
}

// Jumps to `skip` when the condition fails (flags in the state's bytes).
void Translator::Impl::cond_fail_jump(unsigned cond, Xbyak::Label &skip) {
  const bool inv = cond & 1U;
  auto fail_if_zero = [&] { inv ? jne(skip, T_NEAR) : je(skip, T_NEAR); };
  auto fail_if_nonzero = [&] { inv ? je(skip, T_NEAR) : jne(skip, T_NEAR); };
  const Xbyak::Address result = dword[rbx + k_rt_ + offsetof(Runtime, nz)];
  const Xbyak::Address sign = byte[rbx + k_rt_ + offsetof(Runtime, nz) + 7];
  switch (cond >> 1) {
    case 0:  // EQ: Z
      cmp(result, 0);
      fail_if_nonzero();
      break;
    case 1:
      cmp(byte[rbx + kC], 0);
      fail_if_zero();
      break;
    case 2:  // MI: N
      cmp(sign, 0);
      inv ? js(skip, T_NEAR) : jns(skip, T_NEAR);
      break;
    case 3:
      cmp(byte[rbx + kV], 0);
      fail_if_zero();
      break;
    case 4:  // HI: C and not Z
      cmp(result, 0);
      setne(al);
      and_(al, byte[rbx + kC]);
      fail_if_zero();
      break;
    case 5:  // GE: N == V
      mov(al, sign);
      shr(al, 7);
      cmp(al, byte[rbx + kV]);
      fail_if_nonzero();
      break;
    case 6:  // GT: not Z and N == V
      mov(al, sign);
      shr(al, 7);
      xor_(al, byte[rbx + kV]);
      cmp(result, 0);
      sete(dl);
      or_(al, dl);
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

// A jump through the table to the block of the Thumb target in eax (its bit 0 set, the
// table's key), else to `miss` with eax unchanged: an even target or EXC_RETURN never
// matches.
void Translator::Impl::table_jump(Xbyak::Label &miss) {
  static_assert(sizeof(Entry) == 16 && ((1U << kTableBits) - 1) << 1 == 0x1FFEU);
  mov(ecx, eax);
  and_(ecx, 0x1FFE);  // the entry's index times 2: its offset is that times 8
  cmp(rax, qword[rbx + rcx * 8 + k_table_]);
  jne(miss, T_NEAR);
  jmp(qword[rbx + rcx * 8 + k_table_ + 8]);
}

// An indirect branch to the Thumb target in r[15] (bit 0 clear), eax holding it with bit 0
// set: through the table, or the run loop.
void Translator::Impl::indirect_exit() {
  Xbyak::Label miss;
  table_jump(miss);
  L(miss);
  mov(eax, kExitLookup);
  jump_to_exit();
}

// BXWritePC of eax: Thumb targets found in the table straight there; the rest (a target not
// translated yet, an even one, EXC_RETURN) through the run loop.
void Translator::Impl::bx_exit() {
  Xbyak::Label miss;
  table_jump(miss);
  L(miss);
  mov(slot(15), eax);
  mov(eax, kExitWritePc);
  jump_to_exit();
}

// One instruction through the interpreter, with the IT state `it`. `remaining` instructions
// of the block (this one included) go back to the budget when it stops. Where it stops or
// branches, it leaves with the state the step left (the IT state included); where the
// block goes on, the IT state in memory is 0 again, as translated code expects it.
void Translator::Impl::helper(uint32_t pc, uint32_t next, uint8_t it, uint32_t remaining,
                              bool ends) {
  mov(slot(15), pc);
  mov(byte[rbx + kIt], it);
  mov(qword[rbx + k_rt_ + offsetof(Runtime, pending)], remaining);
  spill();
  lea(rdi, ptr[rbx + k_rt_]);
  mov(rax, reinterpret_cast<uint64_t>(&Impl::step_helper));
  if (logging_stores_) mov(byte[rbx + k_rt_ + offsetof(Runtime, logging)], 1);
  call(rax);
  if (logging_stores_) mov(byte[rbx + k_rt_ + offsetof(Runtime, logging)], 0);
  fill();
  Xbyak::Label ok, same, arm_state;
  test(eax, eax);
  jz(ok);
  add(r15, remaining);
  mov(eax, kExitStop);
  jump_to_exit();
  L(ok);
  mov(eax, slot(15));
  if (!ends) {
    cmp(eax, next);
    je(same, T_NEAR);
  }
  // A branch to an even address left the Thumb state: the run loop faults it.
  cmp(byte[rbx + static_cast<int>(offsetof(CpuState, thumb))], 0);
  je(arm_state, T_NEAR);
  or_(eax, 1);
  indirect_exit();
  L(arm_state);
  mov(eax, kExitLookup);
  jump_to_exit();
  if (!ends) {
    L(same);
    // The step left the IT state of the next instruction in memory; translated code keeps
    // it in the code, and every exit from here on (a branch that ends the IT block among
    // them) leaves with none, or with the state it sets itself.
    if (it != 0) mov(byte[rbx + kIt], 0);
  }
}

uint32_t Translator::Impl::step_helper(Runtime *rt) {
  auto *self = static_cast<Impl *>(rt->impl);
  rt->stop = self->interpret_one();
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
// The state before an IT block run as a whole (snapshot_helper): `back` instructions of
// the block from the IT instruction on go back to the budget when it is restored.
void Translator::Impl::emit_snapshot(uint32_t it_pc, uint32_t back) {
  spill();
  lea(rdi, ptr[rbx + k_rt_]);
  mov(esi, it_pc);
  mov(edx, back);
  mov(rax, reinterpret_cast<uint64_t>(&Impl::snapshot_helper));
  call(rax);
  fill();
}

// Before an inline SRAM store (guest address in eax, host base in rcx, offset in rdi): its
// address, size and the old value into the undo log.
void Translator::Impl::log_store(unsigned size) {
  const int undo = k_rt_ + static_cast<int>(offsetof(Runtime, undo));
  const int count = k_rt_ + static_cast<int>(offsetof(Runtime, undo_count));
  push(rdx);
  push(rsi);
  mov(edx, dword[rbx + count]);
  lea(rdx, ptr[rdx + rdx * 2]);  // 12-byte entries: three words each
  mov(dword[rbx + rdx * 4 + undo], eax);
  mov(dword[rbx + rdx * 4 + undo + 4], size);
  switch (size) {
    case 1:
      movzx(esi, byte[rcx + rdi]);
      break;
    case 2:
      movzx(esi, word[rcx + rdi]);
      break;
    default:
      mov(esi, dword[rcx + rdi]);
      break;
  }
  mov(dword[rbx + rdx * 4 + undo + 8], esi);
  inc(dword[rbx + count]);
  pop(rsi);
  pop(rdx);
}

bool Translator::Impl::mem(const Insn &i, uint32_t pc, uint32_t next, uint8_t it,
                           uint32_t remaining, bool &ended) {
  if (i.rn == 15 && i.op == Op::Str) return false;
  if (i.unprivileged) return false;  // the interpreter makes its access as unprivileged code
  // A load into the PC (POP {pc} of one register): a word-aligned word, then BXWritePC.
  const bool to_pc = i.rd == 15;
  if (to_pc && (i.op != Op::Ldr || i.mem_size != 4 || i.rn == 15)) return false;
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
  // Plain loads and stores elsewhere (the peripherals) go straight to the bus; those the
  // interpreter must take (a fault, a trap, in an IT block) go to `interpret`.
  const bool direct = !to_pc && !i.writeback && it == 0 && !covering_ && !logging_stores_;
  Xbyak::Label interpret;
  if ((traps_.unaligned && sz > 1) || to_pc) {
    test(al, sz - 1);
    jnz(direct ? interpret : slow, T_NEAR);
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
      if (logging_stores_) log_store(sz);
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
  Xbyak::Label after;
  if (to_pc) {
    cover_exit(next);
    mov(eax, v);
    if (reporting_) report_branch(BranchKind::Branch, pc, next, nullptr);
    bx_exit();
    ended = true;
  } else {
    if (i.op == Op::Ldr) store(i.rd, v);
    jmp(after, T_NEAR);
  }
  L(slow);
  if (direct) {
    access_direct(i, next, remaining, interpret);
    jmp(after, T_NEAR);
  }
  L(interpret);
  stepped(pc, next, it, remaining, to_pc);
  L(after);
  return true;
}

namespace {
constexpr uint32_t kAccessStore = 0x100U;
constexpr uint32_t kAccessSigned = 0x200U;
constexpr int kAccessFailedBit = 32;  // of access_helper's result
constexpr int kAccessStopBit = 33;
}  // namespace

// The access of a plain LDR or STR (no write-back, outside an IT block, address in eax) as
// the interpreter makes it, without a whole interpreter step: the state spilled, the
// instructions not completed yet in `pending`, the PC at `next` (so the board sees the
// same core during the access). One the bus refuses is left undone for the interpreter at
// `interpret`, which raises its fault; a stop the owner asked for during it ends the run
// after the instruction, as after a step.
void Translator::Impl::access_direct(const Insn &i, uint32_t next, uint32_t remaining,
                                     Xbyak::Label &interpret) {
  const bool storing = i.op == Op::Str;
  mov(slot(15), next);
  mov(qword[rbx + k_rt_ + offsetof(Runtime, pending)], remaining);
  spill();  // clobbers ecx only
  mov(esi, eax);
  if (storing) {
    load_operand(edx, i.rd);
  } else {
    xor_(edx, edx);
  }
  mov(ecx, i.mem_size | (storing ? kAccessStore : 0U) | (i.mem_signed ? kAccessSigned : 0U));
  lea(rdi, ptr[rbx + k_rt_]);
  mov(rax, reinterpret_cast<uint64_t>(&Impl::access_helper));
  call(rax);
  fill();  // keeps eax
  bt(rax, kAccessFailedBit);
  jc(interpret, T_NEAR);
  if (!storing) store(i.rd, eax);
  Xbyak::Label go_on;
  bt(rax, kAccessStopBit);
  jnc(go_on, T_NEAR);
  add(r15, remaining);
  mov(eax, kExitStop);
  jump_to_exit();
  L(go_on);
}

uint64_t Translator::Impl::access_helper(Runtime *rt, uint32_t address, uint32_t value,
                                         uint32_t how) {
  auto *self = static_cast<Impl *>(rt->impl);
  const unsigned size = how & 7U;
  if ((how & kAccessStore) != 0) {
    if (!self->undo_bus_.write(address, size, value)) return uint64_t{1} << kAccessFailedBit;
    value = 0;
  } else {
    if (!self->undo_bus_.read(address, size, value)) return uint64_t{1} << kAccessFailedBit;
    if ((how & kAccessSigned) != 0 && size < 4) {
      const unsigned shift = 32 - 8 * size;
      value = static_cast<uint32_t>(static_cast<int32_t>(value << shift) >> shift);
    }
  }
  if (rt->stop_requested == 0) return value;
  rt->stop = {Stop::Requested, self->s.r[15]};
  return uint64_t{1} << kAccessStopBit | value;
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
    const Xbyak::Address word_k = dword[rdx + rdi + static_cast<int>(4 * k)];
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
    cover_exit(next);
    mov(eax, esi);
    if (reporting_) report_branch(BranchKind::Branch, pc, next, nullptr);
    bx_exit();
    ended = true;
  } else {
    jmp(after, T_NEAR);
  }
  L(slow);
  stepped(pc, next, it, remaining, ended);
  L(after);
  return true;
}

}  // namespace vboard::engine
