// The translator's blocks: where a block ends, which flags its instructions must compute,
// and the code of each instruction.
#include "translator_impl.h"

namespace vboard::engine {

using namespace translation;

// The instructions of the block at `start`: up to a branch (outside an IT block), a fetch
// that faults, or kMaxBlock instructions.
std::vector<std::pair<Insn, uint32_t>> Translator::Impl::scan(uint32_t start) {
  std::vector<std::pair<Insn, uint32_t>> insns;
  uint32_t pc = start;
  uint8_t it = 0;
  size_t it_at = 0;  // where the IT instruction of the IT block being scanned is
  for (;;) {
    uint16_t h1 = 0, h2 = 0;
    if (!bus.fetch(pc, h1) || (is_32bit(h1) && !bus.fetch(pc + 2, h2))) break;
    const Insn insn = decode(h1, h2);
    const bool in_it = (it & 0xFU) != 0;
    if (stops_before(pc, insn) ||
        (whole_it_blocks_ && in_it && !never_stops(insn) && !undoable_access(insn))) {
      // The block ends before it; inside an IT block, before the IT instruction, since
      // blocks start and end outside IT blocks (and with whole IT blocks, one that may stop
      // inside runs stepped as one).
      if (in_it) insns.resize(it_at);
      break;
    }
    if (insn.op == Op::It && (it & 0xFU) == 0) it_at = insns.size();
    insns.emplace_back(insn, pc);
    pc += insn.size;
    if (insn.op == Op::It && !in_it) {
      it = static_cast<uint8_t>((insn.cond << 4) | insn.imm);
    } else if (in_it) {
      it = advance_it(it);
    }
    if ((ends_block(insn) || insns.size() >= kMaxBlock) && (it & 0xFU) == 0) break;
  }
  return insns;
}

// Whether the IT block of the IT instruction at `it_at` holds an access to run as a whole.
bool Translator::Impl::it_group_undoable(const std::vector<std::pair<Insn, uint32_t>> &insns,
                                         size_t it_at) const {
  const unsigned length = 4U - static_cast<unsigned>(__builtin_ctz(insns[it_at].first.imm | 0x10U));
  for (size_t k = it_at + 1; k < insns.size() && k <= it_at + length; ++k) {
    if (undoable_access(insns[k].first)) return true;
  }
  return false;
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
        cover_outcome(at.pc, true);
        cover_exit(at.next);
        chain_exit(at.pc + 4 + i.imm);
        L(not_taken);
        cover_outcome(at.pc, false);
        cover_exit(at.next);
        chain_exit(at.next);
      } else {
        cover_exit(at.next);
        chain_exit(at.pc + 4 + i.imm);
      }
      ended = !at.conditional;
      return true;
    case Op::Bl:
      mov(slot(14), (at.pc + 4) | 1U);
      cover_exit(at.next);
      chain_exit(at.pc + 4 + i.imm);
      ended = !at.conditional;
      return true;
    case Op::Bx:
      cover_exit(at.next);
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
      cover_outcome(at.pc, true);
      cover_exit(at.next);
      chain_exit(at.pc + 4 + i.imm);
      L(not_taken);
      cover_outcome(at.pc, false);
      cover_exit(at.next);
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
  cover_block(start);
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
    if (cover_at(at.pc)) host_kind = 0;  // the count changed the host flags
    if (i.op == Op::It && !at.in_it) {   // IT emits no code; its state is known here
      it = static_cast<uint8_t>((i.cond << 4) | i.imm);
      kind_now = host_kind;
      if (whole_it_blocks_ && it_group_undoable(insns, k)) {
        // Its accesses may stop: the state here is kept to go back to (the call leaves
        // the conditions to the flags in memory).
        cover_exit(at.pc);  // what the IT block records may go back with it
        emit_snapshot(at.pc, n - k);
        cover_reopen(at.pc);
        logging_stores_ = true;
        kind_now = 0;
      }
      continue;
    }
    if (at.in_it) it = advance_it(it);
    at.sf = i.set_flags == SetFlags::Yes || (i.set_flags == SetFlags::OutsideIt && !at.in_it);
    Xbyak::Label skip;
    // What the IT block refuses faults whatever its condition: the interpreter's step says so.
    const bool refused = at.in_it && refused_in_it_block(i, (at.it & 0xFU) == 0x8U);
    if (at.in_it && i.op != Op::Bkpt && !refused) {  // BKPT runs whatever the condition
      Xbyak::Label &failed = cover_failed(at.pc, skip);
      if (!host_jump((at.it >> 4) ^ 1U, host_kind, failed)) cond_fail_jump(at.it >> 4, failed);
      at.conditional = true;
      cover_outcome(at.pc, true);
      cover_counted_ = covering_;
    }
    need_ = needed[k];
    const bool native = !refused && emit_native(i, at, host_kind, kind_now, ended);
    if (!native) stepped(at.pc, at.next, at.it, at.remaining, last);
    cover_counted_ = false;
    if (at.conditional) {
      L(skip);
      cover_failed_back();
      kind_now = 0;
      ended = false;  // a failed condition goes on to the next instruction
    }
    // An interpreter step inside the IT block left its IT state in memory: clear it after
    // the block's last instruction.
    if (at.in_it && (it & 0xFU) == 0) {
      mov(byte[rbx + kIt], 0);
      logging_stores_ = false;
    }
    if (last && !ended) {
      // A native instruction goes on here, and so does a conditional one whose condition
      // failed (a helper's own exits serve the instruction that ran); a block cut inside an
      // IT block hands the rest of the IT state on.
      if (native || at.conditional) {
        if ((it & 0xFU) != 0) mov(byte[rbx + kIt], it);
        cover_exit(at.next);
        chain_exit(at.next);
      }
      ended = true;
    }
  }
  logging_stores_ = false;
  if (!ended) {
    cover_exit(insns.back().second + insns.back().first.size);
    chain_exit(insns.back().second + insns.back().first.size);
  }
  L(no_budget);
  add(r15, n);
  mov(slot(15), start);
  mov(eax, kExitBudget);
  jump_to_exit();
  cover_stubs();
  return code;
}

}  // namespace vboard::engine
