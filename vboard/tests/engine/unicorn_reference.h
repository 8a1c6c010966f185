// Unicorn 2.0.1 (Cortex-M3 model) as the reference for the engine, on the flat bus's map: the
// start state, a run that says how it stopped, and the comparison of its end state with
// ours. Where Unicorn is not the Cortex-M3, this header is the one place that says so:
// - it leaves its run loop on YIELD and CPS (unicorn_unlike_cortex_m3 cuts a run there);
// - it keeps the CONTROL bits above SPSEL and bits 1:0 of a stack pointer that MSR writes
//   (CONTROL is compared in its two bits; an MSR of an unaligned stack pointer is cut);
// - it reads the special registers as 0 once Thread mode is unprivileged (they are
//   compared while privileged);
// - it reports the PC of a faulting data access as the start of its block (the PC is not
//   compared after a data fault);
// - its monitor compares the STREX address with the LDREX one, the Cortex-M3's local
//   monitor need not (a STREX to another address with the monitor open is cut);
// - its instruction counter skips the instructions of an IT block whose condition fails
//   (unicorn_counts says which instructions it counts);
// - it raises no UNALIGNED UsageFault for LDRD and STRD (and LDM, STM) at an address that is
//   not word-aligned, as the Cortex-M3 always does: it makes the access;
// - it runs most unpredictable encodings somehow, where ours raise UNDEFINSTR;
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

// Whether Unicorn's code hook sees the instruction about to run from `s`: not when it is in
// an IT block and its condition fails.
inline bool unicorn_counts(const CpuState &s) {
  if (!s.in_it_block()) return true;
  const unsigned cond = s.itstate >> 4;
  bool result = false;
  switch (cond >> 1) {
    case 0: result = s.z; break;
    case 1: result = s.c; break;
    case 2: result = s.n; break;
    case 3: result = s.v; break;
    case 4: result = s.c && !s.z; break;
    case 5: result = s.n == s.v; break;
    case 6: result = s.n == s.v && !s.z; break;
    default: result = true; break;
  }
  return (cond & 1U) != 0 && cond != 15 ? !result : result;
}

// Whether Unicorn runs the instruction `i`, about to run from `s`, unlike the Cortex-M3
// (the list at the top). `exclusive_address` is the address of the last LDREX.
inline bool unicorn_unlike_cortex_m3(const Insn &i, const CpuState &s,
                                     uint32_t exclusive_address) {
  switch (i.op) {
    case Op::Yield:
    case Op::Cps:
      return true;
    case Op::Msr:
      return (i.imm == 8 || i.imm == 9) && (s.r[i.rn] & 3U) != 0;
    case Op::Strex:
      return s.exclusive && s.r[i.rn] + i.imm != exclusive_address;
    default:
      return false;
  }
}

// Whether our engine's `stop` at the instruction `i` (with `traps`) is one Unicorn does not
// raise: a divide by zero or an unaligned access it does not trap, an LDRD, STRD, LDM or STM
// at an address that is not word-aligned, an unpredictable encoding it runs.
inline bool unicorn_misses_stop(Stop stop, const Insn &i, Traps traps) {
  switch (stop) {
    case Stop::DivideByZero:
      return traps.divide_by_zero;
    case Stop::Unaligned:
      return traps.unaligned || i.op == Op::Ldrd || i.op == Op::Strd || i.op == Op::Ldm ||
             i.op == Op::Stm;
    case Stop::Undefined:
      return i.op == Op::Unpredictable;
    default:
      return false;
  }
}

// Unicorn's CPU exceptions (QEMU's EXCP_ numbers) and errors as the stop they are on our
// side; none for an error no stop of ours matches.
inline std::optional<Stop> unicorn_stop(const UnicornRun &run) {
  switch (run.exception) {
    case 1: return Stop::Undefined;
    case 2: return Stop::Svc;
    case 4:   // a data abort of Unicorn's own: an alignment fault (LDREX, STREX, LDM)
    case 22: return Stop::Unaligned;
    case 7: return Stop::Breakpoint;
    case 8: return Stop::ExceptionReturn;
    case 17: return Stop::NoCoprocessor;
    case 18: return Stop::InvalidState;
    case 23: return Stop::DivideByZero;
    case 0x10001: return Stop::Wfi;
    default: break;
  }
  switch (run.error) {
    case UC_ERR_OK: return Stop::None;
    case UC_ERR_INSN_INVALID: return Stop::Undefined;
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_PROT: return Stop::DataBusFault;
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED: return Stop::Unaligned;
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT:
    case UC_ERR_FETCH_UNALIGNED: return Stop::FetchFault;
    default: return std::nullopt;
  }
}

}  // namespace vboard::engine::test
