/*
 * Executes decoded Thumb instructions one at a time against a CPU state and a bus owned by the
 * caller. Control runs from run() to step(), which fetches through the decode cache, settles the
 * IT block condition, snapshots the state, moves the PC past the instruction and hands over to
 * execute(). execute() changes registers and memory freely and reports a Stop; step() then either
 * commits by advancing the IT state and recording coverage, or puts the snapshot back. Code in
 * execute() can therefore return a fault after it has already altered registers. The event
 * register, the decode cache and the coverage tables live outside the snapshot.
 */
#include "interpreter.h"

#include "alu.h"

namespace vboard::engine {

namespace {

constexpr uint32_t kExcReturnPrefix = 0xF0000000U;

// Matches on the top four bits alone, so 0xFFFFFFF9 qualifies and 0x08000101 does not. The caller
// has to check for Handler mode as well, since elsewhere such a value is an ordinary branch
// target.
bool is_exc_return(uint32_t v) {
  return (v & kExcReturnPrefix) == kExcReturnPrefix;
}

Step stop(Stop why, uint32_t address = 0) {
  return Step{why, address};
}

// `size` is in bytes: 0x80 with size 1 becomes 0xFFFFFF80, and 0x8000 with size 2 becomes
// 0xFFFF8000. A size of 4 passes through unchanged.
uint32_t sign_extend_to32(uint32_t v, unsigned size) {
  if (size == 1) return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
  if (size == 2) return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
  return v;
}

// Decides from the decoded fields alone, before execution. A new operation that can load the PC
// has to be listed here, or an IT block will accept it before its last position.
bool writes_pc(const Insn &i) {
  switch (i.op) {
    case Op::B:
    case Op::Bl:
    case Op::Bx:
    case Op::Blx:
    case Op::Tbb:
    case Op::Tbh:
    case Op::Cbz:
    case Op::Cbnz:
      return true;
    case Op::Ldm:
      return (i.reg_list & 0x8000U) != 0;
    case Op::Ldr:
    case Op::Add:
    case Op::Mov:
      return i.rd == 15;
    default:
      return false;
  }
}

}  // namespace

// Looks at the encoding and the position in the block, never at the flags, so step() can call it
// before testing the condition. An undefined encoding is thus refused even where the condition
// would have skipped it.
bool refused_in_it_block(const Insn &i, bool last_in_it) {
  const bool conditional_branch =
      (i.op == Op::B && i.cond != 14) || i.op == Op::Cbz || i.op == Op::Cbnz || i.op == Op::It;
  return conditional_branch || (writes_pc(i) && !last_in_it) || i.op == Op::Undefined ||
         i.op == Op::Unpredictable || i.op == Op::NoCoprocessor;
}

// The upper three bits of `cond` pick a test and the low bit inverts it. For example 10 (GE) gives
// 10 >> 1 = 5, which is N == V, and 11 (LT) is the same test inverted. Values 14 and 15 land in
// the default case and pass without inversion.
bool Interpreter::condition_passed(unsigned cond) const {
  bool result = false;
  switch (cond >> 1) {
    case 0:
      result = s_.z;
      break;
    case 1:
      result = s_.c;
      break;
    case 2:
      result = s_.n;
      break;
    case 3:
      result = s_.v;
      break;
    case 4:
      result = s_.c && !s_.z;
      break;
    case 5:
      result = s_.n == s_.v;
      break;
    case 6:
      result = s_.n == s_.v && !s_.z;
      break;
    default:
      return true;
  }
  return (cond & 1U) && cond != 15 ? !result : result;
}

// Bits 7..4 of itstate hold the current instruction's condition and the low bits hold what remains
// of the block. Shifting the low five bits brings the next condition's low bit into place. ITE EQ
// starts at 0x0C (condition 0, EQ), moves to 0x18 (condition 1, NE), and then has its low three
// bits clear, so it ends at 0. Outside a block the value is 0 and stays 0.
void Interpreter::advance_it() {
  if ((s_.itstate & 0x7U) == 0) {
    s_.itstate = 0;
  } else {
    s_.itstate = static_cast<uint8_t>((s_.itstate & 0xE0U) | ((s_.itstate << 1) & 0x1FU));
  }
}

// LoadWritePC / BXWritePC: an interworking branch; EXC_RETURN in Handler mode returns from
// the exception.
bool Interpreter::load_write_pc(uint32_t value, Step &out) {
  // This test comes first because an EXC_RETURN value is not an address and must reach the board
  // whole, with bit 0 kept. The stop travels back through `out`.
  if (s_.handler_mode() && is_exc_return(value)) {
    s_.r[15] = value;
    out = stop(Stop::ExceptionReturn, value);
    return true;
  }
  // Bit 0 selects the instruction set and is not part of the address. A target with bit 0 clear
  // still completes the branch; the InvalidState stop comes from the next step().
  s_.thumb = (value & 1U) != 0;
  s_.r[15] = value & ~1U;
  return false;
}

// Allots one slot per halfword, because an instruction can start at any even address. Calling it
// again drops everything decoded for the previous range.
void Interpreter::cache_decoding(HostRange code) {
  cached_code_ = code;
  decoded_.assign(code.size / 2, Insn{});
  is_decoded_.assign(code.size / 2, 0);
}

// Clearing the flags is enough: a stale entry in decoded_ is not read until a new decode has
// overwritten it and set its flag again.
void Interpreter::forget_decoded() {
  std::fill(is_decoded_.begin(), is_decoded_.end(), 0);
}

// The instruction at `pc`, from the cache of decoded code where it can; false (and the
// fault in `fault`) when it cannot be fetched.
bool Interpreter::fetch_decoded(uint32_t pc, Insn &insn, Step &fault) {
  // The subtraction is unsigned, so a `pc` below the base wraps to a huge offset and fails the
  // range test. At least four bytes must remain, so that a 32-bit instruction lies wholly inside
  // the range; an instruction in the last halfword (offset 0xFE of 0x100) is decoded on every
  // visit.
  const uint32_t offset = pc - cached_code_.base;
  const bool cached = offset < cached_code_.size && cached_code_.size - offset >= 4;
  if (cached && is_decoded_[offset / 2] != 0) {
    insn = decoded_[offset / 2];
    return true;
  }
  uint16_t hw1 = 0, hw2 = 0;
  if (!bus_.fetch(pc, hw1)) {
    fault = stop(Stop::FetchFault, pc);
    return false;
  }
  // The second halfword is fetched only when the first one calls for it. A 16-bit instruction just
  // before unreadable memory must not fault. The fault address is that of the halfword that
  // failed.
  if (is_32bit(hw1) && !bus_.fetch(pc + 2, hw2)) {
    fault = stop(Stop::FetchFault, pc + 2);
    return false;
  }
  // A failed fetch returns before this point, so only instructions that were fully read enter the
  // cache.
  insn = decode(hw1, hw2);
  if (cached) {
    decoded_[offset / 2] = insn;
    is_decoded_[offset / 2] = 1;
  }
  return true;
}

Step Interpreter::step() {
  const uint32_t pc = s_.r[15];
  // Checked ahead of the fetch, so a cleared Thumb bit is reported as InvalidState even if the PC
  // is also unreadable.
  if (!s_.thumb) return stop(Stop::InvalidState);
  Insn insn;
  if (Step fault; !fetch_decoded(pc, insn, fault)) return fault;

  const bool in_it = s_.in_it_block();
  if (in_it) {
    if (refused_in_it_block(insn, s_.last_in_it_block()))
      return stop(insn.op == Op::NoCoprocessor ? Stop::NoCoprocessor : Stop::Undefined);
    // BKPT ignores the IT condition and goes on to execute(). Any other instruction whose
    // condition fails is stepped over: the PC and IT state move on, and the Stop::None result
    // makes run() count it.
    if (insn.op != Op::Bkpt && !condition_passed(s_.itstate >> 4)) {
      s_.r[15] = pc + insn.size;
      advance_it();
      if (covering_) {
        coverage_.ran_at(pc, insn.size);
        coverage_.outcome_at(pc, false);
      }
      return stop(Stop::None);
    }
  }
  // Coverage: an IT block's instruction here passed its condition; a conditional branch
  // outside one goes to its target or not (1 or 0, -1 for other instructions).
  const int outcome = !covering_ ? -1 : in_it ? 1 : branch_outcome(insn);
  // The snapshot is taken before the PC moves, so a fault leaves r15 on the instruction itself.
  // The PC is advanced ahead of execute() so that a taken branch can simply overwrite it;
  // execute() gets the original `pc` for PC-relative work.
  const CpuState saved = s_;
  s_.r[15] = pc + insn.size;
  Step out = execute(insn, pc);
  switch (out.stop) {
    case Stop::None:
    case Stop::Svc:
    case Stop::Wfi:
    case Stop::Wfe:
    case Stop::ExceptionReturn:
      // IT has just loaded itstate for the instructions that follow, and advancing now would lose
      // the first of them. SVC, WFI, WFE and exception returns do advance, because they count as
      // completed.
      if (insn.op != Op::It) advance_it();
      if (covering_) {
        coverage_.ran_at(pc, insn.size);
        if (outcome >= 0) coverage_.outcome_at(pc, outcome != 0);
      }
      break;
    default:
      // This covers CpuState only. Words that a multi-word store wrote before the faulting one
      // stay in memory. BKPT takes this path too, leaving the PC on the BKPT.
      s_ = saved;
      break;  // the instruction did not happen
  }
  return out;
}

// Whether a conditional branch (B<cond>, CBZ, CBNZ) about to execute goes to its target: 1
// or 0; -1 for any other instruction.
int Interpreter::branch_outcome(const Insn &insn) const {
  // Evaluated before execute() runs, on the same flags and registers the branch will see, so the
  // two agree.
  if (insn.op == Op::B && insn.cond != 14) return condition_passed(insn.cond) ? 1 : 0;
  if (insn.op == Op::Cbz || insn.op == Op::Cbnz)
    return (s_.r[insn.rn] == 0) == (insn.op == Op::Cbz) ? 1 : 0;
  return -1;
}

// With a `count` of 0 nothing executes and `last` reports Stop::None. An instruction that
// completes and stops is counted before returning; one that faults is not.
uint64_t Interpreter::run(uint64_t count, Step &last) {
  uint64_t done = 0;
  last = Step{};
  while (done < count) {
    last = step();
    switch (last.stop) {
      case Stop::None:
        ++done;
        continue;
      case Stop::Svc:
      case Stop::Wfi:
      case Stop::Wfe:
      case Stop::ExceptionReturn:
        ++done;
        return done;
      default:
        return done;
    }
  }
  return done;
}

// `out` starts as Stop::None, and r[15] already points past the instruction, so a case that leaves
// both alone means "done, carry on". Operands that may name the PC go through reg(), which yields
// pc + 4 instead of the advanced r[15].
Step Interpreter::execute(const Insn &i, uint32_t pc) {
  uint32_t *r = s_.r;
  Step out;
  // The flexible second operand, with its shifter carry.
  auto operand2 = [&](bool &carry) -> uint32_t {
    carry = s_.c;
    if (i.operand == Operand::Imm) {
      // Without imm_carry an immediate leaves C as it was. With it, C takes bit 31 of the value,
      // so 0x80000000 sets C.
      if (i.imm_carry) carry = (i.imm >> 31) != 0;
      return i.imm;
    }
    const ShiftResult sr = shift_c(reg(i.rm, pc), i.shift, i.shift_amount, s_.c);
    carry = sr.carry;
    return sr.value;
  };
  // OutsideIt relies on itstate still describing the current instruction, which holds because
  // step() advances it only after execute() returns.
  const bool set_flags =
      i.set_flags == SetFlags::Yes || (i.set_flags == SetFlags::OutsideIt && !s_.in_it_block());
  // V is left alone by logical operations. `write` is false for TST and TEQ, which only want the
  // flags.
  auto logical = [&](uint32_t result, bool carry, bool write) {
    if (write) r[i.rd] = result;
    if (set_flags) {
      s_.n = (result >> 31) != 0;
      s_.z = result == 0;
      s_.c = carry;
    }
  };
  // Subtraction also comes through here as x + ~y + 1, so C means "no borrow": 5 - 3 gives 2 with
  // C set, while 3 - 5 gives 0xFFFFFFFE with C clear. A write to the PC returns before the flags
  // are touched.
  auto arith = [&](uint32_t x, uint32_t y, bool cin, bool write) -> bool {
    const AddResult a = add_with_carry(x, y, cin);
    if (write && i.rd == 15) {  // ADD PC / MOV PC: a plain branch
      r[15] = a.value & ~1U;
      return true;
    }
    if (write) r[i.rd] = a.value;
    if (set_flags) {
      s_.n = (a.value >> 31) != 0;
      s_.z = a.value == 0;
      s_.c = a.carry;
      s_.v = a.overflow;
    }
    return true;
  };
  auto set_nz = [&](uint32_t v) {
    s_.n = (v >> 31) != 0;
    s_.z = v == 0;
  };

  switch (i.op) {
    case Op::Undefined:
    case Op::Unpredictable:
      return stop(Stop::Undefined);
    case Op::NoCoprocessor:
      return stop(Stop::NoCoprocessor);
    case Op::And:
    case Op::Tst:
    case Op::Eor:
    case Op::Teq:
    case Op::Orr:
    case Op::Orn:
    case Op::Bic:
    case Op::Mvn: {
      bool carry = false;
      const uint32_t b = operand2(carry);
      const uint32_t a = reg(i.rn, pc);
      uint32_t result = 0;
      switch (i.op) {
        case Op::And:
        case Op::Tst:
          result = a & b;
          break;
        case Op::Eor:
        case Op::Teq:
          result = a ^ b;
          break;
        case Op::Orr:
          result = a | b;
          break;
        case Op::Orn:
          result = a | ~b;
          break;
        case Op::Bic:
          result = a & ~b;
          break;
        default:
          result = ~b;
          break;
      }
      logical(result, carry, i.op != Op::Tst && i.op != Op::Teq);
      return out;
    }
    case Op::Mov: {
      bool carry = false;
      const uint32_t b = operand2(carry);
      // A plain branch: bit 0 is dropped without changing the Thumb state, and neither flags nor
      // EXC_RETURN are considered, unlike load_write_pc().
      if (i.rd == 15) {
        r[15] = b & ~1U;
        return out;
      }
      logical(b, carry, true);
      return out;
    }
    case Op::Add:
    case Op::Cmn: {
      bool carry = false;
      // operand2() needs somewhere to put the shifter carry, but arithmetic ignores it and takes C
      // from the adder.
      arith(reg(i.rn, pc), operand2(carry), false, i.op == Op::Add);
      return out;
    }
    case Op::Adc: {
      bool carry = false;
      arith(reg(i.rn, pc), operand2(carry), s_.c, true);
      return out;
    }
    case Op::Sub:
    case Op::Cmp: {
      bool carry = false;
      arith(reg(i.rn, pc), ~operand2(carry), true, i.op == Op::Sub);
      return out;
    }
    case Op::Sbc: {
      bool carry = false;
      arith(reg(i.rn, pc), ~operand2(carry), s_.c, true);
      return out;
    }
    case Op::Rsb: {
      bool carry = false;
      // Reverse subtract inverts the first operand instead of the second, giving operand2 - rn.
      arith(~reg(i.rn, pc), operand2(carry), true, true);
      return out;
    }
    case Op::ShiftReg: {
      // Only the low byte of rm counts, so 0x121 shifts by 0x21 = 33. Amounts of 32 and more do
      // reach shift_c().
      const ShiftResult sr = shift_c(r[i.rn], i.shift, r[i.rm] & 0xFFU, s_.c);
      logical(sr.value, sr.carry, true);
      return out;
    }
    case Op::Mul: {
      const uint32_t result = r[i.rn] * r[i.rm];
      r[i.rd] = result;
      // A multiply sets N and Z only; C and V keep their values.
      if (set_flags) set_nz(result);
      return out;
    }
    case Op::Mla:
      r[i.rd] = r[i.rn] * r[i.rm] + r[i.ra];
      return out;
    case Op::Mls:
      r[i.rd] = r[i.ra] - r[i.rn] * r[i.rm];
      return out;
    case Op::Umull:
    case Op::Umlal:
    case Op::Smull:
    case Op::Smlal: {
      uint64_t product = 0;
      if (i.op == Op::Umull || i.op == Op::Umlal) {
        product = uint64_t{r[i.rn]} * r[i.rm];
      } else {
        // Both factors are widened to 64 bits before multiplying, which keeps the upper half of
        // the product.
        product = static_cast<uint64_t>(int64_t{static_cast<int32_t>(r[i.rn])} *
                                        static_cast<int32_t>(r[i.rm]));
      }
      // `ra` is the high word and `rd` the low word, both as accumulator and as result. The old
      // pair has to be read before the two writes below.
      if (i.op == Op::Umlal || i.op == Op::Smlal) product += (uint64_t{r[i.ra]} << 32) | r[i.rd];
      r[i.rd] = static_cast<uint32_t>(product);
      r[i.ra] = static_cast<uint32_t>(product >> 32);
      return out;
    }
    case Op::Udiv:
    case Op::Sdiv: {
      const uint32_t d = r[i.rm];
      // When the trap is off, dividing by zero yields 0 and execution carries on.
      if (d == 0) {
        if (traps_.divide_by_zero) return stop(Stop::DivideByZero);
        r[i.rd] = 0;
        return out;
      }
      if (i.op == Op::Udiv) {
        r[i.rd] = r[i.rn] / d;
      } else {
        const auto n = static_cast<int32_t>(r[i.rn]);
        const auto m = static_cast<int32_t>(d);
        // INT32_MIN / -1 overflows in C++ and is undefined there, so the quotient is given
        // directly as 0x80000000.
        r[i.rd] = (n == INT32_MIN && m == -1) ? r[i.rn] : static_cast<uint32_t>(n / m);
      }
      return out;
    }
    case Op::Clz:
      // __builtin_clz is undefined for 0, hence the explicit 32.
      r[i.rd] = r[i.rm] ? static_cast<uint32_t>(__builtin_clz(r[i.rm])) : 32;
      return out;
    case Op::Rbit: {
      uint32_t v = r[i.rm], result = 0;
      for (int b = 0; b < 32; ++b, v >>= 1) result = (result << 1) | (v & 1U);
      r[i.rd] = result;
      return out;
    }
    case Op::Rev:
      r[i.rd] = __builtin_bswap32(r[i.rm]);
      return out;
    case Op::Rev16: {
      const uint32_t v = r[i.rm];
      // Swaps the bytes within each halfword: 0x11223344 becomes 0x22114433.
      r[i.rd] = ((v & 0x00FF00FFU) << 8) | ((v >> 8) & 0x00FF00FFU);
      return out;
    }
    case Op::Revsh: {
      const uint32_t v = r[i.rm];
      // The swapped low halfword is sign-extended, so 0x00000080 becomes 0x8000 and then
      // 0xFFFF8000.
      r[i.rd] = sign_extend_to32(((v & 0xFFU) << 8) | ((v >> 8) & 0xFFU), 2);
      return out;
    }
    case Op::Sxtb:
    case Op::Sxth:
    case Op::Uxtb:
    case Op::Uxth: {
      // The rotation brings the wanted byte or halfword to the bottom before extension: 0x00008000
      // rotated by 8 gives 0x80, which SXTB turns into 0xFFFFFF80.
      const uint32_t v = shift_c(r[i.rm], Shift::Ror, i.shift_amount, false).value;
      switch (i.op) {
        case Op::Sxtb:
          r[i.rd] = sign_extend_to32(v & 0xFFU, 1);
          break;
        case Op::Sxth:
          r[i.rd] = sign_extend_to32(v & 0xFFFFU, 2);
          break;
        case Op::Uxtb:
          r[i.rd] = v & 0xFFU;
          break;
        default:
          r[i.rd] = v & 0xFFFFU;
          break;
      }
      return out;
    }
    case Op::Bfi:
    case Op::Bfc: {
      // A 32-bit shift of a 32-bit value is undefined in C++, so a full-width field gets its mask
      // directly. Width 8 at lsb 4 gives 0xFF0; bits of rd outside that mask survive.
      const uint32_t field = (i.width >= 32 ? 0xFFFFFFFFU : ((1U << i.width) - 1U)) << i.lsb;
      const uint32_t src = i.op == Op::Bfi ? (r[i.rn] << i.lsb) : 0;
      r[i.rd] = (r[i.rd] & ~field) | (src & field);
      return out;
    }
    case Op::Ubfx:
    case Op::Sbfx: {
      const uint32_t v = r[i.rn] >> i.lsb;
      const uint32_t mask = i.width >= 32 ? 0xFFFFFFFFU : ((1U << i.width) - 1U);
      uint32_t result = v & mask;
      // Copies the field's top bit upwards. With lsb 4 and width 4, 0xA5 yields 0xA, whose top bit
      // is set, so the result is 0xFFFFFFFA. At width 32 there is nothing to extend.
      if (i.op == Op::Sbfx && i.width < 32 && (result >> (i.width - 1)) & 1U) result |= ~mask;
      r[i.rd] = result;
      return out;
    }
    case Op::Ssat:
    case Op::Usat: {
      // The value and limits are 64-bit so that limits near the 32-bit edge cannot overflow. For
      // width 8, SSAT clamps to -128..127 and USAT to 0..255, so 200 becomes 127 under SSAT and -5
      // becomes 0 under USAT.
      const auto v = static_cast<int64_t>(
          static_cast<int32_t>(shift_c(r[i.rm], i.shift, i.shift_amount, s_.c).value));
      int64_t lo = 0, hi = 0;
      if (i.op == Op::Ssat) {
        hi = (int64_t{1} << (i.width - 1)) - 1;
        lo = -(int64_t{1} << (i.width - 1));
      } else {
        hi = (int64_t{1} << i.width) - 1;
      }
      int64_t result = v;
      if (v > hi) result = hi;
      if (v < lo) result = lo;
      // Q is sticky: saturation sets it, and a result that fits does not clear it.
      if (result != v) s_.q = true;
      r[i.rd] = static_cast<uint32_t>(result);
      return out;
    }
    case Op::Movt:
      r[i.rd] = (r[i.rd] & 0xFFFFU) | (i.imm << 16);
      return out;
    case Op::Adr: {
      // PC-relative bases are rounded down to a word. For an instruction at 0x102, 0x106 becomes
      // 0x104.
      const uint32_t base = (pc + 4) & ~3U;
      r[i.rd] = i.add ? base + i.imm : base - i.imm;
      return out;
    }
    case Op::Ldr:
    case Op::Str: {
      const uint32_t base = i.rn == 15 ? (pc + 4) & ~3U : r[i.rn];
      uint32_t offset = 0;
      if (i.operand == Operand::Reg) {
        offset = r[i.rm] << i.shift_amount;
      } else {
        offset = i.imm;
      }
      const uint32_t offset_addr = i.add ? base + offset : base - offset;
      // With `index` clear the access uses the unmodified base, and the offset matters only for
      // writeback (post-indexing).
      const uint32_t address = i.index ? offset_addr : base;
      // mem_size is a power of two, so mem_size - 1 masks the misaligned bits. With the trap off,
      // the unaligned address goes to the bus as it is.
      if (traps_.unaligned && i.mem_size > 1 && (address & (i.mem_size - 1U)))
        return stop(Stop::Unaligned);
      if (i.op == Op::Str) {
        const bool written = i.unprivileged ? bus_.write_unprivileged(address, i.mem_size, r[i.rd])
                                            : bus_.write(address, i.mem_size, r[i.rd]);
        if (!written) return stop(Stop::DataBusFault, address);
        if (i.writeback) r[i.rn] = offset_addr;
        return out;
      }
      uint32_t value = 0;
      const bool read = i.unprivileged ? bus_.read_unprivileged(address, i.mem_size, value)
                                       : bus_.read(address, i.mem_size, value);
      if (!read) return stop(Stop::DataBusFault, address);
      if (i.mem_signed) value = sign_extend_to32(value, i.mem_size);
      // Done before the destination is written, so a loaded value wins if both name the same
      // register.
      if (i.writeback) r[i.rn] = offset_addr;
      if (i.rd == 15) {
        // Loading the PC demands a word-aligned address even with the unaligned trap off. The
        // writeback above has already happened by now; step() undoes it.
        if ((address & 3U) != 0) return stop(Stop::Unaligned);
        load_write_pc(value, out);
        return out;
      }
      r[i.rd] = value;
      return out;
    }
    case Op::Ldrd:
    case Op::Strd: {
      const uint32_t base = i.rn == 15 ? (pc + 4) & ~3U : r[i.rn];
      const uint32_t offset_addr = i.add ? base + i.imm : base - i.imm;
      const uint32_t address = i.index ? offset_addr : base;
      // Doubleword transfers must be word-aligned whatever traps_ says.
      if (address & 3U) return stop(Stop::Unaligned);
      if (i.op == Op::Strd) {
        if (!bus_.write(address, 4, r[i.rd])) return stop(Stop::DataBusFault, address);
        if (!bus_.write(address + 4, 4, r[i.ra])) return stop(Stop::DataBusFault, address + 4);
      } else {
        // Both words are read before either register changes.
        uint32_t lo = 0, hi = 0;
        if (!bus_.read(address, 4, lo)) return stop(Stop::DataBusFault, address);
        if (!bus_.read(address + 4, 4, hi)) return stop(Stop::DataBusFault, address + 4);
        r[i.rd] = lo;
        r[i.ra] = hi;
      }
      if (i.writeback) r[i.rn] = offset_addr;
      return out;
    }
    case Op::Ldm:
    case Op::Stm: {
      const uint32_t base = r[i.rn];
      const uint32_t count = static_cast<uint32_t>(__builtin_popcount(i.reg_list));
      // Registers sit at ascending addresses in register order in both directions, so a descending
      // transfer starts at the bottom of its block. With base 0x20001000 and reg_list 0x4010 (r4
      // and r14), it starts at 0x20000FF8: r4 goes there and r14 to 0x20000FFC.
      const uint32_t start = i.add ? base : base - 4 * count;
      if (start & 3U) return stop(Stop::Unaligned);
      uint32_t address = start;
      uint32_t loaded[16] = {};
      for (unsigned reg_no = 0; reg_no < 16; ++reg_no) {
        if (!(i.reg_list & (1U << reg_no))) continue;
        if (i.op == Op::Stm) {
          if (!bus_.write(address, 4, r[reg_no])) return stop(Stop::DataBusFault, address);
        } else if (!bus_.read(address, 4, loaded[reg_no])) {
          return stop(Stop::DataBusFault, address);
        }
        address += 4;
      }
      // Comes before the loaded values are copied, so a base register that is also in the list
      // ends up with the value from memory.
      if (i.writeback) r[i.rn] = i.add ? base + 4 * count : base - 4 * count;
      if (i.op == Op::Ldm) {
        for (unsigned reg_no = 0; reg_no < 15; ++reg_no)
          if (i.reg_list & (1U << reg_no)) r[reg_no] = loaded[reg_no];
        // The PC goes last, since it may turn into an exception return, and the board must then
        // see the other registers and the stack pointer in their final state.
        if (i.reg_list & 0x8000U) load_write_pc(loaded[15], out);
      }
      return out;
    }
    case Op::Ldrex: {
      const uint32_t address = r[i.rn] + i.imm;
      if (address & (i.mem_size - 1U)) return stop(Stop::Unaligned);
      uint32_t value = 0;
      if (!bus_.read(address, i.mem_size, value)) return stop(Stop::DataBusFault, address);
      r[i.rd] = value;
      // The exclusive monitor is a single flag with no address attached.
      s_.exclusive = true;
      return out;
    }
    // `rd` holds the value to store and `ra` receives the status: 0 when stored, 1 when the
    // monitor was clear and memory was left alone. Either way the monitor ends up clear, so a
    // second STREX needs a new LDREX.
    case Op::Strex: {
      const uint32_t address = r[i.rn] + i.imm;
      if (address & (i.mem_size - 1U)) return stop(Stop::Unaligned);
      if (s_.exclusive) {
        if (!bus_.write(address, i.mem_size, r[i.rd])) return stop(Stop::DataBusFault, address);
        r[i.ra] = 0;
      } else {
        r[i.ra] = 1;
      }
      s_.exclusive = false;
      return out;
    }
    case Op::Clrex:
      s_.exclusive = false;
      return out;
    case Op::Pld:
    case Op::Nop:
    case Op::Yield:
    case Op::Barrier:
      return out;
    case Op::B:
      // An untaken branch just returns, as r[15] already holds the next instruction's address.
      if (i.cond != 14 && !condition_passed(i.cond)) return out;
      // Backward offsets work by unsigned wraparound: an `imm` of 0xFFFFFFFC gives `pc` itself, a
      // branch to self.
      r[15] = pc + 4 + i.imm;
      return out;
    case Op::Bl:
      // Bit 0 is set in the return address so that a later BX lr stays in Thumb state.
      r[14] = (pc + 4) | 1U;
      r[15] = pc + 4 + i.imm;
      return out;
    case Op::Bx:
      load_write_pc(reg(i.rm, pc), out);
      return out;
    case Op::Blx: {
      // The target is read before r14 is overwritten, because `rm` may be r14.
      const uint32_t target = r[i.rm];
      r[14] = (pc + 2) | 1U;
      s_.thumb = (target & 1U) != 0;
      r[15] = target & ~1U;
      return out;
    }
    case Op::Cbz:
    case Op::Cbnz:
      if ((r[i.rn] == 0) == (i.op == Op::Cbz)) r[15] = pc + 4 + i.imm;
      return out;
    case Op::Tbb:
    case Op::Tbh: {
      // A PC base reads as pc + 4, so the table can directly follow the instruction. Entries are
      // unsigned halfword counts, so the branch only goes forward: an entry of 3 lands at pc + 10.
      const uint32_t base = reg(i.rn, pc);
      const uint32_t address = i.op == Op::Tbb ? base + r[i.rm] : base + (r[i.rm] << 1);
      uint32_t entry = 0;
      if (!bus_.read(address, i.op == Op::Tbb ? 1 : 2, entry)) {
        return stop(Stop::DataBusFault, address);
      }
      r[15] = pc + 4 + 2 * entry;
      return out;
    }
    case Op::It:
      s_.itstate = static_cast<uint8_t>((i.cond << 4) | i.imm);
      return out;
    case Op::Wfe:
      // A pending event is consumed and execution continues without a stop.
      if (event_) {
        event_ = false;
        return out;
      }
      return stop(Stop::Wfe);
    case Op::Wfi:
      return stop(Stop::Wfi);
    case Op::Sev:
      event_ = true;
      return out;
    case Op::Bkpt:
      return stop(Stop::Breakpoint);
    case Op::Svc:
      return stop(Stop::Svc);
    case Op::Mrs: {
      uint32_t value = 0;
      const uint32_t sysm = i.imm;
      // Bit 0 of sysm adds IPSR and a clear bit 2 adds APSR: 3 returns both, 5 only IPSR, and 6
      // reads as 0.
      if (sysm <= 7) {
        if (sysm & 1U) value |= s_.ipsr;
        if (!(sysm & 4U)) value |= s_.apsr();
      } else if (sysm == 8) {
        // r[13] is the stack pointer in use and other_sp the idle one, so which of them is MSP
        // depends on using_psp().
        value = s_.using_psp() ? s_.other_sp : r[13];
      } else if (sysm == 9) {
        value = s_.using_psp() ? r[13] : s_.other_sp;
      } else if (sysm == 16) {
        value = s_.primask;
      } else if (sysm == 17 || sysm == 18) {
        value = s_.basepri;
      } else if (sysm == 19) {
        value = s_.faultmask;
      } else if (sysm == 20) {
        value = s_.control;
      }
      // Unprivileged code reads the masks and stack pointers as 0; xPSR and CONTROL as they are.
      r[i.rd] = s_.privileged() || sysm <= 7 || sysm == 20 ? value : 0;
      return out;
    }
    case Op::Msr: {
      const uint32_t v = r[i.rn];
      const uint32_t sysm = i.imm;
      if (sysm <= 3) {
        s_.set_apsr(v);
        return out;
      }
      // Only the flags are open to unprivileged code; its other writes are ignored without a
      // fault.
      if (!s_.privileged()) return out;
      if (sysm == 8) {
        (s_.using_psp() ? s_.other_sp : r[13]) = v & ~3U;
      } else if (sysm == 9) {
        (s_.using_psp() ? r[13] : s_.other_sp) = v & ~3U;
      } else if (sysm == 16) {
        s_.primask = v & 1U;
      } else if (sysm == 17) {
        s_.basepri = static_cast<uint8_t>(v);
      } else if (sysm == 18) {
        const auto nv = static_cast<uint8_t>(v);
        // BASEPRI_MAX can only tighten the mask. With basepri at 0x40, writing 0x20 takes effect,
        // while 0x60 and 0 are ignored. A current value of 0 means no masking, so any nonzero
        // value is accepted.
        if (nv != 0 && (nv < s_.basepri || s_.basepri == 0)) s_.basepri = nv;
      } else if (sysm == 19) {
        if (s_.ipsr != 2 && s_.ipsr != 0xFFFFFFFFU) s_.faultmask = v & 1U;
      } else if (sysm == 20) {
        const bool was_psp = s_.using_psp();
        // Handler mode keeps the old stack selection bit and lets only bit 0 change.
        s_.control =
            static_cast<uint8_t>((v & 1U) | (s_.handler_mode() ? (s_.control & 2U) : (v & 2U)));
        // When the selection changes, the two stack pointers trade places so that r[13] remains
        // the one in use.
        if (was_psp != s_.using_psp()) {
          const uint32_t t = r[13];
          r[13] = s_.other_sp;
          s_.other_sp = t;
        }
      }
      return out;
    }
    case Op::Cps:
      if (!s_.privileged()) return out;
      // `cond` carries the new mask value here, not a condition; bit 1 of `imm` selects PRIMASK
      // and bit 0 FAULTMASK. Raising FAULTMASK inside NMI (exception 2) has no effect, while
      // clearing it there does.
      if (i.imm & 2U) s_.primask = i.cond != 0;
      if ((i.imm & 1U) && !(i.cond == 1 && s_.ipsr == 2)) s_.faultmask = i.cond != 0;
      return out;
  }
  return stop(Stop::Undefined);
}

}  // namespace vboard::engine
