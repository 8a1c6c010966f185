/*
 * Answers register accesses to the System Control Space: SysTick, the NVIC and the system control
 * block. read() and write() turn an access of any width into a whole aligned word plus a byte
 * mask, and read_word() and write_word() pick the register. Enable, pending, active and priority
 * state lives in exc_ and timer state in systick_, so the registers showing them are computed on
 * each read, while VTOR, SCR, CCR and the fault registers are plain fields here. Writes that can
 * change which exception runs next end by telling host_, which also supplies the cycle count and
 * carries out a system reset.
 */
#include "system_control.h"

#include <cstddef>

#include "stm32f103_memory_map.h"
#include "stm32f103_register_names.h"

namespace vboard {
namespace {

// Handlers receive offsets from SCS_BASE, so block addresses are rebased to match: SysTick starts
// at 0x10, the NVIC at 0x100 and the SCB at 0xD00.
constexpr uint32_t kSysTickOffset = SysTick_BASE - SCS_BASE;
constexpr uint32_t kNvicOffset = NVIC_BASE - SCS_BASE;
constexpr uint32_t kScbOffset = SCB_BASE - SCS_BASE;

// These helpers are constexpr because their results serve as case labels in read_word() and
// write_word().
constexpr uint32_t systick_reg(size_t member) {
  return kSysTickOffset + static_cast<uint32_t>(member);
}
constexpr uint32_t nvic_reg(size_t member) {
  return kNvicOffset + static_cast<uint32_t>(member);
}
constexpr uint32_t scb_reg(size_t member) {
  return kScbOffset + static_cast<uint32_t>(member);
}

// Bits outside this mask are dropped on a write to CCR, so they read back as zero.
constexpr uint32_t kCcrWritable = SCB_CCR_NONBASETHRDENA | SCB_CCR_USERSETMPEND |
                                  SCB_CCR_UNALIGN_TRP | SCB_CCR_DIV_0_TRP | SCB_CCR_BFHFNMIGN |
                                  SCB_CCR_STKALIGN;
constexpr uint32_t kScrWritable = SCB_SCR_SLEEPONEXIT | SCB_SCR_SLEEPDEEP | SCB_SCR_SEVONPEND;
// Read value of the key field of AIRCR.
constexpr uint32_t kAircrKeyStat = 0xFA05U;

// Offset of the first byte of NVIC IP and of SCB SHP, and the word-array bases.
constexpr uint32_t kIser = nvic_reg(offsetof(NVIC_Type, ISER));
constexpr uint32_t kIcer = nvic_reg(offsetof(NVIC_Type, ICER));
constexpr uint32_t kIspr = nvic_reg(offsetof(NVIC_Type, ISPR));
constexpr uint32_t kIcpr = nvic_reg(offsetof(NVIC_Type, ICPR));
constexpr uint32_t kIabr = nvic_reg(offsetof(NVIC_Type, IABR));
constexpr uint32_t kIp = nvic_reg(offsetof(NVIC_Type, IP));
constexpr uint32_t kStir = nvic_reg(offsetof(NVIC_Type, STIR));
constexpr uint32_t kShp = scb_reg(offsetof(SCB_Type, SHP));
constexpr uint32_t kWordsPerBank = 8;

// A bank is eight words, 32 bytes, of one bit per interrupt, more than the chip's 43 interrupts
// use; the words beyond them still match here and read as zero.
bool in_bank(uint32_t offset, uint32_t bank) {
  return offset >= bank && offset < bank + 4 * kWordsPerBank;
}

// Mask of the bytes an access covers within its word: offset 2 and width 1 give 0x00FF0000. Width
// 4 is handled apart because shifting a 32-bit value by 32 is undefined in C++.
uint32_t lane_mask(uint32_t offset, uint32_t width) {
  const uint32_t bytes = width >= 4 ? 0xFFFFFFFFU : ((1U << (8 * width)) - 1U);
  return bytes << (8 * (offset & 3U));
}

}  // namespace

// Covers only the timer and the fields stored here; the exception state in exc_ is left as it is.
// Clearing ccr_ also makes stack_align_8() false until STKALIGN is written.
void SystemControl::reset() {
  systick_.reset();
  vtor_ = 0;
  ccr_ = 0;
  scr_ = 0;
  cfsr_ = 0;
  hfsr_ = 0;
  dfsr_ = 0;
  mmfar_ = 0;
  bfar_ = 0;
}

bool SystemControl::stack_align_8() const {
  return (ccr_ & SCB_CCR_STKALIGN) != 0;
}

// Bits accumulate: a second fault adds to what the first left, and only a write of ones to CFSR or
// HFSR, or reset(), removes them.
void SystemControl::record_fault(uint32_t cfsr_bits, uint32_t hfsr_bits) {
  cfsr_ |= cfsr_bits;
  hfsr_ |= hfsr_bits;
}

// Reads the whole aligned word, then cuts out the lanes asked for: a 2-byte read at offset 2 of a
// word holding 0xAABBCCDD returns 0xAABB.
uint32_t SystemControl::read(uint32_t offset, uint32_t width) {
  const uint32_t shift = 8 * (offset & 3U);
  const uint32_t word = read_word(offset & ~3U);
  return (word & lane_mask(offset, width)) >> shift;
}

// Moves the value to its byte lanes and clears the others, so write_word() sees zeros wherever
// nothing was written. The write-one-to-act registers depend on that.
void SystemControl::write(uint32_t offset, uint32_t width, uint32_t value) {
  const uint32_t mask = lane_mask(offset, width);
  write_word(offset & ~3U, (value << (8 * (offset & 3U))) & mask, mask);
}

uint32_t SystemControl::read_word(uint32_t offset) {
  const uint64_t cycle = host_.cycle_now();
  // Offsets arrive word-aligned, and the 3 extra bytes in the range are harmless because each
  // byte's interrupt number is checked below. The word at kIp + 40 carries interrupts 40 to 42 and
  // a zero top byte.
  if (offset >= kIp && offset < kIp + CHIP_IRQ_COUNT + 3) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t irq = offset - kIp + i;
      if (irq < CHIP_IRQ_COUNT) {
        word |= uint32_t{exc_.priority_byte(kFirstIrq + static_cast<int>(irq))} << (8 * i);
      }
    }
    return word;
  }
  // The 12 bytes of SHP belong to exceptions 4 to 15 in order, so byte kShp + 11 is the priority
  // of SysTick, exception 15.
  if (offset >= kShp && offset < kShp + 12) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      word |= uint32_t{exc_.priority_byte(static_cast<int>(kMemManage + offset - kShp + i))}
              << (8 * i);
    }
    return word;
  }
  for (const uint32_t bank : {kIser, kIcer, kIspr, kIcpr, kIabr}) {
    if (in_bank(offset, bank)) {
      // Each word covers 32 interrupts: the second starts at 32, and its loop stops after bit 10,
      // interrupt 42, leaving the higher bits zero.
      const uint32_t first = (offset - bank) / 4 * 32;
      uint32_t word = 0;
      for (uint32_t bit = 0; bit < 32 && first + bit < CHIP_IRQ_COUNT; ++bit) {
        const int n = kFirstIrq + static_cast<int>(first + bit);
        // A set register and its clear register read the same: ISER and ICER both show the
        // enables, ISPR and ICPR both show what is pending.
        const bool on = (bank == kIser || bank == kIcer)   ? exc_.enabled(n)
                        : (bank == kIspr || bank == kIcpr) ? exc_.pending(n)
                                                           : exc_.active(n);
        word |= on ? (1U << bit) : 0U;
      }
      return word;
    }
  }
  switch (offset) {
    case systick_reg(offsetof(SysTick_Type, CTRL)):
      return systick_.read_ctrl(cycle);
    case systick_reg(offsetof(SysTick_Type, LOAD)):
      return systick_.read_load();
    case systick_reg(offsetof(SysTick_Type, VAL)):
      return systick_.read_val(cycle);
    case systick_reg(offsetof(SysTick_Type, CALIB)):
      return systick_.read_calib();
    case scb_reg(offsetof(SCB_Type, CPUID)):
      return kCortexM3r1p1Cpuid;
    case scb_reg(offsetof(SCB_Type, ICSR)):
      return read_icsr();
    case scb_reg(offsetof(SCB_Type, VTOR)):
      return vtor_;
    case scb_reg(offsetof(SCB_Type, AIRCR)):
      return (kAircrKeyStat << SCB_AIRCR_VECTKEYSTAT_Pos) |
             (exc_.prigroup() << SCB_AIRCR_PRIGROUP_Pos);
    case scb_reg(offsetof(SCB_Type, SCR)):
      return scr_;
    case scb_reg(offsetof(SCB_Type, CCR)):
      return ccr_;
    case scb_reg(offsetof(SCB_Type, SHCSR)):
      return read_shcsr();
    case scb_reg(offsetof(SCB_Type, CFSR)):
      return cfsr_;
    case scb_reg(offsetof(SCB_Type, HFSR)):
      return hfsr_;
    case scb_reg(offsetof(SCB_Type, DFSR)):
      return dfsr_;
    case scb_reg(offsetof(SCB_Type, MMFAR)):
      return mmfar_;
    case scb_reg(offsetof(SCB_Type, BFAR)):
      return bfar_;
    default:
      return 0;  // reserved, feature registers and AFSR read as zero
  }
}

