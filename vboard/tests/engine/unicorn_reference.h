// Unicorn 2.0.1 (Cortex-M3 model) as the reference for the engine, on the flat bus's map: the
// start state, a run that says how it stopped, and the comparison of its end state with
// ours. Where Unicorn is not the Cortex-M3, this header is the one place that says so:
// - it leaves its run loop on YIELD and CPS, and stops with an error on WFE
//   (unicorn_unlike_cortex_m3 cuts a run there);
// - it keeps the CONTROL bits above SPSEL and bits 1:0 of a stack pointer that MSR writes
//   (CONTROL is compared in its two bits; an MSR of an unaligned stack pointer is cut);
// - it reads the special registers as 0 once Thread mode is unprivileged (they are
//   compared while privileged);
// - after a data access that faults it runs the rest of its block (the access left out)
//   before it stops, and reports the start of the block as the PC; an LDM, POP or LDRD that
//   faults part-way leaves the registers before the faulting word loaded (ours load none),
//   and the xPSR it shows after a fault inside an IT block has lost the IT state: of a bus
//   fault only the fact is compared (on the board, whose adapter runs Unicorn's counted
//   engine with an exact PC, vboard/core/board_impl.cpp puts the registers and the IT state
//   back);
// - its monitor compares the STREX address with the LDREX one, the Cortex-M3's local
//   monitor need not (a STREX to another address with the monitor open is cut);
// - on its fast path a STREX fails when its LDREX ends at a 1 KB page's end and MSR BASEPRI,
//   MSR PRIMASK or CPSIE follows in the STREX's block (QEMU 7.2 and the Cortex-M3 store):
//   a STREX with the monitor open after an LDREX that ended there is cut;
// - it ends an IT block at an ISB, where the Cortex-M3 (and QEMU 7.2) go on with the
//   block's next member: an ISB inside an IT block is cut (random_stream.h makes none);
// - its instruction counter skips the instructions of an IT block whose condition fails
//   (unicorn_counts says which instructions it counts), and its code hook misses a BKPT
//   that starts a block;
// - it raises no UNALIGNED UsageFault for LDRD, STRD, LDM, STM, LDREX and STREX at an
//   address their size does not divide, as the Cortex-M3 always does: it makes the access
//   (a STREX with the monitor closed makes none), nor for a load to the PC;
// - it reports INVSTATE (execution with EPSR.T clear) as an invalid instruction, and as a
//   fetch fault where the PC is not in executable memory: it fetches first
//   (unicorn_reports); it takes an interworking branch to 0xFFxxxxxx in Thread mode as an
//   exception return, where the Cortex-M3 branches there and faults
//   (unicorn_may_return_from);
// - it runs most unpredictable encodings and uses somehow (branches inside an IT block,
//   among them), where ours raise UNDEFINSTR; it runs BLX (immediate), LDREXD, STREXD,
//   stores in the Advanced SIMD element space, 32-bit stores based on the PC, SSAT16,
//   USAT16 and the DSP extension's multiplies and extend-and-add instructions, all UNDEFINED
//   on the Cortex-M3, raises NOCP for the undefined coprocessor-space op1 values 00000x, and
//   runs floating-point instructions, which raise NOCP on a core without an FPU
//   (unicorn_stops_elsewhere lists the stops it misses);
// - it stops on WFI without an error or an exception (unicorn_stop takes that as WFI);
// - it has no configuration control register (QEMU keeps CCR in the NVIC device Unicorn
//   leaves out), so DIV_0_TRP and UNALIGN_TRP are always off.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "decoder.h"
#include "flat_bus.h"
#include "interpreter.h"

