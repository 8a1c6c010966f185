// The first difference a debugger can see between two boards: the virtual time, the
// instructions and cycles run, every register by name (read through the models, with their
// read side effects, alike on both), every SRAM byte. Empty when they agree.
#ifndef BOARD_DIFFERENCE_H
#define BOARD_DIFFERENCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"
#include "stm32f103_memory_map.h"

inline std::string board_difference(vboard::Board &a, vboard::Board &b) {
  const auto number = [](uint64_t v) { return std::to_string(v); };
  if (a.now() != b.now()) return "time " + number(a.now()) + " / " + number(b.now());
  if (a.instructions() != b.instructions()) {
    return "instructions " + number(a.instructions()) + " / " + number(b.instructions());
  }
  if (a.cycles() != b.cycles()) return "cycles " + number(a.cycles()) + " / " + number(b.cycles());
  for (const std::string &name : a.register_names()) {
    const auto x = a.read_register(name);
    const auto y = b.read_register(name);
    if (x != y) return name + " " + number(x.value_or(0)) + " / " + number(y.value_or(0));
  }
  std::vector<uint8_t> x(SRAM_SIZE), y(SRAM_SIZE);
  a.debug_read(SRAM_BASE, x.data(), x.size());
  b.debug_read(SRAM_BASE, y.data(), y.size());
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] != y[i]) return "SRAM byte " + number(i) + " " + number(x[i]) + " / " + number(y[i]);
  }
  return "";
}

#endif  // BOARD_DIFFERENCE_H
