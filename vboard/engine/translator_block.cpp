// The translator's blocks: where a block ends, which flags its instructions must compute,
// and the code of each instruction.
#include <deque>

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
    if ((stops_before(pc, insn) && !reported(pc, insn, in_it)) ||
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
  std::vector<uint8_t> cond_at(n);  // the IT condition of an instruction in an IT block
  uint8_t its = 0;
  for (size_t k = 0; k < n; ++k) {
    const Insn &i = insns[k].first;
    const bool in_it = (its & 0xFU) != 0;
    in_it_at[k] = in_it;
    cond_at[k] = static_cast<uint8_t>(its >> 4);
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
    int kills = -1;  // the flags it always writes, when not `writes`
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
      case Op::Ubfx:
      case Op::Sbfx:
      case Op::Bfi:
      case Op::Bfc:
      case Op::Movt:
      case Op::Adr:
      case Op::Rev:
      case Op::Rev16:
      case Op::Revsh:
        break;
      case Op::ShiftReg:
        // C stays as it was for a shift by 0: written, but not for certain.
        if (sf) {
          writes = 0xE;
          kills = 0xC;
        }
        break;
      default:
        known = false;
        break;
    }
    // The flags each condition reads: EQ/NE Z, CS/CC C, MI/PL N, VS/VC V, HI/LS C and Z,
    // GE/LT N and V, GT/LE N, Z and V.
    static constexpr uint8_t kConditionReads[8] = {4, 2, 8, 1, 6, 9, 0xD, 0};
    if (in_it_at[k]) reads |= kConditionReads[cond_at[k] >> 1];
    if (!known) reads = 0xF;
    needed[k] = live & writes;
    if (!in_it_at[k]) live &= static_cast<uint8_t>(~(kills < 0 ? writes : kills));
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
    case Op::Mov: {
      if (i.rd == 15) return false;
      Source b = source2(i, at.pc, sf && (need_ & 2));
      if (i.op == Op::Mov || i.op == Op::Mvn) {
        const Xbyak::Reg32 d = pinned(i.rd) >= 0 ? host(i.rd) : eax;
        if (b.is_imm) {
          mov(d, i.op == Op::Mvn ? ~b.imm : b.imm);
        } else {
          if (d.getIdx() != b.reg.getIdx()) mov(d, b.reg);
          if (i.op == Op::Mvn) not_(d);
        }
        if (sf) test(d, d);
        finish_logical(sf, d, i.rd, kind_now);
        return true;
      }
      if (i.op == Op::Orn || i.op == Op::Bic) {  // the inverted operand
        if (b.is_imm) {
          b.imm = ~b.imm;
        } else {
          if (b.reg.getIdx() != ecx.getIdx()) mov(ecx, b.reg);
          not_(ecx);
          b.reg = ecx;
        }
      }
      const int x86 = (i.op == Op::Eor || i.op == Op::Teq)   ? 1
                      : (i.op == Op::Orr || i.op == Op::Orn) ? 2
                                                             : 0;
      auto apply = [&](const Xbyak::Operand &d, const Xbyak::Operand &src) {
        x86 == 0 ? and_(d, src) : x86 == 1 ? xor_(d, src) : or_(d, src);
      };
      auto apply_source = [&](const Xbyak::Reg32 &d) {
        if (b.is_imm) {
          x86 == 0 ? and_(d, b.imm) : x86 == 1 ? xor_(d, b.imm) : or_(d, b.imm);
        } else {
          apply(d, b.reg);
        }
      };
      if (i.op == Op::Tst && pinned(i.rn) >= 0 && (need_ & 0xC) == 0) {
        b.is_imm ? test(host(i.rn), b.imm) : test(host(i.rn), b.reg);
        finish_logical(sf, eax, 16, kind_now);
        return true;
      }
      const bool writes = i.op != Op::Tst && i.op != Op::Teq;
      const int d_host = writes ? pinned(i.rd) : -1;
      if (d_host >= 0 && !b.is_imm && b.reg.getIdx() == d_host && i.rd != i.rn) {
        // rd is the operand: the operations are commutative.
        const Xbyak::Reg32 d = host(i.rd);
        if (pinned(i.rn) >= 0) {
          apply(d, host(i.rn));
        } else if (i.rn == 15) {
          x86 == 0 ? and_(d, at.pc + 4) : x86 == 1 ? xor_(d, at.pc + 4) : or_(d, at.pc + 4);
        } else {
          apply(d, slot(i.rn));
        }
        finish_logical(sf, d, i.rd, kind_now);
        return true;
      }
      const Xbyak::Reg32 d = d_host >= 0 ? host(i.rd) : eax;
      if (d_host < 0 || i.rd != i.rn) load(d, i.rn, at.pc);
      apply_source(d);
      finish_logical(sf, d, writes ? i.rd : 16, kind_now);
      return true;
    }
    case Op::Add:
    case Op::Cmn:
    case Op::Sub:
    case Op::Cmp:
    case Op::Adc:
    case Op::Sbc:
    case Op::Rsb: {
      if (i.rd == 15) return false;
      const Source b = source2(i, at.pc, false);
      const bool adds = i.op == Op::Add || i.op == Op::Cmn || i.op == Op::Adc;
      auto finish = [&](const Xbyak::Reg32 &d, unsigned rd) {
        if (sf) {
          adds ? nzcv_add(d) : nzcv_sub(d);
          kind_now = adds ? 2 : 1;
        }
        if (d.getIdx() == eax.getIdx() && rd < 16) store(rd, eax);
      };
      if (i.op == Op::Rsb) {
        b.is_imm ? mov(eax, b.imm) : mov(eax, b.reg);
        if (pinned(i.rn) >= 0) {
          sub(eax, host(i.rn));
        } else if (i.rn == 15) {
          sub(eax, at.pc + 4);
        } else {
          sub(eax, slot(i.rn));
        }
        finish(eax, i.rd);
        return true;
      }
      if (i.op == Op::Cmp && i.rn != 15 && (need_ & 0xC) == 0) {
        if (pinned(i.rn) >= 0) {
          b.is_imm ? cmp(host(i.rn), b.imm) : cmp(host(i.rn), b.reg);
        } else {
          b.is_imm ? cmp(slot(i.rn), b.imm) : cmp(slot(i.rn), b.reg);
        }
        finish(eax, 16);
        return true;
      }
      const bool writes = i.op != Op::Cmp && i.op != Op::Cmn;
      const int d_host = writes ? pinned(i.rd) : -1;
      const bool operand_is_d = d_host >= 0 && !b.is_imm && b.reg.getIdx() == d_host;
      Xbyak::Reg32 d = eax;
      bool swapped = false;  // rd holds the operand; rn goes in as the source (ADD, ADC)
      if (d_host >= 0 && !(operand_is_d && i.rd != i.rn)) {
        d = host(i.rd);
        if (i.rd != i.rn) load(d, i.rn, at.pc);
      } else if (operand_is_d && (i.op == Op::Add || i.op == Op::Adc)) {
        d = host(i.rd);
        swapped = true;
      } else {
        load(eax, i.rn, at.pc);
      }
      if (i.op == Op::Adc || i.op == Op::Sbc) {
        mov(dl, byte[rbx + kC]);
        if (i.op == Op::Sbc) xor_(dl, 1);  // CF = not C: the borrow
        shr(dl, 1);
      }
      auto op = [&](const Xbyak::Operand &src) {
        switch (i.op) {
          case Op::Add:
          case Op::Cmn:
            add(d, src);
            break;
          case Op::Adc:
            adc(d, src);
            break;
          case Op::Sbc:
            sbb(d, src);
            break;
          default:
            sub(d, src);
            break;
        }
      };
      auto op_imm = [&](uint32_t v) {
        switch (i.op) {
          case Op::Add:
          case Op::Cmn:
            add(d, v);
            break;
          case Op::Adc:
            adc(d, v);
            break;
          case Op::Sbc:
            sbb(d, v);
            break;
          default:
            sub(d, v);
            break;
        }
      };
      if (swapped) {
        if (pinned(i.rn) >= 0) {
          op(host(i.rn));
        } else if (i.rn == 15) {
          op_imm(at.pc + 4);
        } else {
          op(slot(i.rn));
        }
      } else {
        b.is_imm ? op_imm(b.imm) : op(b.reg);
      }
      finish(d, writes ? i.rd : 16);
      return true;
    }
    case Op::ShiftReg: {
      load(eax, i.rn, at.pc);
      load_operand(ecx, i.rm);
      and_(ecx, 0xFF);
      // The shifter carry: unchanged for a shift by 0, else the last bit shifted out (for
      // LSL and LSR by 32 bit 0 and bit 31, beyond that 0; ASR by 32 or more: bit 31; ROR:
      // bit 31 of the result).
      const bool carry = sf && (need_ & 2);
      Xbyak::Label done;
      if (i.shift == Shift::Ror) {
        if (carry) {
          test(ecx, ecx);
          jz(done, T_NEAR);
        }
        ror(eax, cl);
        if (carry) {
          bt(eax, 31);
          setc(byte[rbx + kC]);
        }
      } else if (!carry) {
        if (i.shift == Shift::Asr) {
          mov(edx, 31);
          cmp(ecx, 31);
          cmova(ecx, edx);
          sar(eax, cl);
        } else {
          Xbyak::Label big;
          cmp(ecx, 31);
          ja(big);
          i.shift == Shift::Lsl ? shl(eax, cl) : shr(eax, cl);
          jmp(done, T_NEAR);
          L(big);
          xor_(eax, eax);
        }
      } else {
        Xbyak::Label in_range;
        test(ecx, ecx);
        jz(done, T_NEAR);
        cmp(ecx, 32);
        jb(in_range, T_NEAR);
        if (i.shift == Shift::Asr) {
          sar(eax, 31);
          bt(eax, 0);
          setc(byte[rbx + kC]);
        } else {
          sete(dl);  // by exactly 32: the bit shifted out last
          if (i.shift == Shift::Lsr) shr(eax, 31);
          and_(dl, al);
          mov(byte[rbx + kC], dl);
          xor_(eax, eax);
        }
        jmp(done, T_NEAR);
        L(in_range);
        if (i.shift == Shift::Lsl) {
          shl(eax, cl);
        } else if (i.shift == Shift::Lsr) {
          shr(eax, cl);
        } else {
          sar(eax, cl);
        }
        setc(byte[rbx + kC]);
      }
      L(done);
      store(i.rd, eax);
      if (sf) {
        test(eax, eax);
        nz(eax);
        kind_now = 3;
      }
      return true;
    }
    case Op::Mul:
      load(eax, i.rn, at.pc);
      load_operand(ecx, i.rm);
      imul(eax, ecx);
      if (sf) nz(eax);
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
      load_operand(eax, i.rm);
      if (i.shift_amount) ror(eax, i.shift_amount);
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
    case Op::Ubfx:
    case Op::Sbfx:
      load_operand(eax, i.rn);
      if (i.lsb) shr(eax, i.lsb);
      if (i.width < 32) {
        if (i.op == Op::Ubfx) {
          and_(eax, (1U << i.width) - 1U);
        } else {
          shl(eax, 32 - i.width);
          sar(eax, 32 - i.width);
        }
      }
      store(i.rd, eax);
      return true;
    case Op::Bfi:
    case Op::Bfc: {
      const uint32_t field = (i.width >= 32 ? 0xFFFFFFFFU : ((1U << i.width) - 1U)) << i.lsb;
      load_operand(eax, i.rd);
      and_(eax, ~field);
      if (i.op == Op::Bfi) {
        load_operand(ecx, i.rn);
        if (i.lsb) shl(ecx, i.lsb);
        and_(ecx, field);
        or_(eax, ecx);
      }
      store(i.rd, eax);
      return true;
    }
    case Op::Movt:
      load_operand(eax, i.rd);
      movzx(eax, ax);
      or_(eax, static_cast<uint32_t>(i.imm << 16));
      store(i.rd, eax);
      return true;
    case Op::Adr: {
      if (i.rd == 15) return false;
      const uint32_t base = (at.pc + 4) & ~3U;
      mov(eax, i.add ? base + i.imm : base - i.imm);
      store(i.rd, eax);
      return true;
    }
    case Op::Rev:
    case Op::Rev16:
    case Op::Revsh:
      load_operand(eax, i.rm);
      if (i.op == Op::Revsh) {
        rol(ax, 8);
        movsx(eax, ax);
      } else {
        bswap(eax);
        if (i.op == Op::Rev16) ror(eax, 16);
      }
      store(i.rd, eax);
      return true;
    case Op::Udiv:
    case Op::Sdiv: {
      // A zero divisor (0 or the trap) through the interpreter; INT_MIN / -1 is INT_MIN.
      Xbyak::Label slow, quotient, after;
      load_operand(ecx, i.rm);
      test(ecx, ecx);
      jz(slow, T_NEAR);
      load_operand(eax, i.rn);
      if (i.op == Op::Udiv) {
        xor_(edx, edx);
        div(ecx);
      } else {
        Xbyak::Label divide;
        cmp(ecx, -1);
        jne(divide);
        neg(eax);
        jmp(quotient);
        L(divide);
        cdq();
        idiv(ecx);
      }
      L(quotient);
      store(i.rd, eax);
      jmp(after, T_NEAR);
      L(slow);
      stepped(at.pc, at.next, at.it, at.remaining, false);
      L(after);
      return true;
    }
    default:
      return false;
  }
}

