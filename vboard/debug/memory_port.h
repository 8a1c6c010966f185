// How the debugger access reaches the target's memory: the board's debug port (debug_read /
// debug_write), a test's plain buffer, or anything else that maps addresses to bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vboard {

class MemoryPort {
 public:
  virtual ~MemoryPort() = default;
  // Each returns false when any byte of [addr, addr + n) cannot be accessed.
  virtual bool read(uint32_t addr, void *out, size_t n) = 0;
  virtual bool write(uint32_t addr, const void *in, size_t n) = 0;
};

}  // namespace vboard