namespace vboard::engine::test {

constexpr uint32_t kStackTop = FlatBus::kRamBase + 0x2000U;

struct Start {
  std::array<uint32_t, 15> r{};  // r0..r14
  uint32_t apsr = 0;
  std::vector<uint8_t> ram;
};

inline Start random_start(std::mt19937 &rng) {
  Start s;
  for (unsigned k = 0; k < 13; ++k) {
    // Most registers point into the middle of RAM so that loads and stores land; the
    // rest are small values or anything.
    const uint32_t kind = rng() % 5;
    if (kind < 3) {
      s.r[k] = FlatBus::kRamBase + 0x1000U + (rng() % 0x2000U & ~3U);
    } else if (kind == 3) {
      s.r[k] = rng() % 64 & ~3U;
    } else {
      s.r[k] = static_cast<uint32_t>(rng());
    }
  }
  s.r[13] = kStackTop;
  s.r[14] = static_cast<uint32_t>(rng());
  s.apsr = static_cast<uint32_t>(rng()) & 0xF8000000U;
  s.ram.resize(FlatBus::kRamSize);
  for (auto &b : s.ram) b = static_cast<uint8_t>(rng());
  return s;
}

// Our state as after reset with the start's registers, flags and the PC at the code's start.
inline CpuState state_from(const Start &start) {
  CpuState s;
  for (unsigned k = 0; k < 15; ++k) s.r[k] = start.r[k];
  s.r[15] = FlatBus::kCodeBase;
  s.set_apsr(start.apsr);
  return s;
}

// How a run of Unicorn ended.
struct UnicornRun {
  uc_err error = UC_ERR_OK;
  int exception = -1;    // the CPU exception it stopped on (QEMU's EXCP_ number), if any
  uint64_t counted = 0;  // instructions its code hook saw (the stopping one included)
};

class UnicornReference {
 public:
  UnicornReference() {
    uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_);
    uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M3);
    uc_mem_map(uc_, FlatBus::kCodeBase, FlatBus::kCodeSize, UC_PROT_READ | UC_PROT_EXEC);
    // RAM holds data only: code run from it would have to be invalidated on every store.
    uc_mem_map(uc_, FlatBus::kRamBase, FlatBus::kRamSize, UC_PROT_READ | UC_PROT_WRITE);
    uc_hook_add(uc_, &code_hook_, UC_HOOK_CODE, reinterpret_cast<void *>(&on_code), this, 1, 0);
    uc_hook_add(uc_, &intr_hook_, UC_HOOK_INTR, reinterpret_cast<void *>(&on_interrupt), this, 1,
                0);
    uc_context_alloc(uc_, &reset_);
    uc_context_save(uc_, reset_);
  }
  ~UnicornReference() {
    uc_context_free(reset_);
    uc_close(uc_);
  }
  UnicornReference(const UnicornReference &) = delete;
  UnicornReference &operator=(const UnicornReference &) = delete;

  // Runs the code (placed at the start of the code region, the rest zero unless `code` covers
  // it) from its start until `end`, a stop, or `limit` instructions (0: no limit).
  UnicornRun run(const std::vector<uint16_t> &code, const Start &start, uint32_t end,
                 size_t limit = 0) {
    std::vector<uint8_t> bytes(FlatBus::kCodeSize, 0);
    std::memcpy(bytes.data(), code.data(), std::min(bytes.size(), code.size() * 2));
    uc_mem_write(uc_, FlatBus::kCodeBase, bytes.data(), bytes.size());
    uc_ctl_remove_cache(uc_, FlatBus::kCodeBase, FlatBus::kCodeBase + FlatBus::kCodeSize);
    uc_mem_write(uc_, FlatBus::kRamBase, start.ram.data(), start.ram.size());
    // The core as after reset (a run before may have changed the special registers):
    // Thread mode, privileged, on the main stack, nothing masked.
    uc_context_restore(uc_, reset_);
    for (unsigned k = 0; k < 13; ++k)
      uc_reg_write(uc_, UC_ARM_REG_R0 + static_cast<int>(k), &start.r[k]);
    uc_reg_write(uc_, UC_ARM_REG_SP, &start.r[13]);
    uc_reg_write(uc_, UC_ARM_REG_LR, &start.r[14]);
    const uint32_t xpsr = start.apsr | (1U << 24);
    uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr);
    run_ = UnicornRun{};
    run_.error = uc_emu_start(uc_, FlatBus::kCodeBase | 1U, end, 0, limit);
    return run_;
  }
  uint32_t reg(int id) {
    uint32_t v = 0;
    uc_reg_read(uc_, id, &v);
    return v;
  }
  std::vector<uint8_t> ram() {
    std::vector<uint8_t> out(FlatBus::kRamSize);
    uc_mem_read(uc_, FlatBus::kRamBase, out.data(), out.size());
    return out;
  }

 private:
  static void on_code(uc_engine *, uint64_t, uint32_t, void *self) {
    ++static_cast<UnicornReference *>(self)->run_.counted;
  }
  // Unicorn leaves exception entry to its user: the run stops at the exception.
  static void on_interrupt(uc_engine *uc, uint32_t intno, void *self) {
    static_cast<UnicornReference *>(self)->run_.exception = static_cast<int>(intno);
    uc_emu_stop(uc);
  }

  uc_engine *uc_ = nullptr;
  uc_context *reset_ = nullptr;
  uc_hook code_hook_ = 0, intr_hook_ = 0;
  UnicornRun run_;
};

