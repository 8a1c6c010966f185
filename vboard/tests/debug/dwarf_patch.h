// Damaged debug information for the tests: a copy of an image whose DWARF makes a type refer
// to itself, as only a corrupt file does. The DIEs are found with libdw on the copy itself
// (libelf reads it in place), so the patch lands on the very bytes libdw reads.
#pragma once

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <libelf.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vboard {

namespace dwarf_patch_detail {

inline bool child_named(Dwarf_Die *parent, int tag, const std::string &name, Dwarf_Die *found) {
  if (dwarf_child(parent, found) != 0) return false;
  do {
    const char *n = dwarf_diename(found);
    if (dwarf_tag(found) == tag && n != nullptr && name == n) return true;
  } while (dwarf_siblingof(found, found) == 0);
  return false;
}

// The file offset of the DW_AT_type value of `die` when it is a 4-byte reference.
inline std::optional<size_t> type_reference_at(Dwarf_Die *die, const char *file) {
  Dwarf_Attribute attr;
  if (dwarf_attr(die, DW_AT_type, &attr) == nullptr || attr.form != DW_FORM_ref4) return {};
  return static_cast<size_t>(reinterpret_cast<const char *>(attr.valp) - file);
}

}  // namespace dwarf_patch_detail

// `file` with the type of global `global` (typedefs and qualifiers peeled) made to contain
// itself: through its member `member`, or, with `member` empty, as its own element type (an
// array). Nothing when the file has no such global.
inline std::optional<std::vector<char>> with_type_containing_itself(std::vector<char> file,
                                                                    const std::string &global,
                                                                    const std::string &member) {
  using namespace dwarf_patch_detail;
  std::optional<size_t> at;
  uint32_t target = 0;
  elf_version(EV_CURRENT);
  Elf *elf = elf_memory(file.data(), file.size());
  Dwarf *dwarf = elf != nullptr ? dwarf_begin_elf(elf, DWARF_C_READ, nullptr) : nullptr;
  Dwarf_CU *cu = nullptr;
  Dwarf_Die unit, variable, type, aggregate, holder;
  while (!at && dwarf != nullptr &&
         dwarf_get_units(dwarf, cu, &cu, nullptr, nullptr, &unit, nullptr) == 0) {
    Dwarf_Attribute attr;
    if (!child_named(&unit, DW_TAG_variable, global, &variable) ||
        dwarf_attr(&variable, DW_AT_type, &attr) == nullptr ||
        dwarf_formref_die(&attr, &type) == nullptr || dwarf_peel_type(&type, &aggregate) != 0) {
      continue;
    }
    holder = aggregate;
    if (!member.empty() && !child_named(&aggregate, DW_TAG_member, member, &holder)) continue;
    at = type_reference_at(&holder, file.data());
    target = static_cast<uint32_t>(dwarf_cuoffset(&aggregate));
  }
  if (dwarf != nullptr) dwarf_end(dwarf);
  if (elf != nullptr) elf_end(elf);
  if (!at) return std::nullopt;
  std::memcpy(file.data() + *at, &target, sizeof target);
  return file;
}

}  // namespace vboard
