// A MemoryPort over a plain copy of an image's memory as the start-up code leaves it: flash
// holds the load image, RAM the initialised data and zeroes. Reads and writes outside flash
// and RAM fail, as do all of them once `fail_all` is set.
#pragma once

#include <cstring>
#include <vector>

#include "elf_image.h"
#include "memory_port.h"

namespace vboard {

class ImageMemory : public MemoryPort {
 public:
  static constexpr uint32_t kFlash = 0x08000000, kFlashSize = 64 * 1024;
  static constexpr uint32_t kRam = 0x20000000, kRamSize = 20 * 1024;

  explicit ImageMemory(const ElfImage &image) : flash_(kFlashSize, 0xFF), ram_(kRamSize, 0) {
    for (const ElfSegment &s : image.segments()) {
      if (s.file_size > 0 && s.load_address >= kFlash &&
          s.load_address - kFlash + s.file_size <= kFlashSize) {
        std::memcpy(&flash_[s.load_address - kFlash], s.bytes.data(), s.file_size);
      }
    }
    for (const ElfSection &s : image.sections()) {
      if (s.address >= kRam && !s.bytes.empty() && s.address - kRam + s.size <= kRamSize) {
        std::memcpy(&ram_[s.address - kRam], s.bytes.data(), s.size);
      }
    }
  }

  bool read(uint32_t addr, void *out, size_t n) override {
    uint8_t *at = locate(addr, n);
    if (at == nullptr) return false;
    std::memcpy(out, at, n);
    return true;
  }
  bool write(uint32_t addr, const void *in, size_t n) override {
    uint8_t *at = locate(addr, n);
    if (at == nullptr) return false;
    std::memcpy(at, in, n);
    return true;
  }

  bool fail_all = false;

 private:
  uint8_t *locate(uint32_t addr, size_t n) {
    if (fail_all) return nullptr;
    if (addr >= kFlash && addr - kFlash + n <= kFlashSize) return &flash_[addr - kFlash];
    if (addr >= kRam && addr - kRam + n <= kRamSize) return &ram_[addr - kRam];
    return nullptr;
  }
  std::vector<uint8_t> flash_, ram_;
};

}  // namespace vboard