bool Translator::Impl::emit_branch(const Insn &i, const At &at, int host_kind, bool &ended) {
  switch (i.op) {
    case Op::B:
      if (reporting_) {  // a tail call
        const uint32_t target = at.pc + 4 + i.imm;
        cover_exit(at.next);
        report_branch(BranchKind::TailCall, at.pc, at.next, &target);
        chain_exit(target);
      } else if (i.cond != 14 && !at.in_it) {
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
      if (reporting_) {
        const uint32_t target = at.pc + 4 + i.imm;
        report_branch(BranchKind::Call, at.pc, at.next, &target);
      }
      chain_exit(at.pc + 4 + i.imm);
      ended = !at.conditional;
      return true;
    case Op::Bx:
      cover_exit(at.next);
      load(eax, i.rm, at.pc);
      if (reporting_) report_branch(BranchKind::Branch, at.pc, at.next, nullptr);
      bx_exit();
      ended = !at.conditional;
      return true;
    case Op::Blx: {
      // BLXWritePC: no exception return; an even target leaves the Thumb state, which the
      // run loop faults.
      Xbyak::Label arm_state;
      if (reporting_) {
        // Reported when it enters Thumb code elsewhere than the next instruction (a BLX
        // there calls only if LR changes); else stepped.
        Xbyak::Label stepped_instead, calls;
        load(eax, i.rm, at.pc);
        test(al, 1);
        jz(stepped_instead, T_NEAR);
        lea(edx, ptr[eax - 1]);
        cmp(edx, at.next);
        jne(calls, T_NEAR);
        L(stepped_instead);
        boundary_exit(at.pc, at.remaining);
        L(calls);
        cover_exit(at.next);  // may use rax
        load(eax, i.rm, at.pc);
        mov(slot(14), at.next | 1U);
        lea(edx, ptr[eax - 1]);
        mov(slot(15), edx);
        report_branch(BranchKind::Call, at.pc, at.next, nullptr);
        indirect_exit();
        ended = !at.conditional;
        return true;
      }
      cover_exit(at.next);
      load(eax, i.rm, at.pc);
      mov(slot(14), at.next | 1U);
      test(al, 1);
      jz(arm_state, T_NEAR);
      lea(edx, ptr[eax - 1]);
      mov(slot(15), edx);
      indirect_exit();
      L(arm_state);
      mov(slot(15), eax);
      mov(byte[rbx + static_cast<int>(offsetof(CpuState, thumb))], 0);
      mov(eax, kExitLookup);
      jump_to_exit();
      ended = !at.conditional;
      return true;
    }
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
      return mem(i, at.pc, at.next, at.it, at.remaining, ended);
    case Op::Ldm:
    case Op::Stm:
      return multiple(i, at.pc, at.next, at.it, at.remaining, ended);
    case Op::Nop:
      return true;
    case Op::B:
    case Op::Bl:
    case Op::Bx:
    case Op::Blx:
    case Op::Cbz:
    case Op::Cbnz:
      return emit_branch(i, at, host_kind, ended);
    default:
      return emit_data_processing(i, at, kind_now);
  }
}

const uint8_t *Translator::Impl::translate(uint32_t start) {
  const auto insns = scan(start);
  if (insns.empty()) {
    // The fetch faults (the interpreter reports it), or the first instruction is one to
    // stop before: that is remembered, so that each run that comes here does not scan again.
    uint16_t h = 0;
    if (bus.fetch(start, h)) starts_at_stop_.insert(start);
    return nullptr;
  }
  if (getSize() + kBlockReserve > kCodeSize) flush();
  const uint8_t *code = getCurr();
  ++translated_;
  blocks_[start] = code;
  area_->table[(start >> 1) & ((1U << kTableBits) - 1)] = {start | 1U, code};
  const auto needed = flags_needed(insns);
  const auto n = static_cast<uint32_t>(insns.size());
  Xbyak::Label no_budget;
  sub(r15, n);
  jl(no_budget, T_NEAR);
  cover_block(start);
  uint8_t it = 0;
  bool ended = false;
  int host_kind = 0, kind_now = 0;
  // Consecutive instructions of an IT block with the same condition share one test of it
  // (a group), as long as none before the group's last writes the flags. The host flags
  // after a group hold the guest flags when both ways through it leave them so.
  std::deque<Xbyak::Label> skips;
  bool group_open = false, group_by_host = false;
  int group_kind = 0;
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
    reporting_ = reported(at.pc, i, at.in_it) && stops_before(at.pc, i);
    if (at.in_it) it = advance_it(it);
    at.sf = i.set_flags == SetFlags::Yes || (i.set_flags == SetFlags::OutsideIt && !at.in_it);
    // What the IT block refuses faults whatever its condition: the interpreter's step says so.
    const bool refused = at.in_it && refused_in_it_block(i, (at.it & 0xFU) == 0x8U);
    if (at.in_it && i.op != Op::Bkpt && !refused) {  // BKPT runs whatever the condition
      if (!group_open) {
        skips.emplace_back();
        Xbyak::Label &failed = cover_failed(at.pc, skips.back());
        group_by_host = host_jump((at.it >> 4) ^ 1U, host_kind, failed);
        if (!group_by_host) cond_fail_jump(at.it >> 4, failed);
        // A recorded failure (a stub counting it) leaves the host flags changed.
        if (&failed != &skips.back()) group_by_host = false;
        group_kind = host_kind;
        group_open = true;
      }
      at.conditional = true;
      cover_outcome(at.pc, true);
      cover_counted_ = covering_;
    }
    need_ = needed[k];
    const bool native = !refused && emit_native(i, at, host_kind, kind_now, ended);
    if (!native) stepped(at.pc, at.next, at.it, at.remaining, last);
    cover_counted_ = false;
    reporting_ = false;
    if (at.conditional) {
      // The group goes on with the next instruction when that is of the same IT block and
      // condition and this one left the flags as they were (not while recording coverage,
      // which counts each instruction's outcome).
      bool goes_on = false;
      if (!covering_ && !last && !ended && (it & 0xFU) != 0 && native && !at.sf &&
          (at.it >> 4) == (it >> 4)) {
        const Insn &next = insns[k + 1].first;
        goes_on = next.op != Op::Bkpt && !refused_in_it_block(next, (it & 0xFU) == 0x8U);
      }
      if (!goes_on) {
        L(skips.back());
        cover_failed_back();
        group_open = false;
        const bool both_set = group_by_host && kind_now != 0 && group_kind != 0;
        kind_now = !both_set ? 0 : kind_now == group_kind ? kind_now : 3;
      }
      ended = false;  // a failed condition goes on to the next instruction
    }
    if (at.in_it && (it & 0xFU) == 0) logging_stores_ = false;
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
