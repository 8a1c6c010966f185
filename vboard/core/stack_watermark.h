// The main stack's high-water mark, found by painting: at power-on the free RAM between the
// end of the image's static data and the initial stack pointer is filled with a paint word,
// and the deepest use of the stack so far is the distance from the initial stack pointer down
// to the lowest word that no longer holds the paint. Whatever writes there (a push, an
// exception frame, a debugger) counts; a word that happens to be written with the paint value
// itself would be missed, which the paint's odd pattern makes unlikely. A heap growing up from
// the end of the static data would count as stack too (the firmware allocates nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "elf_image.h"

namespace vboard {

class StackWatermark {
 public:
  // The pattern of FreeRTOS's stack check, recognisable in a memory dump.
  static constexpr uint32_t kPaint = 0xA5A5A5A5U;

  // The painted region of `image` whose main stack starts at `initial_sp` (vector word 0 with
  // its two low bits cleared): from the end of its static data, the highest of the symbols
  // `end` and `_ebss` and of the ends of its variables in RAM (sections placed after .bss,
  // such as a no-init section, stay out), word-aligned, up to `initial_sp`. None when the
  // image names no end of its static data in RAM or the region would be empty.
  void configure(const ElfImage &image, uint32_t initial_sp);
  // Forgets the region (an image without one, or no image).
  void clear() { region_.reset(); }

  // Paints the region of `sram` (the chip's SRAM from SRAM_BASE); from then on depth() measures.
  void paint(std::vector<uint8_t> &sram);
  // RAM filled with something else (garbage): no measurement until the next paint().
  void invalidate() { painted_ = false; }

  // Bytes of the stack in use at its deepest since the last paint: the initial stack pointer
  // minus the address of the lowest word not holding the paint (0 when all of it does).
  // None without a painted region.
  std::optional<uint32_t> depth(const std::vector<uint8_t> &sram) const;

  struct Region {
    uint32_t bottom;  // first painted byte
    uint32_t top;     // initial stack pointer, one past the last painted byte
  };
  const std::optional<Region> &region() const { return region_; }

 private:
  std::optional<Region> region_;
  bool painted_ = false;
};

}  // namespace vboard
