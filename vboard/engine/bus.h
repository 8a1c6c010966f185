// The engine's view of the memory map: every access the core makes goes through here.
#pragma once

#include <cstdint>

namespace vboard::engine {

class Bus {
 public:
  virtual ~Bus() = default;
  // A data access of 1, 2 or 4 bytes; false when it faults (a precise bus fault).
  virtual bool read(uint32_t address, unsigned size, uint32_t &value) = 0;
  virtual bool write(uint32_t address, unsigned size, uint32_t value) = 0;
  // An instruction fetch of one halfword; false when it faults.
  virtual bool fetch(uint32_t address, uint16_t &halfword) {
    uint32_t v = 0;
    if (!read(address, 2, v)) return false;
    halfword = static_cast<uint16_t>(v);
    return true;
  }
};

}  // namespace vboard::engine
