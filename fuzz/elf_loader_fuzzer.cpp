// The ELF and DWARF loader on any bytes: ElfImage and DebugInfo from memory, then what the
// board and `vboard run` ask of a loaded image (the board check, symbols, the load image,
// every global resolved and printed).
#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "debug_info.h"
#include "elf_image.h"
#include "fuzz_checks.h"
#include "image_memory.h"
#include "value_io.h"

namespace vboard::fuzz {
namespace {

constexpr char kName[] = "input.elf";
constexpr size_t kMaxGlobals = 256;  // enough to reach every kind of type in a small file

void check_load_error(const std::string &error) {
  check_load_message(error, kName);
}

// A refusal by the board check is a valid outcome, so only its message is checked and the lookups
// go on for any image that loaded.
void exercise_image(const ElfImage &image) {
  if (auto bad = check_board_image(image)) check_load_error(*bad);
  for (const ElfSegment &s : image.segments()) {
    std::vector<uint8_t> bytes(s.file_size);
    check(image.read_load_image(s.load_address, bytes.data(), bytes.size()),
          "a segment's own range is not in the load image");
  }
  for (const ElfSection &s : image.sections()) {
    const ElfSection *found = image.section(s.name);
    // Names may repeat in a file, so the section found needs the same name but may be a different
    // entry.
    check(found != nullptr && found->name == s.name, "section not found by its name");
  }
  for (const ElfSymbol &s : image.symbols()) {
    if (s.section.empty()) continue;
    const auto found = image.symbol(s.name);
    check(found && found->name == s.name, "defined symbol not found by its name: " + s.name);
    // A function of size 0 covers no address, so only sized ones must be found by their start.
    if (s.type == STT_FUNC && s.size > 0) {
      check(image.symbol_at(s.value).has_value(), "no function holds a function's start");
    }
  }
}

// Resolving or reading a global may fail on odd input, but then the error text must pass
// check_message. A listed name that has_variable denies is a failure in itself.
void exercise_debug_info(const DebugInfo &info, const ElfImage &image) {
  ImageMemory memory(image);
  size_t n = 0;
  for (const std::string &name : info.variable_names()) {
    if (++n > kMaxGlobals) break;
    check(info.has_variable(name), "a listed global is unknown: " + name);
    std::string error;
    const auto v = info.resolve(name, &error);
    if (!v) {
      check_message(error);
      continue;
    }
    check(v->type != nullptr, "a resolved global has no type");
    if (!read_text(*v, memory, &error)) check_message(error);
    // A member, the first element and the largest 32-bit index. With 4-byte elements the last lies
    // 17,179,869,180 bytes in, past what 32 bits can hold.
    for (const char *step : {".x", "[0]", "[4294967295]"}) {
      const auto part = info.resolve(name + step, &error);
      if (!part || !read_text(*part, memory, &error)) check_message(error);
    }
  }
}

}  // namespace
}  // namespace vboard::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace vboard;
  using namespace vboard::fuzz;
  const std::vector<char> file(data, data + size);
  std::string error;
  const auto image = ElfImage::from_bytes(file, kName, &error);
  if (image) {
    exercise_image(*image);
  } else {
    check_load_error(error);
  }
  // Debug information is tried even when the image was refused, so both loaders see every input.
  const auto info = DebugInfo::from_bytes(file, kName, &error);
  if (!info) {
    check_load_error(error);
    return 0;
  }
  // Debug information may load only where the image did too, and the next line relies on this when
  // it dereferences image.
  check(image.has_value(), "debug information of a file that is no ELF image");
  exercise_debug_info(*info, *image);
  return 0;
}
