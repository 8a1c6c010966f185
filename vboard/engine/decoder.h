// The ARMv7-M Thumb decoder (no floating point): one 16-bit or 32-bit instruction into the
// operation and its operands. Encodings the architecture leaves undefined come out as
// Op::Undefined, unpredictable ones as Op::Unpredictable and coprocessor space as
// Op::NoCoprocessor, so that the engine raises the UsageFault the Cortex-M3 raises.
#pragma once

#include <cstdint>

namespace vboard::engine {

enum class Op : uint8_t {
  Undefined,
  Unpredictable,
  NoCoprocessor,
  // Data processing: rd = rn OP operand2 (operand2 an immediate or a shifted register).
  And,
  Eor,
  Orr,
  Orn,
  Bic,
  Mov,
  Mvn,
  Tst,
  Teq,
  Add,
  Adc,
  Sub,
  Sbc,
  Rsb,
  Cmp,
  Cmn,
  // Shift by register: rd = rn SHIFT rm (shift in Insn::shift).
  ShiftReg,
  Mul,
  Mla,
  Mls,
  Umull,
  Smull,
  Umlal,
  Smlal,
  Udiv,
  Sdiv,
  Clz,
  Rbit,
  Rev,
  Rev16,
  Revsh,
  Sxtb,
  Sxth,
  Uxtb,
  Uxth,
  Bfi,
  Bfc,
  Ubfx,
  Sbfx,
  Ssat,
  Usat,
  Movt,
  Adr,
  // Loads and stores of one register (size, sign in Insn::mem_size / Insn::mem_signed).
  Ldr,
  Str,
  Ldrd,
  Strd,
  Ldm,
  Stm,
  Ldrex,
  Strex,
  Clrex,
  Pld,
  // Branches.
  B,
  Bl,
  Bx,
  Blx,
  Cbz,
  Cbnz,
  Tbb,
  Tbh,
  // Control.
  It,
  Nop,
  Yield,
  Wfe,
  Wfi,
  Sev,
  Barrier,
  Bkpt,
  Svc,
  Mrs,
  Msr,
  Cps,
};

enum class Shift : uint8_t { Lsl, Lsr, Asr, Ror, Rrx };

// How the flexible second operand is formed.
enum class Operand : uint8_t { None, Imm, Reg };

// Whether an instruction sets the flags: 16-bit data processing sets them only outside an
// IT block.
enum class SetFlags : uint8_t { No, Yes, OutsideIt };

struct Insn {
  Op op = Op::Undefined;
  uint8_t size = 2;                        // bytes
  uint8_t rd = 0, rn = 0, rm = 0, ra = 0;  // ra: accumulator, RdHi, Rt2 or the STREX status
  SetFlags set_flags = SetFlags::No;
  Operand operand = Operand::None;
  Shift shift = Shift::Lsl;
  uint8_t shift_amount = 0;
  // Immediate operand; for an immediate whose encoding rotates, imm_carry says whether the
  // carry flag comes from bit 31 of the immediate (ThumbExpandImm_C).
  uint32_t imm = 0;
  bool imm_carry = false;
  // Memory: access size in bytes, sign extension, offset added or subtracted, address
  // formed before (index) or after the access, base written back.
  uint8_t mem_size = 4;
  bool mem_signed = false;
  bool add = true;
  bool index = true;
  bool writeback = false;
  // LDRT, STRT and their byte and halfword forms: the access is made with the privilege of
  // unprivileged code, whatever the core runs at.
  bool unprivileged = false;
  uint16_t reg_list = 0;
  uint8_t cond = 14;  // B<cond>; for IT: firstcond in cond, mask in imm
  // Bitfields: lsb and width (BFI/BFC/UBFX/SBFX); saturation bit position (SSAT/USAT).
  uint8_t lsb = 0, width = 0;
};

// Decodes the instruction whose first halfword is `hw1` (`hw2` is the next halfword, used
// only for a 32-bit instruction).
Insn decode(uint16_t hw1, uint16_t hw2);

constexpr bool is_32bit(uint16_t hw1) {
  return (hw1 >> 11) >= 0x1D;
}

// Whether the instruction puts a data value into the PC: LDM (POP) with the PC in its list,
// or LDR, MOV or ADD to the PC. With BX and BLX these are the indirect jumps, and the ways an
// exception returns.
inline bool writes_pc_as_data(const Insn &i) {
  switch (i.op) {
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

}  // namespace vboard::engine