// Where Unicorn's registers, flags, special registers and RAM differ from ours ("" when
// they agree). The PC, the count and the stop are the caller's to compare.
inline std::string unicorn_differences(UnicornReference &uc, const CpuState &s,
                                       const std::vector<uint8_t> &ram) {
  static constexpr int kIds[15] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                   UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                   UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                   UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR};
  std::string diff;
  for (unsigned k = 0; k < 15; ++k) {
    const uint32_t theirs = uc.reg(kIds[k]);
    if (s.r[k] != theirs)
      diff += "r" + std::to_string(k) + " " + std::to_string(s.r[k]) + " vs " +
              std::to_string(theirs) + "; ";
  }
  if (s.apsr() != (uc.reg(UC_ARM_REG_XPSR) & 0xF8000000U))
    diff += "flags " + std::to_string(s.apsr() >> 27) + " vs " +
            std::to_string(uc.reg(UC_ARM_REG_XPSR) >> 27) + "; ";
  if (ram != uc.ram()) diff += "RAM; ";
  // CONTROL has only nPRIV and SPSEL on the Cortex-M3 (no FPCA without a floating-point unit).
  if (s.control != (uc.reg(UC_ARM_REG_CONTROL) & 3U)) diff += "CONTROL; ";
  if (s.privileged()) {
    const uint32_t msp = s.using_psp() ? s.other_sp : s.r[13];
    const uint32_t psp = s.using_psp() ? s.r[13] : s.other_sp;
    if (msp != uc.reg(UC_ARM_REG_MSP) || psp != uc.reg(UC_ARM_REG_PSP)) diff += "MSP/PSP; ";
    if (uint32_t{s.primask} != uc.reg(UC_ARM_REG_PRIMASK) ||
        uint32_t{s.faultmask} != uc.reg(UC_ARM_REG_FAULTMASK) ||
        s.basepri != uc.reg(UC_ARM_REG_BASEPRI))
      diff += "PRIMASK/FAULTMASK/BASEPRI; ";
  }
  return diff;
}

// Whether Unicorn's code hook sees the instruction `i` about to run from `s`: not when it is
// in an IT block and its condition fails (a BKPT runs whatever the condition).
inline bool unicorn_counts(const CpuState &s, const Insn &i) {
  if (!s.in_it_block() || i.op == Op::Bkpt) return true;
  const unsigned cond = s.itstate >> 4;
  bool result = false;
  switch (cond >> 1) {
    case 0:
      result = s.z;
      break;
    case 1:
      result = s.c;
      break;
    case 2:
      result = s.n;
      break;
    case 3:
      result = s.v;
      break;
    case 4:
      result = s.c && !s.z;
      break;
    case 5:
      result = s.n == s.v;
      break;
    case 6:
      result = s.n == s.v && !s.z;
      break;
    default:
      result = true;
      break;
  }
  return (cond & 1U) != 0 && cond != 15 ? !result : result;
}

// The last LDREX a run made: the address it marked and where the instruction ended.
struct LastLdrex {
  uint32_t address = 0;
  uint32_t end = 1;  // not a page's end
};

// Whether Unicorn runs the instruction `i` (halfwords `hw1`, `hw2`), about to run from `s`,
// unlike the Cortex-M3 (the list at the top).
inline bool unicorn_unlike_cortex_m3(const Insn &i, uint16_t hw1, uint16_t hw2, const CpuState &s,
                                     const LastLdrex &ldrex) {
  switch (i.op) {
    case Op::Yield:
    case Op::Wfe:
    case Op::Cps:
      return true;
    case Op::Msr:
      return (i.imm == 8 || i.imm == 9) && (s.r[i.rn] & 3U) != 0;
    case Op::Strex:
      return s.exclusive && (s.r[i.rn] + i.imm != ldrex.address || (ldrex.end & 0x3FFU) == 0);
    case Op::Barrier:
      return s.in_it_block() && hw1 == 0xF3BFU && (hw2 & 0xF0U) == 0x60U;
    default:
      return false;
  }
}

