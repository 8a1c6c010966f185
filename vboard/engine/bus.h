// The engine's view of the memory map: every access the core makes goes through here.
#pragma once

#include <cstdint>

namespace vboard::engine {

// A part of the memory map the engine may reach directly through a host pointer: `size`
// bytes from guest address `base` at `host`. Accesses there must be plain memory (no side
// effects, no faults), equal to read() and write() on the same addresses.
struct HostRange {
  uint8_t *host = nullptr;
  uint32_t base = 0;
  uint32_t size = 0;
};

class Bus {
 public:
  virtual ~Bus() = default;
  // A data access of 1, 2 or 4 bytes; false when it faults (a precise bus fault).
  virtual bool read(uint32_t address, unsigned size, uint32_t &value) = 0;
  virtual bool write(uint32_t address, unsigned size, uint32_t value) = 0;
  // The same accesses made as unprivileged code makes them (LDRT, STRT): a bus that tells
  // privilege apart refuses what unprivileged code may not reach.
  virtual bool read_unprivileged(uint32_t address, unsigned size, uint32_t &value) {
    return read(address, size, value);
  }
  virtual bool write_unprivileged(uint32_t address, unsigned size, uint32_t value) {
    return write(address, size, value);
  }
  // An instruction fetch of one halfword; false when it faults.
  virtual bool fetch(uint32_t address, uint16_t &halfword) {
    uint32_t v = 0;
    if (!read(address, 2, v)) return false;
    halfword = static_cast<uint16_t>(v);
    return true;
  }
  // Memory the engine may read directly (flash) and read and write directly (SRAM); none
  // unless the bus says so. The ranges stay valid for the bus's lifetime.
  virtual HostRange code_memory() { return {}; }
  virtual HostRange data_memory() { return {}; }
};

}  // namespace vboard::engine
