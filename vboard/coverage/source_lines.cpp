/*
 * Builds the table that maps flash addresses to source lines, with the path helpers for naming
 * files. read_lines() walks the compilation units, resolves each file name against the unit's
 * compile directory and appends address ranges, which it sorts at the end.
 */
#include "source_lines.h"

#include <dwarf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "stm32f103_memory_map.h"

namespace vboard {

// Works on the text alone, without looking at symbolic links: "/a/./b/../c" gives "/a/c", "../x"
// keeps its "..", "/.." gives "/" and "a/.." gives ".".
std::string normalise(const std::string &path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t slash = std::min(path.find('/', at), path.size());
    const std::string part = path.substr(at, slash - at);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (path.empty() || path[0] != '/') {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string out = !path.empty() && path[0] == '/' ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) out += (i != 0 ? "/" : "") + parts[i];
  return out.empty() ? "." : out;
}

bool path_exists(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string joined_path(const std::string &dir, const std::string &name) {
  return dir.empty() ? name : dir + "/" + name;
}

std::string absolute(const std::string &path) {
  // realpath() follows links but needs an existing path; for others the name is completed by text
  // alone.
  if (char *real = realpath(path.c_str(), nullptr)) {
    std::string out = real;
    free(real);
    return out;
  }
  if (!path.empty() && path[0] == '/') return normalise(path);
  char *cwd = getcwd(nullptr, 0);
  std::string out = normalise(std::string(cwd != nullptr ? cwd : "/") + "/" + path);
  free(cwd);
  return out;
}

bool in_flash(uint32_t address) {
  // The first test keeps the unsigned subtraction from wrapping for addresses below flash.
  return address >= FLASH_BASE && address - FLASH_BASE < FLASH_SIZE;
}

bool read_lines(Dwarf *dwarf, const SourceNames &names, LineTable *table) {
  Dwarf_Off offset = 0, next = 0;
  size_t header = 0;
  while (dwarf_nextcu(dwarf, offset, &next, &header, nullptr, nullptr, nullptr) == 0) {
    Dwarf_Die cu;
    const Dwarf_Off die_offset = offset + header;
    // Advanced before any `continue`, or a skipped unit would be visited forever.
    offset = next;
    if (dwarf_offdie(dwarf, die_offset, &cu) == nullptr) continue;
    Dwarf_Lines *lines = nullptr;
    size_t count = 0;
    if (dwarf_getsrclines(&cu, &lines, &count) != 0) continue;
    Dwarf_Attribute attr;
    const char *comp = dwarf_formstring(dwarf_attr(&cu, DW_AT_comp_dir, &attr));
    const std::string comp_dir = comp != nullptr ? comp : "";
    // Kept per unit, because the same relative name may mean another file under another compile
    // directory.
    std::map<std::string, size_t> resolved;  // by the name in this unit
    // A record ends where the next begins, so the last has no range; i + 1 < count also holds up
    // for a count of 0.
    for (size_t i = 0; i + 1 < count; ++i) {
      Dwarf_Line *line = dwarf_onesrcline(lines, i);
      Dwarf_Line *after = dwarf_onesrcline(lines, i + 1);
      bool end_sequence = false;
      Dwarf_Addr begin = 0, end = 0;
      int lineno = 0;
      if (line == nullptr || after == nullptr || dwarf_lineendsequence(line, &end_sequence) != 0 ||
          end_sequence || dwarf_lineaddr(line, &begin) != 0 || dwarf_lineaddr(after, &end) != 0 ||
          dwarf_lineno(line, &lineno) != 0 || lineno <= 0 || end <= begin ||
          !in_flash(static_cast<uint32_t>(begin))) {
        continue;
      }
      const char *src = dwarf_linesrc(line, nullptr, nullptr);
      if (src == nullptr) continue;
      auto found = resolved.find(src);
      if (found == resolved.end()) {
        found = resolved.emplace(src, table->file_index(names.resolve(src, comp_dir))).first;
      }
      table->rows.push_back(
          {static_cast<uint32_t>(begin), static_cast<uint32_t>(end), found->second, lineno});
    }
  }
  // Units need not come in address order, so sorting waits for the last one.
  std::sort(table->rows.begin(), table->rows.end(),
            [](const Row &a, const Row &b) { return a.begin < b.begin; });
  return !table->rows.empty();
}

}  // namespace vboard
