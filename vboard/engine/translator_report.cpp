// The translator's reported branches (Translator::set_branch_reports): a call, return or
// tail call the owner would otherwise stop before and step runs in translated code, which
// calls out to the owner right after it, from inside the block: no exit, no look-up.
// - The call-out passes the budget (the branch counted), stores it too (for executed()), and
//   keeps the guest registers held in caller-saved host registers (r0-r3) and the target
//   in eax.
// - What the block would step through the interpreter (a slow path) stops before the
//   instruction instead (Stop::Boundary), for the owner to step as before.
#include "translator_impl.h"

namespace vboard::engine {

using namespace translation;

// Whether the instruction at `pc`, one to stop before, is reported instead. Inside an IT
// block only BL and BX, which never step (the block cannot stop there), are; they report
// on the path where their condition passed.
bool Translator::Impl::reported(uint32_t pc, const Insn &insn, bool in_it) const {
  if (!reports_ || !report_) return false;
  if (in_it && insn.op != Op::Bl && insn.op != Op::Bx) return false;
  switch (insn.op) {
    case Op::Bl:
      if (insn.imm == 0) return false;  // a BL to the next instruction calls only if LR changes
      break;
    case Op::B:
      if (insn.cond != 14) return false;
      break;
    case Op::Bx:
    case Op::Blx:
      break;
    case Op::Ldr:
      if (insn.rd != 15 || insn.mem_size != 4 || insn.rn == 15 || insn.unprivileged) {
        return false;
      }
      break;
    case Op::Ldm:
      if ((insn.reg_list & 0x8000U) == 0) return false;
      break;
    default:
      return false;
  }
  return reports_(pc, insn);
}

// The call-out after a reported branch at `site`: to the constant `*target`, or with none,
// to the target in eax (kept).
void Translator::Impl::report_branch(BranchKind kind, uint32_t site, uint32_t next,
                                     const uint32_t *target) {
  mov(qword[rbx + k_rt_ + offsetof(Runtime, budget)], r15);
  mov(qword[rbx + k_rt_ + offsetof(Runtime, pending)], 0);
  push(rax);
  push(r8);
  push(r9);
  push(r10);
  push(r11);
  sub(rsp, 8);  // 16-byte aligned for the call
  if (target != nullptr) {
    mov(edx, *target);
  } else {
    mov(edx, eax);
  }
  lea(rdi, ptr[rbx + k_rt_]);
  mov(esi, site);
  mov(ecx, next);
  mov(r8d, static_cast<uint32_t>(kind));
  mov(r9, r15);
  mov(rax, reinterpret_cast<uint64_t>(&Impl::report_helper));
  call(rax);
  add(rsp, 8);
  pop(r11);
  pop(r10);
  pop(r9);
  pop(r8);
  pop(rax);
}

// Instead of stepping the reported instruction at `pc`: the block stops before it, its
// `remaining` instructions (it and those after it) back to the budget.
void Translator::Impl::boundary_exit(uint32_t pc, uint32_t remaining) {
  cover_exit(pc);
  mov(slot(15), pc);
  add(r15, remaining);
  mov(byte[rbx + k_rt_ + offsetof(Runtime, stop) + offsetof(Step, stop)],
      static_cast<uint8_t>(Stop::Boundary));
  mov(dword[rbx + k_rt_ + offsetof(Runtime, stop) + offsetof(Step, address)], pc);
  mov(eax, kExitStop);
  jump_to_exit();
}

void Translator::Impl::report_helper(Runtime *rt, uint32_t site, uint32_t target, uint32_t next,
                                     uint32_t kind, int64_t budget) {
  auto *self = static_cast<Impl *>(rt->impl);
  // EXC_RETURN in handler mode is an exception return, which the owner sees itself.
  if (self->s.handler_mode() && (target & 0xF0000000U) == 0xF0000000U) return;
  self->report_(static_cast<BranchKind>(kind), site, target & ~1U, next,
                static_cast<uint64_t>(static_cast<int64_t>(self->count_) - budget));
}

}  // namespace vboard::engine