// Applies the ones of a bank write and skips the zeros, so a single interrupt can be changed
// without reading the register first. Bit 3 of word 1 is interrupt 35. The host is told once,
// after all the bits have been applied, so it does not act on a half-done change.
void SystemControl::set_irq_bits(uint32_t word, uint32_t value, bool enable_reg, bool set) {
  for (uint32_t bit = 0; bit < 32 && word * 32 + bit < CHIP_IRQ_COUNT; ++bit) {
    if ((value & (1U << bit)) == 0) {
      continue;
    }
    const int n = kFirstIrq + static_cast<int>(word * 32 + bit);
    if (enable_reg) {
      exc_.set_enabled(n, set);
    } else {
      exc_.set_pending(n, set);
    }
  }
  host_.exception_state_changed();
}

// Registers that hold plain values go through merged(), which keeps the bytes the access did not
// cover: a byte write to lane 1 has mask 0x0000FF00 and replaces bits 8 to 15 only. IABR has no
// branch here, so writes to it reach the default and change nothing.
void SystemControl::write_word(uint32_t offset, uint32_t value, uint32_t byte_mask) {
  const uint64_t cycle = host_.cycle_now();
  const auto merged = [&](uint32_t old) { return (old & ~byte_mask) | (value & byte_mask); };
  if (offset >= kIp && offset < kIp + CHIP_IRQ_COUNT + 3) {
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t irq = offset - kIp + i;
      // Without the mask test, a byte write to one priority would set the other three in the word
      // to zero.
      if (irq < CHIP_IRQ_COUNT && (byte_mask & (0xFFU << (8 * i))) != 0) {
        exc_.set_priority_byte(kFirstIrq + static_cast<int>(irq),
                               static_cast<uint8_t>(value >> (8 * i)));
      }
    }
    host_.exception_state_changed();
    return;
  }
  if (offset >= kShp && offset < kShp + 12) {
    for (uint32_t i = 0; i < 4; ++i) {
      if ((byte_mask & (0xFFU << (8 * i))) != 0) {
        exc_.set_priority_byte(static_cast<int>(kMemManage + offset - kShp + i),
                               static_cast<uint8_t>(value >> (8 * i)));
      }
    }
    host_.exception_state_changed();
    return;
  }
  // No merging here: lanes outside the access hold zeros, which set_irq_bits() ignores. Merging in
  // the current bits would make a narrow write to ICER or ICPR clear interrupts it never named.
  if (in_bank(offset, kIser)) return set_irq_bits((offset - kIser) / 4, value, true, true);
  if (in_bank(offset, kIcer)) return set_irq_bits((offset - kIcer) / 4, value, true, false);
  if (in_bank(offset, kIspr)) return set_irq_bits((offset - kIspr) / 4, value, false, true);
  if (in_bank(offset, kIcpr)) return set_irq_bits((offset - kIcpr) / 4, value, false, false);
  switch (offset) {
    case kStir: {
      const uint32_t irq = value & NVIC_STIR_INTID_Msk;
      // A number with no interrupt line on this chip is dropped without notifying the host.
      if (irq < CHIP_IRQ_COUNT) {
        exc_.set_pending(kFirstIrq + static_cast<int>(irq), true);
        host_.exception_state_changed();
      }
      return;
    }
    case systick_reg(offsetof(SysTick_Type, CTRL)):
      systick_.write_ctrl(merged(systick_.read_ctrl(cycle)), cycle);
      host_.exception_state_changed();
      return;
    case systick_reg(offsetof(SysTick_Type, LOAD)):
      systick_.write_load(merged(systick_.read_load()), cycle);
      host_.exception_state_changed();
      return;
    case systick_reg(offsetof(SysTick_Type, VAL)):
      // The written value is not passed on, because any write to VAL has the same effect.
      systick_.write_val(cycle);
      host_.exception_state_changed();
      return;
    case scb_reg(offsetof(SCB_Type, ICSR)):
      return write_icsr(value);
    case scb_reg(offsetof(SCB_Type, VTOR)):
      vtor_ = merged(vtor_) & SCB_VTOR_TBLOFF_Msk;
      return;
    case scb_reg(offsetof(SCB_Type, AIRCR)):
      // The key sits in the upper halfword and the fields it guards in the lower one, so only a
      // full word write can carry both; narrower ones are ignored.
      if (byte_mask == 0xFFFFFFFFU) write_aircr(value);
      return;
    case scb_reg(offsetof(SCB_Type, SCR)):
      scr_ = merged(scr_) & kScrWritable;
      return;
    case scb_reg(offsetof(SCB_Type, CCR)):
      ccr_ = merged(ccr_) & kCcrWritable;
      host_.exception_state_changed();  // the core's traps follow from its next instruction
      return;
    case scb_reg(offsetof(SCB_Type, SHCSR)):
      // write_shcsr() clears the state behind every zero bit in its table, so the lanes not
      // written must be filled in with their current state first.
      return write_shcsr(merged(read_shcsr()));
    case scb_reg(offsetof(SCB_Type, CFSR)):
      // Lanes outside the access are zero and clear nothing, so a byte write to the second byte,
      // the bus fault status, leaves the memory and usage fault bits alone.
      cfsr_ &= ~value;
      return;  // write 1 to clear
    case scb_reg(offsetof(SCB_Type, HFSR)):
      hfsr_ &= ~value;
      return;
    case scb_reg(offsetof(SCB_Type, DFSR)):
      dfsr_ &= ~value;
      return;
    case scb_reg(offsetof(SCB_Type, MMFAR)):
      mmfar_ = merged(mmfar_);
      return;
    case scb_reg(offsetof(SCB_Type, BFAR)):
      bfar_ = merged(bfar_);
      return;
    default:
      return;  // read-only or reserved
  }
}

