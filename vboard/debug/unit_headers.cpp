/*
 * Explains a failed read of the debug information by walking the unit headers in .debug_info
 * independently of libdw. Section-level causes are tested first, because they would make the walk
 * meaningless; then each unit's length and version are checked until one is found faulty or lies
 * beyond what libdw managed to read.
 */
#include "unit_headers.h"

#include <elf.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace vboard {
namespace {

// Assembles the value from its highest byte down, so neither host byte order nor alignment
// matters. The caller must have checked that sizeof(T) bytes are present.
template <typename T>
T little_endian_at(const std::vector<uint8_t> &bytes, uint64_t at) {
  T value{};
  for (size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | bytes[at + i]);
  return value;
}

}  // namespace

bool has_debug_info(const ElfImage &image) {
  if (image.section(".zdebug_info") != nullptr) return true;
  const ElfSection *info = image.section(".debug_info");
  return info != nullptr && info->type != SHT_NULL && info->type != SHT_NOBITS && info->size > 0;
}

std::string unreadable_units_reason(const ElfImage &image, size_t units_read) {
  const ElfSection *info = image.section(".debug_info");
  if (info == nullptr) return "cannot read .zdebug_info";  // the old GNU compression
  if ((info->flags & SHF_COMPRESSED) != 0) {
    return ".debug_info is marked compressed (SHF_COMPRESSED) but does not decompress";
  }
  if ((info->flags & SHF_GROUP) != 0) {
    return ".debug_info is marked as a member of a section group (SHF_GROUP), which libdw skips";
  }
  const std::vector<uint8_t> &bytes = info->bytes;
  uint64_t at = 0;
  // Each pass that continues moves `at` forward by at least 6 bytes (a 4-byte length field plus a
  // length of 2 or more) and stays inside the section, so the loop ends.
  for (size_t unit = 1;; ++unit) {
    const std::string where =
        "unit " + std::to_string(unit) + " at offset " + std::to_string(at) + " of .debug_info";
    const uint64_t left = bytes.size() - at;
    // The initial length: 4 bytes, or 0xFFFFFFFF and 8 bytes in the 64-bit format.
    uint64_t length_size = 4;
    if (left < length_size) return where + " is cut off (" + std::to_string(left) + " bytes)";
    uint64_t length = little_endian_at<uint32_t>(bytes, at);
    if (length == 0xFFFFFFFFu) {
      length_size = 12;
      if (left < length_size) return where + " is cut off (" + std::to_string(left) + " bytes)";
      length = little_endian_at<uint64_t>(bytes, at + 4);
    } else if (length >= 0xFFFFFFF0u) {
      char text[16];
      std::snprintf(text, sizeof text, "0x%08" PRIX64, length);
      return where + " has the reserved length " + text;
    }
    // Compared by subtraction because `at + length` could wrap with a 64-bit length; `left` is
    // already known to cover the length field.
    if (length > left - length_size) {
      return where + " claims " + std::to_string(length) + " bytes, " +
             std::to_string(left - length_size) + " are left";
    }
    if (length < 2) return where + " is too short to hold a version";
    const auto version = little_endian_at<uint16_t>(bytes, at + length_size);
    if (version < 2 || version > 5) {
      return where + " has DWARF version " + std::to_string(version) + " (libdw reads 2 to 5)";
    }
    // The header passed the checks above, yet lies past the units libdw accepted, so it is the one
    // where reading stopped.
    if (unit > units_read) return "libdw cannot read the header of " + where;
    at += length_size + length;
    if (at >= bytes.size()) return "libdw cannot read the units of .debug_info";
  }
}

}  // namespace vboard
