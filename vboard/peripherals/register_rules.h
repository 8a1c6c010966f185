// How a register's bits answer a write, as the reference manual marks them, written once per
// register as masks and applied by one function, so that no model repeats the bit logic.
//
//   rw         read/write: takes the written value
//   w1c        rc_w1: writing 1 clears the bit, writing 0 leaves it
//   w0c        rc_w0: writing 0 clears the bit, writing 1 leaves it
//   set_only   rs: writing 1 sets the bit, writing 0 leaves it (hardware clears it)
//   write_only w: takes the written value but reads as 0
// A bit in none of the masks is read-only or reserved: a write leaves it as it was.
#pragma once

#include <cstdint>

namespace vboard {

struct RegisterRules {
  uint32_t rw = 0;
  uint32_t w1c = 0;
  uint32_t w0c = 0;
  uint32_t set_only = 0;
  uint32_t write_only = 0;
};

// The register after a write of `value` to the bits in `lanes` (the byte lanes the access
// covers; a narrower access leaves the other bytes alone).
constexpr uint32_t apply_write(uint32_t old, uint32_t value, const RegisterRules &rules,
                               uint32_t lanes = 0xFFFFFFFFU) {
  const uint32_t stored = rules.rw | rules.write_only;
  uint32_t next = (old & ~(stored & lanes)) | (value & stored & lanes);
  next &= ~(rules.w1c & lanes & value);
  next &= ~(rules.w0c & lanes & ~value);
  next |= rules.set_only & lanes & value;
  return next;
}

// What a read returns of the stored register.
constexpr uint32_t read_view(uint32_t stored, const RegisterRules &rules) {
  return stored & ~rules.write_only;
}

static_assert(apply_write(0x0F, 0x12, {0x01, 0x02, 0x04, 0x10, 0}) == 0x18);
static_assert(apply_write(0xFF, 0x00, {0xFF, 0, 0, 0, 0}, 0x0F) == 0xF0);
static_assert(read_view(apply_write(0, 0x30, {0, 0, 0, 0, 0x30}), {0, 0, 0, 0, 0x30}) == 0);

}  // namespace vboard
