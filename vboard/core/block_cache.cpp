/*
 * Decodes the Thumb code of a block into a BlockInfo and stores it in a table indexed by half the
 * flash offset, so that later lookups through info() or known() skip the decoding. The
 * counted-engine flags share that index, while breakpoints are marked per flash page for
 * holds_breakpoint(). Decoded entries and flags describe the present code, so clear() must drop
 * both when it changes.
 */
#include "block_cache.h"

#include <algorithm>
#include <cstring>

#include "memory_map.h"
#include "thumb.h"

namespace vboard {

BlockCache::BlockCache(const MemoryMap &memory)
    : memory_(memory), flash_(FLASH_SIZE / 2), counted_(FLASH_SIZE / 2, 0) {}

void BlockCache::clear() {
  // A size of 0 marks a slot as undecoded, so the next info() learns it again; breakpoints stay
  // set.
  std::fill(flash_.begin(), flash_.end(), BlockInfo{});
  std::fill(counted_.begin(), counted_.end(), 0);
}

void BlockCache::set_breakpoints(std::vector<uint32_t> addresses) {
  breakpoints_ = std::move(addresses);
  ++breakpoint_generation_;
  std::fill(breakpoint_pages_.begin(), breakpoint_pages_.end(), 0);
  for (const uint32_t address : breakpoints_) {
    const uint32_t offset = flash_offset(address);
    // Offset 0x204 (516) marks page 2, as 516 / 256 = 2.
    if (offset != kNotFlash) breakpoint_pages_[offset / kPage] = 1;
  }
}

void BlockCache::require_counted_engine(uint32_t address) {
  const uint32_t offset = flash_offset(address);
  if (offset != kNotFlash) counted_[offset / 2] = 1;
}

const BlockInfo &BlockCache::learn(uint32_t address, uint32_t offset, uint32_t size) {
  BlockInfo info;
  info.size = static_cast<uint16_t>(std::min<uint32_t>(size, UINT16_MAX));
  if (const uint8_t *code = memory_.code_pointer(address, size)) {
    info.count = static_cast<uint16_t>(thumb_count(code, size));
    info.may_unmask = thumb_may_unmask(code, size);
    info.has_hint = thumb_has_hint(code, size);
    info.sends_event = info.has_hint && thumb_has_hint(code, size, size, ThumbHint::Sev);
    info.holds_it = thumb_holds_it(code, size);
    info.ends_inside_it = info.holds_it && thumb_it_state_at(code, size, size, 0) != 0;
    uint32_t word = 0;
    // Copies no more than the block's own bytes; a 2-byte block leaves the upper half of word
    // zero.
    std::memcpy(&word, code, std::min<uint32_t>(size, 4));
    info.spin = (size == 2 && (word & 0xFFFFU) == kThumbBranchToSelf) ||
                (size == 4 && word == kThumb2BranchToSelf);
  } else {
    info.count = static_cast<uint16_t>(size / 2);  // not in memory the board can read
  }
  // The scratch slot is reused by the next block that cannot be cached, so a reference to it is
  // short-lived.
  BlockInfo &slot = offset != kNotFlash && size <= UINT16_MAX ? flash_[offset / 2] : scratch_;
  slot = info;
  return slot;
}

}  // namespace vboard