// Whether our engine's `stop` at the instruction `hw1`, `hw2` (with `traps`) is compared with
// Unicorn run to that instruction only: a divide by zero or an unaligned access it does not
// trap; an LDRD, STRD, LDM, STM, LDREX, STREX or load to the PC at an unaligned address; a
// data access that faults (Unicorn runs the rest of the block, the access left out, before
// it stops); an encoding it runs where ours raise a UsageFault.
inline bool unicorn_stops_elsewhere(Stop stop, uint16_t hw1, uint16_t hw2, const CpuState &s,
                                    Traps traps) {
  const Insn i = decode(hw1, hw2);
  switch (stop) {
    case Stop::DivideByZero:
      return traps.divide_by_zero;
    case Stop::Unaligned:
      return traps.unaligned || i.op == Op::Ldrd || i.op == Op::Strd || i.op == Op::Ldm ||
             i.op == Op::Stm || i.op == Op::Ldrex || i.op == Op::Strex ||
             (i.op == Op::Ldr && i.rd == 15);
    case Stop::DataBusFault:
      return true;
    case Stop::Undefined:
      // Unpredictable encodings and uses (a branch or an IT inside an IT block), BLX
      // (immediate), LDREXD and STREXD (ARMv7-A), the coprocessor space's undefined op1
      // values 00000x (NOCP for Unicorn), stores of the Advanced SIMD element space
      // (1111 1001 xxx0, run as stores), stores based on the PC, SSAT16 and USAT16, the DSP
      // extension's multiplies (FBxx), extend-and-add (SXTAB, UXTAH, ...; Rn not the PC),
      // SXTB16/UXTB16 and PKHBT/PKHTB (EAC0..EACF).
      return i.op == Op::Unpredictable || s.in_it_block() ||
             ((hw1 & 0xF800U) == 0xF000U && (hw2 & 0xD000U) == 0xC000U) ||
             (hw1 & 0xFFE0U) == 0xE8C0U || (hw1 & 0xEC00U) == 0xEC00U ||
             (hw1 & 0xFF10U) == 0xF900U || (hw1 & 0xFF00U) == 0xFB00U ||
             (hw1 & 0xFF1FU) == 0xF80FU || (hw1 & 0xFFF0U) == 0xEAC0U ||
             (((hw1 & 0xFFF0U) == 0xF320U || (hw1 & 0xFFF0U) == 0xF3A0U) && (hw2 & 0x70C0U) == 0) ||
             ((hw1 & 0xFF80U) == 0xFA00U && ((hw1 >> 4) & 7U) <= 5U &&
              ((hw1 & 0xFU) != 15U || ((hw1 >> 4) & 6U) == 2U) && (hw2 & 0xF080U) == 0xF080U);
    case Stop::NoCoprocessor:
      // Floating point (coprocessors 10 and 11), and any in an IT block (Unicorn skips one
      // whose condition fails).
      return ((hw2 >> 9) & 7U) == 5U || s.in_it_block();
    default:
      return false;
  }
}

// The stop Unicorn reports for our engine's `stop` at `pc`.
inline Stop unicorn_reports(Stop stop, uint32_t pc) {
  if (stop != Stop::InvalidState) return stop;
  return pc - FlatBus::kCodeBase <= FlatBus::kCodeSize - 2 ? Stop::Undefined : Stop::FetchFault;
}

// Whether Unicorn may report an exception return for our engine's `stop` at `pc`: after an
// interworking branch (BX, POP, LDR to the PC) there.
inline bool unicorn_may_return_from(Stop stop, uint32_t pc) {
  return (stop == Stop::InvalidState || stop == Stop::FetchFault) && pc >= 0xFF000000U;
}

// Unicorn's CPU exceptions (QEMU's EXCP_ numbers) and errors as the stop they are on our
// side, for a run with no end address and no limit; none for an error no stop of ours
// matches.
inline std::optional<Stop> unicorn_stop(const UnicornRun &run) {
  switch (run.exception) {
    case 1:
      return Stop::Undefined;
    case 2:
      return Stop::Svc;
    case 3:  // a prefetch abort: a fetch from the system space, which never executes
      return Stop::FetchFault;
    case 4:  // a data abort of Unicorn's own: an alignment fault (LDREX, STREX, LDM)
    case 22:
      return Stop::Unaligned;
    case 7:
      return Stop::Breakpoint;
    case 8:
      return Stop::ExceptionReturn;
    case 17:
      return Stop::NoCoprocessor;
    case 18:
      return Stop::InvalidState;
    case 23:
      return Stop::DivideByZero;
    case 0x10001:
      return Stop::Wfi;
    default:
      break;
  }
  switch (run.error) {
    case UC_ERR_OK:
      return Stop::Wfi;  // its only way to stop by itself
    case UC_ERR_INSN_INVALID:
      return Stop::Undefined;
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_PROT:
      return Stop::DataBusFault;
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
      return Stop::Unaligned;
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT:
    case UC_ERR_FETCH_UNALIGNED:
      return Stop::FetchFault;
    default:
      return std::nullopt;
  }
}

}  // namespace vboard::engine::test
