// A board with one of the test images (vboard/tests/images) loaded, and access to the
// image's result globals by symbol name.
#pragma once

#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "elf_image.h"
#include "stm32f103_memory_map.h"

namespace vboard {

// Loads the named image into a board when constructed and throws if either the ELF file or the
// board load fails, so a test body starts with a loaded board. Tests drive `board` directly and
// read the image's globals through the symbol lookups. `snapshot` flattens a board's state into
// one vector, so two runs compare with a single equality.
class ImageBoard {
 public:
  explicit ImageBoard(const std::string &name, BoardOptions options = {})
      : board(std::move(options)) {
    std::string error;
    auto elf = ElfImage::load(std::string(VBOARD_IMAGE_DIR) + "/" + name + ".elf", &error);
    if (!elf) throw std::runtime_error(error);
    image = std::make_unique<ElfImage>(std::move(*elf));
    if (!board.load(*image, &error)) throw std::runtime_error(error);
  }

  // A function's symbol value can carry the Thumb bit, so callers clear bit 0 before comparing it
  // with the PC.
  uint32_t address(const std::string &symbol) const {
    const auto s = image->symbol(symbol);
    if (!s) throw std::runtime_error("no symbol " + symbol);
    return s->value;
  }
  // `index` counts 32-bit words: index 2 reads 8 bytes past the symbol. A failed read fails the
  // test without ending it.
  uint32_t word(const std::string &symbol, uint32_t index = 0) {
    uint32_t v = 0;
    EXPECT_TRUE(board.debug_read(address(symbol) + 4 * index, &v, 4)) << symbol;
    return v;
  }
  std::vector<uint32_t> words(const std::string &symbol, uint32_t count) {
    std::vector<uint32_t> v(count);
    for (uint32_t i = 0; i < count; ++i) v[i] = word(symbol, i);
    return v;
  }

  Board board;
  std::unique_ptr<ElfImage> image;
};

// Everything a run leaves behind: counters, core registers, all of RAM and whether it stopped.
inline std::vector<uint64_t> snapshot(Board &board) {
  std::vector<uint64_t> s = {board.now(), board.instructions(), board.cycles()};
  // Relies on Unicorn numbering R0 to R12 consecutively.
  for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r) s.push_back(board.core_register(r));
  for (int r : {UC_ARM_REG_PC, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_XPSR, UC_ARM_REG_MSP,
                UC_ARM_REG_PSP, UC_ARM_REG_CONTROL, UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI}) {
    s.push_back(board.core_register(r));
  }
  std::vector<uint8_t> ram(SRAM_SIZE);
  board.debug_read(SRAM_BASE, ram.data(), ram.size());
  // RAM starts at element 25 (3 counters, 13 + 9 registers), so a mismatch at element 27 is RAM
  // offset 16. SRAM_SIZE must be a multiple of 8.
  for (size_t i = 0; i < ram.size(); i += 8) {
    uint64_t v = 0;
    std::memcpy(&v, &ram[i], 8);
    s.push_back(v);
  }
  s.push_back(board.stopped() ? 1 : 0);
  return s;
}

}  // namespace vboard
