// A bus of two flat regions, code (read-only, as flash) and RAM, for running instruction
// streams in tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "bus.h"

namespace vboard::engine::test {

class FlatBus : public Bus {
 public:
  static constexpr uint32_t kCodeBase = 0x00000000U, kCodeSize = 0x1000U;
  static constexpr uint32_t kRamBase = 0x20000000U, kRamSize = 0x4000U;

  FlatBus() : code_(kCodeSize), ram_(kRamSize) {}

  bool read(uint32_t address, unsigned size, uint32_t &value) override {
    const uint8_t *p = at(address, size);
    if (p == nullptr) return false;
    value = 0;
    std::memcpy(&value, p, size);
    return true;
  }
  bool write(uint32_t address, unsigned size, uint32_t value) override {
    if (address - kRamBase > kRamSize - size) return false;
    uint8_t *p = at(address, size);
    if (p == nullptr) return false;
    std::memcpy(p, &value, size);
    return true;
  }

  // Places halfwords at the start of the code region.
  void load_code(const std::vector<uint16_t> &halfwords) {
    std::fill(code_.begin(), code_.end(), 0);
    std::memcpy(code_.data(), halfwords.data(), halfwords.size() * 2);
  }
  std::vector<uint8_t> &ram() { return ram_; }
  std::vector<uint8_t> &code() { return code_; }

 private:
  uint8_t *at(uint32_t address, unsigned size) {
    if (address - kCodeBase <= kCodeSize - size) return code_.data() + (address - kCodeBase);
    if (address - kRamBase <= kRamSize - size) return ram_.data() + (address - kRamBase);
    return nullptr;
  }

  std::vector<uint8_t> code_, ram_;
};

// The flat bus with its code and RAM offered to the translator as host ranges.
class HostFlatBus : public FlatBus {
 public:
  HostRange code_memory() override { return {code().data(), kCodeBase, kCodeSize}; }
  HostRange data_memory() override { return {ram().data(), kRamBase, kRamSize}; }
};

}  // namespace vboard::engine::test
