// The STM32F103C8's flash (64 KiB at 0x08000000, read-only) and SRAM (20 KiB at 0x20000000)
// with an ELF image loaded, offered to the engine as host ranges; the reset state from the
// vector table. For running whole images on the engine alone, without the board.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bus.h"
#include "cpu_state.h"
#include "elf_image.h"

namespace vboard::engine::test {

class ImageBus : public Bus {
 public:
  static constexpr uint32_t kFlashBase = 0x08000000U, kFlashSize = 64U * 1024U;
  static constexpr uint32_t kSramBase = 0x20000000U, kSramSize = 20U * 1024U;

  ImageBus() : flash_(kFlashSize), sram_(kSramSize) {}

  // Places the image's PT_LOAD segments in flash; false if one lies outside it.
  bool load(const ElfImage &image) {
    for (const ElfSegment &seg : image.segments()) {
      if (seg.file_size == 0) continue;
      if (seg.load_address - kFlashBase > kFlashSize - seg.file_size) return false;
      std::memcpy(flash_.data() + (seg.load_address - kFlashBase), seg.bytes.data(), seg.file_size);
    }
    return true;
  }
  // The core after reset: Thread mode, SP and PC from the vector table.
  CpuState reset_state() const {
    CpuState s;
    std::memcpy(&s.r[13], flash_.data(), 4);
    uint32_t pc = 0;
    std::memcpy(&pc, flash_.data() + 4, 4);
    s.r[15] = pc & ~1U;
    return s;
  }

  bool read(uint32_t address, unsigned size, uint32_t &value) override {
    const uint8_t *p = at(address, size);
    if (p == nullptr) return false;
    value = 0;
    std::memcpy(&value, p, size);
    return true;
  }
  bool write(uint32_t address, unsigned size, uint32_t value) override {
    if (address - kSramBase > kSramSize - size) return false;
    std::memcpy(sram_.data() + (address - kSramBase), &value, size);
    return true;
  }
  HostRange code_memory() override { return {flash_.data(), kFlashBase, kFlashSize}; }
  HostRange data_memory() override { return {sram_.data(), kSramBase, kSramSize}; }

  std::vector<uint8_t> &flash() { return flash_; }
  std::vector<uint8_t> &sram() { return sram_; }

 private:
  uint8_t *at(uint32_t address, unsigned size) {
    if (address - kFlashBase <= kFlashSize - size) return flash_.data() + (address - kFlashBase);
    if (address - kSramBase <= kSramSize - size) return sram_.data() + (address - kSramBase);
    return nullptr;
  }

  std::vector<uint8_t> flash_, sram_;
};

}  // namespace vboard::engine::test
