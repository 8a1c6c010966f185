// What the board knows of the blocks of code Unicorn translates: how many instructions a
// block holds, whether it needs the counted engine (it may unmask exceptions, holds a hint
// such as WFI or SEV, spins, or it once touched peripheral space), decoded once per flash
// block and looked up by its start address on every block the core runs; and where the
// debugger's breakpoints are.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "stm32f103_memory_map.h"

namespace vboard {

class MemoryMap;

struct BlockInfo {
  uint16_t size = 0;  // bytes; 0: nothing decoded yet
  uint16_t count = 0;
  bool may_unmask = false;      // CPSIE or MSR to a mask register: look at exceptions after it
  bool spin = false;            // a branch to itself
  bool has_hint = false;        // WFI, WFE, YIELD or SEV: only the counted engine runs them
  bool sends_event = false;     // SEV
  bool holds_it = false;        // an IT instruction
  bool ends_inside_it = false;  // its IT block runs on past the block's end (a 1 KB boundary)
};

class BlockCache {
 public:
  explicit BlockCache(const MemoryMap &memory);

  // Offset in flash of a block at `address` (flash or its alias at 0), or kNotFlash.
  static constexpr uint32_t kNotFlash = UINT32_MAX;
  static uint32_t flash_offset(uint32_t address) {
    const uint32_t offset = address >= FLASH_BASE ? address - FLASH_BASE : address;
    return offset < FLASH_SIZE && (address < FLASH_SIZE || address >= FLASH_BASE) ? offset
                                                                                  : kNotFlash;
  }

  // The block of `size` bytes at `address`: cached for flash, decoded afresh elsewhere.
  const BlockInfo &info(uint32_t address, uint32_t size) {
    const uint32_t offset = flash_offset(address);
    if (offset != kNotFlash) {
      const BlockInfo &cached = flash_[offset / 2];
      if (cached.size == size) return cached;
    }
    return learn(address, offset, size);
  }

  // What is known of the flash block that starts at `address`, if anything.
  const BlockInfo *known(uint32_t address) const {
    const uint32_t offset = flash_offset(address);
    if (offset == kNotFlash || flash_[offset / 2].size == 0) return nullptr;
    return &flash_[offset / 2];
  }

  // Blocks that must run on the counted engine because they touched peripheral space (or
  // faulted, or returned from an exception) once: the flag stays with the start address.
  bool needs_counted_engine(uint32_t address) const {
    const uint32_t offset = flash_offset(address);
    return offset == kNotFlash || counted_[offset / 2] != 0;
  }
  void require_counted_engine(uint32_t address);

  // The debugger's breakpoints (ascending addresses): a block that holds one runs on the
  // counted engine, whose block hook stops before the instruction. Asked on every block by
  // both engines, so a flag per 256 bytes of flash answers first for the blocks where no
  // breakpoint is near (breakpoints elsewhere cost the run nothing).
  void set_breakpoints(std::vector<uint32_t> addresses);
  // Counts changes of the breakpoint list (for translations made against it).
  uint64_t breakpoint_generation() const { return breakpoint_generation_; }
  bool holds_breakpoint(uint32_t address, uint32_t size) const {
    if (breakpoints_.empty()) return false;
    const uint32_t offset = flash_offset(address);
    if (offset != kNotFlash && size > 0) {
      const uint32_t last = std::min<uint32_t>(offset + size - 1, FLASH_SIZE - 1) / kPage;
      uint8_t near = 0;
      for (uint32_t page = offset / kPage; page <= last; ++page) near |= breakpoint_pages_[page];
      if (near == 0) return false;
    }
    const auto next = std::lower_bound(breakpoints_.begin(), breakpoints_.end(), address);
    return next != breakpoints_.end() && *next - address < size;
  }

  void clear();  // the code changed

 private:
  [[gnu::noinline]] const BlockInfo &learn(uint32_t address, uint32_t offset, uint32_t size);

  const MemoryMap &memory_;
  std::vector<BlockInfo> flash_;  // by halfword index in flash
  std::vector<uint8_t> counted_;  // by halfword index in flash
  BlockInfo scratch_;             // the last block decoded outside flash
  std::vector<uint32_t> breakpoints_;
  uint64_t breakpoint_generation_ = 0;
  static constexpr uint32_t kPage = 256;
  std::vector<uint8_t> breakpoint_pages_ = std::vector<uint8_t>(FLASH_SIZE / kPage, 0);
};

}  // namespace vboard