uint32_t SystemControl::read_icsr() const {
  const int current = host_.current_exception();
  const int pending = exc_.highest_pending();
  uint32_t v = static_cast<uint32_t>(current) & SCB_ICSR_VECTACTIVE_Msk;
  // Set with no active exception as well as with one; two or more mean that another handler lies
  // beneath the current one.
  if (exc_.active_count() <= 1) {
    v |= SCB_ICSR_RETTOBASE;
  }
  v |= (static_cast<uint32_t>(pending) << SCB_ICSR_VECTPENDING_Pos) & SCB_ICSR_VECTPENDING_Msk;
  v |= exc_.any_irq_pending() ? SCB_ICSR_ISRPENDING : 0U;
  v |= exc_.pending(kSysTick) ? SCB_ICSR_PENDSTSET : 0U;
  v |= exc_.pending(kPendSv) ? SCB_ICSR_PENDSVSET : 0U;
  v |= exc_.pending(kNmi) ? SCB_ICSR_NMIPENDSET : 0U;
  return v;
}

// Zeros do nothing. The set bits are applied before the clear bits, so a write with both PENDSVSET
// and PENDSVCLR leaves PendSV not pending. The NMI can only be set pending here.
void SystemControl::write_icsr(uint32_t value) {
  if ((value & SCB_ICSR_NMIPENDSET) != 0) exc_.set_pending(kNmi, true);
  if ((value & SCB_ICSR_PENDSVSET) != 0) exc_.set_pending(kPendSv, true);
  if ((value & SCB_ICSR_PENDSVCLR) != 0) exc_.set_pending(kPendSv, false);
  if ((value & SCB_ICSR_PENDSTSET) != 0) exc_.set_pending(kSysTick, true);
  if ((value & SCB_ICSR_PENDSTCLR) != 0) exc_.set_pending(kSysTick, false);
  host_.exception_state_changed();
}

