/*
 * Measures the deepest use of the main stack by painting its region and looking for damage.
 * configure() must find a region before paint() fills it, and depth() reports only while both the
 * region and the painted flag stand.
 */
#include "stack_watermark.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

#include "stm32f103_memory_map.h"

namespace vboard {
namespace {

// The end address itself passes, since an initial stack pointer or a variable's end may lie one
// past the last byte.
bool in_sram(uint32_t address) {
  return address >= SRAM_BASE && address - SRAM_BASE <= SRAM_SIZE;
}

}  // namespace

void StackWatermark::configure(const ElfImage &image, uint32_t initial_sp) {
  region_.reset();
  painted_ = false;
  std::optional<uint32_t> bottom;
  const auto raise = [&](uint32_t address) {
    if (in_sram(address)) bottom = std::max(bottom.value_or(0), address);
  };
  for (const char *name : {"end", "_ebss"}) {
    if (const auto s = image.symbol(name)) raise(s->value);
  }
  for (const ElfSymbol &s : image.symbols()) {
    // The size limit keeps value plus size from wrapping past 32 bits.
    if (s.type == STT_OBJECT && in_sram(s.value) && s.size <= SRAM_SIZE) raise(s.value + s.size);
  }
  if (!bottom) return;
  // Rounds up to a word: 0x20000101 becomes 0x20000104.
  const uint32_t aligned = (*bottom + 3U) & ~3U;
  if (aligned < initial_sp && in_sram(initial_sp)) region_ = Region{aligned, initial_sp};
}

void StackWatermark::paint(std::vector<uint8_t> &sram) {
  painted_ = false;
  if (!region_ || sram.size() < region_->top - SRAM_BASE) return;
  for (uint32_t a = region_->bottom; a < region_->top; a += 4) {
    std::memcpy(&sram[a - SRAM_BASE], &kPaint, sizeof kPaint);
  }
  painted_ = true;
}

std::optional<uint32_t> StackWatermark::depth(const std::vector<uint8_t> &sram) const {
  if (!region_ || !painted_) return std::nullopt;
  for (uint32_t a = region_->bottom; a < region_->top; a += 4) {
    uint32_t word = 0;
    std::memcpy(&word, &sram[a - SRAM_BASE], sizeof word);
    // Scanning upwards, the first damaged word is the deepest.
    if (word != kPaint) return region_->top - a;
  }
  return 0U;
}

}  // namespace vboard
