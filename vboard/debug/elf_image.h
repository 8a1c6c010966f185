// An ARM ELF executable as the virtual board and its tools see it: sections, symbols and the
// PT_LOAD segments that say what the flash holds. Read with libelf; the file is not kept open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vboard {

struct ElfSection {
  std::string name;
  uint32_t type = 0;   // SHT_*
  uint32_t flags = 0;  // SHF_*
  uint32_t address = 0;
  uint32_t size = 0;
  // Where the section's bytes sit in the load image (its LMA): the run address mapped through
  // the PT_LOAD segment that contains the section; equal to `address` for sections outside
  // every segment. `.data` runs in RAM but loads from flash.
  uint32_t load_address = 0;
  std::vector<uint8_t> bytes;  // empty for SHT_NOBITS
};

struct ElfSymbol {
  std::string name;
  // As in the symbol table: Thumb functions have bit 0 set (see ElfImage::symbol_at).
  uint32_t value = 0;
  uint32_t size = 0;
  uint8_t type = 0;     // STT_*
  uint8_t binding = 0;  // STB_*
  // Name of the section the symbol is defined in; "*ABS*" for absolute symbols, empty for
  // undefined ones.
  std::string section;
};

struct ElfSegment {              // a PT_LOAD program header and the file bytes it loads
  uint32_t load_address = 0;     // p_paddr
  uint32_t virtual_address = 0;  // p_vaddr
  uint32_t file_size = 0;
  uint32_t mem_size = 0;
  uint32_t flags = 0;          // PF_*
  std::vector<uint8_t> bytes;  // file_size bytes
};

class ElfImage {
 public:
  // Reads a 32-bit little-endian ARM executable. On failure returns nothing and, when `error`
  // is given, sets it to one line naming the file and what is wrong with it ("not an ELF
  // file", "not a 32-bit little-endian ARM executable", "truncated or corrupt ELF file").
  static std::optional<ElfImage> load(const std::string &path, std::string *error);

  // The same from the bytes of a file already read; `name` stands for the file in messages
  // and is what path() returns.
  static std::optional<ElfImage> from_bytes(std::vector<char> file, const std::string &name,
                                            std::string *error);

  const std::vector<ElfSection> &sections() const { return sections_; }  // header order
  const ElfSection *section(std::string_view name) const;

  // The definition of `name`; a global or weak one is preferred to a local of the same name.
  std::optional<ElfSymbol> symbol(std::string_view name) const;
  const std::vector<ElfSymbol> &symbols() const { return symbols_; }

  const std::vector<ElfSegment> &segments() const { return segments_; }
  uint32_t entry() const { return entry_; }
  const std::string &path() const { return path_; }

  // Copies what the flash (the load image: the file bytes of the PT_LOAD segments at their
  // load addresses) holds at [address, address + size). False, and `out` unspecified, when
  // any byte of the range is not part of the load image.
  bool read_load_image(uint32_t address, void *out, size_t size) const;

  // Name of the function (STT_FUNC with a size) whose code contains `address`; the Thumb bit
  // of the address and of the symbol values is ignored.
  std::optional<std::string> symbol_at(uint32_t address) const;

 private:
  ElfImage() = default;
  void index();

  std::string path_;
  uint32_t entry_ = 0;
  std::vector<ElfSection> sections_;
  std::vector<ElfSymbol> symbols_;
  std::vector<ElfSegment> segments_;
  std::unordered_map<std::string, size_t> symbol_by_name_;  // index into symbols_
  std::vector<size_t> functions_by_address_;                // indices into symbols_, sorted
};

// Reads all of the file at `path` into `bytes`. On failure sets `error` to one line,
// "PATH: cannot open: REASON".
bool read_whole_file(const std::string &path, std::vector<char> *bytes, std::string *error);

// Whether `image` can be loaded on the board: it needs a PT_LOAD segment with bytes to put
// into flash and a vector table (section .isr_vector) whose load address is the start of
// flash, 0x08000000, inside the load image. Returns the reason when it cannot, one line
// naming the file ("has no loadable segment (PT_LOAD)", "has no vector table (.isr_vector)").
std::optional<std::string> check_board_image(const ElfImage &image);

}  // namespace vboard