namespace {
// Ties one SHCSR bit to an exception and to the part of its state that the bit shows. Reading and
// writing walk the same table, so a new row takes effect in both directions.
struct ShcsrBit {
  uint32_t mask;
  int exception;
  enum { Active, Pended, Enable } kind;
};
constexpr ShcsrBit kShcsrBits[] = {
    {SCB_SHCSR_MEMFAULTACT, kMemManage, ShcsrBit::Active},
    {SCB_SHCSR_BUSFAULTACT, kBusFault, ShcsrBit::Active},
    {SCB_SHCSR_USGFAULTACT, kUsageFault, ShcsrBit::Active},
    {SCB_SHCSR_SVCALLACT, kSvCall, ShcsrBit::Active},
    {SCB_SHCSR_MONITORACT, kDebugMonitor, ShcsrBit::Active},
    {SCB_SHCSR_PENDSVACT, kPendSv, ShcsrBit::Active},
    {SCB_SHCSR_SYSTICKACT, kSysTick, ShcsrBit::Active},
    {SCB_SHCSR_USGFAULTPENDED, kUsageFault, ShcsrBit::Pended},
    {SCB_SHCSR_MEMFAULTPENDED, kMemManage, ShcsrBit::Pended},
    {SCB_SHCSR_BUSFAULTPENDED, kBusFault, ShcsrBit::Pended},
    {SCB_SHCSR_SVCALLPENDED, kSvCall, ShcsrBit::Pended},
    {SCB_SHCSR_MEMFAULTENA, kMemManage, ShcsrBit::Enable},
    {SCB_SHCSR_BUSFAULTENA, kBusFault, ShcsrBit::Enable},
    {SCB_SHCSR_USGFAULTENA, kUsageFault, ShcsrBit::Enable},
};
}  // namespace

