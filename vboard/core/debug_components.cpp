/*
 * Answers debugger accesses to four small register blocks, each found by comparing the word
 * address with its base. Reads take the whole word and cut out the bytes asked for; writes merge
 * the bytes into the stored word and then put read-only fields back. An address that matches no
 * block is reported to the caller as unanswered.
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

// The offset must be word-aligned and below kWindow, which is the only upper bound the CID case
// has. Gaps between the fields read as 0.
uint32_t rom_table_word(uint32_t offset) {
  if (offset < sizeof ROM_TABLE_ENTRIES) return ROM_TABLE_ENTRIES[offset / 4];
  if (offset == kRomMemtype) return ROM_TABLE_MEMTYPE;
  if (offset >= kRomPid && offset < kRomCid) return ROM_TABLE_PID[(offset - kRomPid) / 4];
  if (offset >= kRomCid) return ROM_TABLE_CID[(offset - kRomCid) / 4];
  return 0;
}

// The part of the word at `word_value` that an access of `width` bytes at `address` reads.
uint32_t part(uint32_t word_value, uint32_t address, uint32_t width) {
  // One byte at an address ending in 2, from 0x11223344: shifted by 16 it is 0x1122, masked 0x22.
  // Width 4 skips the mask, as a shift by 32 is undefined.
  const uint32_t shifted = word_value >> (8 * (address % 4));
  return width >= 4 ? shifted : shifted & ((1U << (8 * width)) - 1U);
}

}  // namespace

void DebugComponents::reset(ResetKind kind) {
  if (kind != ResetKind::PowerOn) return;
  dwt_.fill(0);
  fpb_.fill(0);
  dwt_[offsetof(DWT_Type, CTRL) / 4] = DWT_CTRL_RESET;
  fpb_[offsetof(FPB_Type, CTRL) / 4] = FPB_CTRL_RESET;
  dbgmcu_cr_ = 0;
}

std::optional<uint32_t> DebugComponents::read(uint32_t address, uint32_t width) const {
  const uint32_t word = address & ~3U;
  // The subtraction is unsigned, so an address below the base wraps to a large number and one
  // comparison checks both ends.
  if (word - DWT_BASE < kWindow) return part(dwt_[(word - DWT_BASE) / 4], address, width);
  if (word - FPB_BASE < kWindow) return part(fpb_[(word - FPB_BASE) / 4], address, width);
  if (word - ROM_TABLE_BASE < kWindow) {
    return part(rom_table_word(word - ROM_TABLE_BASE), address, width);
  }
  if (word == DBGMCU_BASE) return part(DBGMCU_IDCODE_MEDIUM_DENSITY, address, width);
  if (word == DBGMCU_BASE + kDbgmcuCr) return part(dbgmcu_cr_, address, width);
  return std::nullopt;
}

bool DebugComponents::write(uint32_t address, uint32_t width, uint32_t value) {
  const uint32_t word = address & ~3U;
  const uint32_t shift = 8 * (address % 4);
  const uint32_t mask = (width >= 4 ? 0xFFFFFFFFU : (1U << (8 * width)) - 1U) << shift;
  // Writing byte 0xAB at an address ending in 1 gives shift 8 and mask 0xFF00, so 0x11223344
  // becomes 0x1122AB44.
  const auto merge = [&](uint32_t old) { return (old & ~mask) | ((value << shift) & mask); };
  if (word - DWT_BASE < kWindow) {
    uint32_t &slot = dwt_[(word - DWT_BASE) / 4];
    slot = merge(slot);
    if (word == DWT_BASE) slot = (slot & ~DWT_CTRL_NUMCOMP) | DWT_CTRL_RESET;  // read only
    return true;
  }
  if (word - FPB_BASE < kWindow) {
    uint32_t &slot = fpb_[(word - FPB_BASE) / 4];
    if (word != FPB_BASE) {
      slot = merge(slot);
    } else if ((merge(slot) & FPB_CTRL_KEY) != 0) {  // ENABLE changes only with KEY written
      // Only ENABLE is taken from the write. Without KEY the write is dropped but still counts as
      // answered.
      slot = FPB_CTRL_RESET | (merge(slot) & FPB_CTRL_ENABLE);
    }
    return true;
  }
  if (word - ROM_TABLE_BASE < kWindow || word == DBGMCU_BASE) return true;  // read only
  if (word == DBGMCU_BASE + kDbgmcuCr) {
    dbgmcu_cr_ = merge(dbgmcu_cr_);
    return true;
  }
  return false;
}

}  // namespace vboard
