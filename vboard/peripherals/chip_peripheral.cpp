/*
 * Turns accesses of one to four bytes into masked whole-word accesses, which the derived model
 * serves through read_word and write_word.
 */
#include "chip_peripheral.h"

#include <utility>

namespace vboard {
namespace {

// A half-word at offset 6 gives 0xFFFF shifted left by 16, so 0xFFFF0000. Full width is handled
// apart because shifting a 32-bit value by 32 is undefined.
uint32_t lane_mask(uint32_t offset, uint32_t width) {
  const uint32_t bytes = width >= 4 ? 0xFFFFFFFFU : ((1U << (8 * width)) - 1U);
  return bytes << (8 * (offset % 4));
}

}  // namespace

ChipPeripheral::ChipPeripheral(std::string name, uint32_t base, std::vector<RegisterInfo> registers,
                               uint32_t size)
    : name_(std::move(name)), base_(base), size_(size), registers_(std::move(registers)) {}

uint32_t ChipPeripheral::read(uint32_t offset, uint32_t width) {
  if (!answers()) return 0;
  const uint32_t word = read_word(offset & ~3U);
  return (word & lane_mask(offset, width)) >> (8 * (offset % 4));
}

void ChipPeripheral::write(uint32_t offset, uint32_t width, uint32_t value) {
  if (!answers()) return;
  const uint32_t bits = lane_mask(offset, width);
  write_word(offset & ~3U, (value << (8 * (offset % 4))) & bits, bits);
}

void ChipPeripheral::set_clock_enabled(bool on) {
  if (on == clock_enabled_) return;
  clock_enabled_ = on;
  clock_gate_changed(on);
}

// Entering reset restores the registers once; leaving it only lets the block answer again.
void ChipPeripheral::set_held_in_reset(bool on) {
  if (on == held_in_reset_) return;
  held_in_reset_ = on;
  if (on) peripheral_reset();
}

}  // namespace vboard