uint32_t SystemControl::read_shcsr() const {
  uint32_t v = 0;
  for (const ShcsrBit &b : kShcsrBits) {
    const bool on = b.kind == ShcsrBit::Active   ? exc_.active(b.exception)
                    : b.kind == ShcsrBit::Pended ? exc_.pending(b.exception)
                                                 : exc_.enabled(b.exception);
    v |= on ? b.mask : 0U;
  }
  return v;
}

// Unlike the NVIC banks, zeros act here too: a value of 0 disables the three configurable faults
// and clears the active and pending states in the table. Callers therefore pass the complete
// register value.
void SystemControl::write_shcsr(uint32_t value) {
  for (const ShcsrBit &b : kShcsrBits) {
    const bool on = (value & b.mask) != 0;
    if (b.kind == ShcsrBit::Active) {
      exc_.set_active(b.exception, on);
    } else if (b.kind == ShcsrBit::Pended) {
      exc_.set_pending(b.exception, on);
    } else {
      exc_.set_enabled(b.exception, on);
    }
  }
  host_.exception_state_changed();
}

void SystemControl::write_aircr(uint32_t value) {
  if (((value & SCB_AIRCR_VECTKEY_Msk) >> SCB_AIRCR_VECTKEY_Pos) != SCB_AIRCR_VECTKEY_VALUE) {
    return;  // writes without the key are ignored
  }
  // The priority grouping is applied before any reset request in the same write. Either reset bit,
  // SYSRESETREQ or VECTRESET, leads to the same system reset.
  exc_.set_prigroup((value & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos);
  host_.exception_state_changed();
  if ((value & (SCB_AIRCR_SYSRESETREQ | SCB_AIRCR_VECTRESET)) != 0) {
    host_.request_system_reset();
  }
}

// Lists the registers under names such as "NVIC.ISER[1]", with offsets from SCS_BASE, the same
// base that read() and write() use.
std::vector<RegisterInfo> SystemControl::registers() {
  std::vector<RegisterInfo> out;
  const auto add = [&out](const std::string &prefix, std::vector<RegisterInfo> regs) {
    for (RegisterInfo &r : regs) {
      r.name = prefix + "." + r.name;
      out.push_back(std::move(r));
    }
  };
  add("SysTick", register_infos(kSysTickRegisterNames, kSysTickOffset));
  std::vector<RegisterInfo> nvic;
  for (const RegisterInfo &r : register_infos(kNvicRegisterNames, kNvicOffset)) {
    // Only the banks and priority bytes of the 43 interrupts exist on this chip.
    const bool is_ip = r.offset >= kIp && r.offset < kIp + 240;
    // Each bank starts at a multiple of 32, so a remainder below 8 keeps its first two words,
    // enough for 43 interrupts: ISER[0] and ISER[1] stay, ISER[2] at remainder 8 goes. The
    // priority bytes are filtered by interrupt number instead.
    if ((is_ip && r.offset - kIp < CHIP_IRQ_COUNT) ||
        (!is_ip && (r.offset == kStir || r.offset % 32 < 8))) {
      nvic.push_back(r);
    }
  }
  add("NVIC", nvic);
  add("SCB", register_infos(kScbRegisterNames, kScbOffset));
  return out;
}

}  // namespace vboard
