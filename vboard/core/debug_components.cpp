/*
 * Answers reads and writes of the debug registers, each by word address, with narrower accesses
 * cut out of or merged into the word. DWT and FPB registers are plain arrays with a few words
 * treated specially, the ITM goes through itm_read() and itm_write(), and the ROM table is
 * computed from constants. The cycle counter is a value plus the cycle it was taken at, so a
 * change of either enable bit must first fix the count with cyccnt() and then call
 * restart_cyccnt().
 */
#include "debug_components.h"

#include <cstddef>

#include "stm32f103_core_registers.h"
#include "stm32f103_memory_map.h"

namespace vboard {
namespace {

constexpr uint32_t kRomPid = offsetof(ROM_Table_Type, PID);
constexpr uint32_t kRomCid = offsetof(ROM_Table_Type, CID);
constexpr uint32_t kRomMemtype = offsetof(ROM_Table_Type, MEMTYPE);
constexpr uint32_t kDbgmcuCr = offsetof(DBGMCU_Type, CR);

// Takes a word-aligned offset within kWindow. The CID test has no upper bound, so its index stays
// in the table only because the caller has checked the window. Gaps between the known words read
// 0.
uint32_t rom_table_word(uint32_t offset) {
  if (offset < sizeof ROM_TABLE_ENTRIES) return ROM_TABLE_ENTRIES[offset / 4];
  if (offset == kRomMemtype) return ROM_TABLE_MEMTYPE;
  if (offset >= kRomPid && offset < kRomCid) return ROM_TABLE_PID[(offset - kRomPid) / 4];
  if (offset >= kRomCid) return ROM_TABLE_CID[(offset - kRomCid) / 4];
  return 0;
}

// The part of the word at `word_value` that an access of `width` bytes at `address` reads.
uint32_t part(uint32_t word_value, uint32_t address, uint32_t width) {
  // At an address ending in 2, a 2-byte read of 0x12345678 shifts by 16 and gives 0x1234. Width 4
  // skips the mask, because shifting a 32-bit 1 by 32 is undefined.
  const uint32_t shifted = word_value >> (8 * (address % 4));
  return width >= 4 ? shifted : shifted & ((1U << (8 * width)) - 1U);
}

}  // namespace

// Both enables are clear after this, so the counter stands at 0 whatever the current cycle;
// enabling it later restarts it from that moment.
void DebugComponents::reset(ResetKind kind) {
  if (kind != ResetKind::PowerOn) return;
  dwt_.fill(0);
  fpb_.fill(0);
  dwt_[offsetof(DWT_Type, CTRL) / 4] = DWT_CTRL_RESET;
  fpb_[offsetof(FPB_Type, CTRL) / 4] = FPB_CTRL_RESET;
  dbgmcu_cr_ = 0;
  demcr_ = 0;
  cyccnt_value_ = 0;
  cyccnt_cycle_ = 0;
  itm_ter_ = itm_tpr_ = itm_tcr_ = 0;
  itm_locked_ = true;
}

bool DebugComponents::counting() const {
  return (demcr_ & CoreDebug_DEMCR_TRCENA) != 0 &&
         (dwt_[offsetof(DWT_Type, CTRL) / 4] & DWT_CTRL_CYCCNTENA) != 0;
}

uint32_t DebugComponents::cyccnt(uint64_t cycle) const {
  // The subtraction is cut to 32 bits and the sum wraps as the register does: 0xFFFFFFF0 taken at
  // cycle 100 reads as 0x10 at cycle 132.
  return counting() ? cyccnt_value_ + static_cast<uint32_t>(cycle - cyccnt_cycle_) : cyccnt_value_;
}

void DebugComponents::restart_cyccnt(uint32_t value, uint64_t cycle) {
  cyccnt_value_ = value;
  cyccnt_cycle_ = cycle;
}

// The ITM's word at `offset`: the stimulus ports (ready while the ITM is on), the enables,
// privilege and control, the lock's status, the CoreSight identification; 0 elsewhere.
std::optional<uint32_t> DebugComponents::itm_read(uint32_t offset) const {
  static constexpr uint32_t kPid[8] = {0x04, 0x00, 0x00, 0x00, 0x01, 0xB0, 0x3B, 0x00};
  static constexpr uint32_t kCid[4] = {0x0D, 0xE0, 0x05, 0xB1};
  // Each stimulus port reads alike, whatever was written to it.
  if (offset < sizeof(ITM_Type::PORT)) return (itm_tcr_ & ITM_TCR_ITMENA) != 0 ? 1U : 0U;
  switch (offset) {
    case offsetof(ITM_Type, TER):
      return itm_ter_;
    case offsetof(ITM_Type, TPR):
      return itm_tpr_;
    case offsetof(ITM_Type, TCR):
      return itm_tcr_;
    case offsetof(ITM_Type, LSR):
      return ITM_LSR_PRESENT | (itm_locked_ ? ITM_LSR_ACCESS : 0U);
    default:
      break;
  }
  // Identification words are four bytes apart with one table entry each: offset 0xFE0 gives index
  // 4. Offsets stay below 0x1000, so the CID index ends at 3. The optional returned here has a
  // value on each path, which read() and write() rely on when they dereference it.
  if (offset >= 0xFD0 && offset < 0xFF0) return kPid[(offset - 0xFD0) / 4];
  if (offset >= 0xFF0) return kCid[(offset - 0xFF0) / 4];
  return 0U;
}

void DebugComponents::itm_write(uint32_t offset, uint32_t value, bool by_core) {
  // Handled before the lock test, or software could not unlock a locked ITM. A value other than
  // the key locks it again.
  if (offset == offsetof(ITM_Type, LAR)) {
    itm_locked_ = value != ITM_LAR_KEY;
    return;
  }
  if (by_core && itm_locked_) return;  // the lock keeps software out until unlocked
  switch (offset) {
    case offsetof(ITM_Type, TER):
      itm_ter_ = value;
      return;
    case offsetof(ITM_Type, TPR):
      itm_tpr_ = value & ITM_TPR_PRIVMASK;
      return;
    case offsetof(ITM_Type, TCR):
      itm_tcr_ = value & ITM_TCR_WRITABLE;
      return;
    default:
      return;  // stimulus ports: no trace port to send to; the rest read only
  }
}

std::optional<uint32_t> DebugComponents::read(uint32_t address, uint32_t width,
                                              uint64_t cycle) const {
  const uint32_t word = address & ~3U;
  if (word == kDemcr) return part(demcr_, address, width);
  // Must come before the DWT window test, since the array's slot for CYCCNT does not hold the
  // running count.
  if (word == DWT_BASE + offsetof(DWT_Type, CYCCNT)) return part(cyccnt(cycle), address, width);
  // The unsigned subtraction wraps for addresses below the base, so one comparison checks both
  // ends of the window.
  if (word - DWT_BASE < kWindow) return part(dwt_[(word - DWT_BASE) / 4], address, width);
  if (word - FPB_BASE < kWindow) return part(fpb_[(word - FPB_BASE) / 4], address, width);
  if (word - ITM_BASE < kWindow) return part(*itm_read(word - ITM_BASE), address, width);
  if (word - ROM_TABLE_BASE < kWindow) {
    return part(rom_table_word(word - ROM_TABLE_BASE), address, width);
  }
  if (word == DBGMCU_BASE) return part(DBGMCU_IDCODE_MEDIUM_DENSITY, address, width);
  if (word == DBGMCU_BASE + kDbgmcuCr) return part(dbgmcu_cr_, address, width);
  return std::nullopt;
}

bool DebugComponents::write(uint32_t address, uint32_t width, uint32_t value, uint64_t cycle,
                            bool by_core) {
  const uint32_t word = address & ~3U;
  const uint32_t shift = 8 * (address % 4);
  // The mask covers the bytes written: a 1-byte write of 0xAB at an address ending in 1 has shift
  // 8 and mask 0xFF00, and turns 0x12345678 into 0x1234AB78.
  const uint32_t mask = (width >= 4 ? 0xFFFFFFFFU : (1U << (8 * width)) - 1U) << shift;
  const auto merge = [&](uint32_t old) { return (old & ~mask) | ((value << shift) & mask); };
  if (word == kDemcr) {
    const uint32_t count = cyccnt(cycle);  // as it stands before TRCENA may change
    demcr_ = merge(demcr_) & CoreDebug_DEMCR_WRITABLE;
    // Without this, the cycles spent disabled would be counted on enabling: a count of 500 fixed
    // at cycle 1000 and enabled at 3000 would read 2510 at cycle 3010 instead of 510.
    restart_cyccnt(count, cycle);
    return true;
  }
  if (word == DWT_BASE + offsetof(DWT_Type, CYCCNT)) {
    // A narrow write replaces its bytes in the count as it stands now, not in the value last
    // stored.
    restart_cyccnt(merge(cyccnt(cycle)), cycle);
    return true;
  }
  if (word - DWT_BASE < kWindow) {
    const uint32_t count = cyccnt(cycle);  // as it stands before CYCCNTENA may change
    uint32_t &slot = dwt_[(word - DWT_BASE) / 4];
    slot = merge(slot);
    if (word == DWT_BASE) slot = (slot & ~DWT_CTRL_NUMCOMP) | DWT_CTRL_RESET;  // read only
    restart_cyccnt(count, cycle);
    return true;
  }
  if (word - FPB_BASE < kWindow) {
    uint32_t &slot = fpb_[(word - FPB_BASE) / 4];
    if (word != FPB_BASE) {
      slot = merge(slot);
    } else if ((merge(slot) & FPB_CTRL_KEY) != 0) {  // ENABLE changes only with KEY written
      // Rebuilt from the reset value, so that ENABLE is the one bit taken from the write.
      slot = FPB_CTRL_RESET | (merge(slot) & FPB_CTRL_ENABLE);
    }
    return true;
  }
  if (word - ITM_BASE < kWindow) {
    itm_write(word - ITM_BASE, merge(*itm_read(word - ITM_BASE)), by_core);
    return true;
  }
  // Claimed but dropped: true tells the caller that a component answered.
  if (word - ROM_TABLE_BASE < kWindow || word == DBGMCU_BASE) return true;  // read only
  if (word == DBGMCU_BASE + kDbgmcuCr) {
    dbgmcu_cr_ = merge(dbgmcu_cr_);
    return true;
  }
  return false;
}

}  // namespace vboard
