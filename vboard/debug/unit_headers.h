// Why libdw cannot read the debug information of an image, told from the file itself for the
// cases in which libdw gives no reason of its own: a .debug_info section that is marked
// compressed but does not decompress or marked as a group member (libdw skips those), a unit
// header cut off or running past the end of the section, a DWARF version libdw does not read.
#pragma once

#include <cstddef>
#include <string>

#include "elf_image.h"

namespace vboard {

// Whether the image has a .debug_info section with contents (or an old-style .zdebug_info):
// what a file built with -g has, and the least that libdw needs.
bool has_debug_info(const ElfImage &image);

// The reason, one line without the file name, when reading stopped after `units_read` good
// unit headers: ".debug_info is marked compressed (SHF_COMPRESSED) but does not decompress",
// "unit 2 at offset 1040 of .debug_info claims 5000 bytes, 300 are left"...
std::string unreadable_units_reason(const ElfImage &image, size_t units_read);

}  // namespace vboard
