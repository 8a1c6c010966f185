/*
 * Turns the raw counts of a run into callgrind or folded-stack text. Both formats name code
 * through Functions, built from the ELF symbols; the callgrind path also reads the DWARF line
 * table, while the folded one returns before that. write_callgrind() first gathers self costs from
 * the hits per halfword and call edges by the function of their site, then prints one block per
 * function. The summary is filled along the way.
 */
#include "profile_writer.h"

#include <elf.h>
#include <elfutils/libdw.h>
#include <libelf.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <tuple>
#include <vector>

#include "elf_image.h"
#include "source_lines.h"
#include "stm32f103_memory_map.h"
#include "thumb.h"

namespace vboard {
namespace {

std::string hex_name(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", address);
  return text;
}

// A C++ name as written in the source; others as they are.
std::string demangled(const std::string &name) {
  // Null comes back for a name that is not mangled, so C names pass unchanged. The text is
  // allocated with malloc and has to go to free().
  int status = 0;
  char *text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (text == nullptr) return name;
  std::string out = status == 0 ? text : name;
  std::free(text);
  return out;
}

// The image's functions by address: one name per start (one with a size before one
// without, a global before local and weak aliases), and the function holding an address.
// A function symbol without a size (start-up code, crt's) reaches to the next one.
class Functions {
 public:
  explicit Functions(const ElfImage &image) {
    // Ranks run from 0 to 3: a sized local (2) beats an unsized global (1), and a weak symbol
    // counts no more than a local one. On a tie the first symbol met stays.
    const auto rank = [](const Fn &f) { return (f.size != 0 ? 2 : 0) + (f.binding == STB_GLOBAL); };
    for (const ElfSymbol &sym : image.symbols()) {
      if (sym.type != STT_FUNC) continue;
      const Fn fn{sym.name, sym.size, sym.binding};
      // Thumb function symbols carry bit 0 set while the PCs looked up here are even, so the bit
      // is cleared from the key.
      auto [it, added] = by_start_.emplace(sym.value & ~1U, fn);
      if (!added && rank(fn) > rank(it->second)) it->second = fn;
    }
    // Has to wait until all symbols are in, since the next start must be final. An unsized symbol
    // at 0x08000100 followed by one at 0x08000140 gets 0x40 bytes; the last one gets a single
    // halfword.
    for (auto it = by_start_.begin(); it != by_start_.end(); ++it) {
      const auto next = std::next(it);
      if (it->second.size == 0)
        it->second.size = next != by_start_.end() ? next->first - it->first : 2;
    }
  }
  // The start of the function holding `address`, or the address itself outside any.
  uint32_t start_of(uint32_t address) const {
    // upper_bound() finds the first start above the address, so the candidate is the one before
    // it. With a start of 0x08000100 and size 0x20, 0x0800011e gives 0x08000100, but 0x08000120 is
    // past the end and comes back as itself.
    auto it = by_start_.upper_bound(address);
    if (it == by_start_.begin()) return address;
    --it;
    return address - it->first < it->second.size ? it->first : address;
  }
  // An address outside any function arrives as its own start, is not in the map and is named by
  // its hex form.
  std::string name_of_start(uint32_t start) const {
    auto it = by_start_.find(start);
    return it != by_start_.end() ? demangled(it->second.name) : hex_name(start);
  }
  std::string name_at(uint32_t address) const { return name_of_start(start_of(address)); }

 private:
  struct Fn {
    std::string name;
    uint32_t size;
    unsigned binding;
  };
  std::map<uint32_t, Fn> by_start_;
};

// Names written once in full with an id, then by the id (callgrind's name compression).
class Names {
 public:
  std::string operator()(const std::string &name) {
    // The size is read before the insertion, so ids start at 1: the first "main" gives "(1) main",
    // later ones "(1)".
    const auto [it, added] = ids_.emplace(name, ids_.size() + 1);
    const std::string id = "(" + std::to_string(it->second) + ")";
    return added ? id + " " + name : id;
  }

 private:
  std::map<std::string, size_t> ids_;
};

struct Place {
  std::string file;
  int line = 0;
};

void write_callgrind(const Functions &fns, const LineTable &table, const ElfImage &image,
                     const BoardProfile &profile, std::ostream &out, ProfileSummary &sum) {
  const auto place = [&](uint32_t pc) {
    const Row *row = table.row_at(pc);
    return row != nullptr ? Place{table.files[row->file], row->line} : Place{"???", 0};
  };
  // Self costs: each instruction that ran, found from the counts (an instruction's
  // halfwords all hold its count; one that never ran holds 0, so the walk keeps in step).
  std::map<uint32_t, std::map<std::pair<std::string, int>, uint64_t>> self;  // fn -> place
  std::vector<uint8_t> flash(FLASH_SIZE, 0xFF);
  for (uint32_t at = 0; at < FLASH_SIZE; at += 2) {
    // Only halfwords that ran are fetched, as the walk below decodes no others. One the image does
    // not hold becomes 0, a 16-bit encoding, so the walk steps on by 2.
    if (profile.hits[at / 2] != 0 && !image.read_load_image(FLASH_BASE + at, &flash[at], 2)) {
      flash[at] = flash[at + 1] = 0;
    }
  }
  for (uint32_t at = 0; at + 2 <= FLASH_SIZE;) {
    const uint64_t n = profile.hits[at / 2];
    if (n == 0) {
      at += 2;
      continue;
    }
    const uint16_t h = static_cast<uint16_t>(flash[at] | flash[at + 1] << 8);
    const uint32_t pc = FLASH_BASE + at;
    const Place p = place(pc);
    self[fns.start_of(pc)][{p.file, p.line}] += n;
    sum.self_total += n;
    // Stepping over the second halfword keeps a 32-bit instruction from counting twice: run 5
    // times, it has 5 in both halfwords and is charged 5, not 10.
    at += thumb_is_32bit(h) ? 4 : 2;
  }
  // Calls by the function of their site.
  struct Call {
    uint32_t site, callee;
    ProfileEdge edge;
  };
  std::map<uint32_t, std::vector<Call>> calls;
  for (const auto &[key, edge] : profile.calls.edges) {
    calls[fns.start_of(key.first)].push_back({key.first, key.second, edge});
  }
  std::vector<uint32_t> starts;
  starts.reserve(self.size() + calls.size());
  // A function may appear in either map or in both; merging the keys and dropping duplicates gives
  // it exactly one block.
  for (const auto &[fn, costs] : self) starts.push_back(fn);
  for (const auto &[fn, list] : calls) starts.push_back(fn);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

  // Both events get the same number. It is the recorder's instruction count, not self_total, which
  // covers flash only.
  out << "# callgrind format\nversion: 1\ncreator: vboard\npid: 1\ncmd: " << image.path()
      << "\npart: 1\n\npositions: line\nevents: Instructions Cycles\nsummary: "
      << profile.calls.instructions << " " << profile.calls.instructions << "\n\n";
  Names files, names;
  for (const uint32_t fn : starts) {
    const Place home = place(fn);
    out << "fl=" << files(home.file) << "\nfn=" << names(fns.name_of_start(fn)) << "\n";
    ++sum.functions;
    std::string current = home.file;
    // A reader carries the current file from line to line, so a switch is written only on a
    // change: fe= returns to the function's own file, fi= enters another. Self costs come sorted
    // by file, which keeps the switches few.
    const auto in_file = [&](const std::string &file) {
      if (file == current) return;
      out << (file == home.file ? "fe=" : "fi=") << files(file) << "\n";
      current = file;
    };
    const auto found = self.find(fn);
    if (found != self.end()) {
      for (const auto &[at, n] : found->second) {
        in_file(at.first);
        out << at.second << " " << n << " " << n << "\n";
      }
    }
    const auto listed = calls.find(fn);
    if (listed == calls.end()) {
      out << "\n";
      continue;
    }
    for (const Call &c : listed->second) {
      const Place site = place(c.site);
      const uint32_t callee = fns.start_of(c.callee);
      const Place target = place(callee);
      in_file(site.file);
      // The line after calls= must be the one with the site's line and inclusive cost. cfi= names
      // the callee's file only, so `current` stays valid.
      out << "cfi=" << files(target.file) << "\ncfn=" << names(fns.name_of_start(callee))
          << "\ncalls=" << c.edge.calls << " " << target.line << "\n"
          << site.line << " " << c.edge.inclusive << " " << c.edge.inclusive << "\n";
    }
    out << "\n";
  }
  out << "totals: " << profile.calls.instructions << " " << profile.calls.instructions << "\n";
}

void write_folded(const Functions &fns, const BoardProfile &profile, std::ostream &out,
                  ProfileSummary &sum) {
  std::map<std::string, uint64_t> lines;
  for (const auto &[stack, n] : profile.calls.stacks) {
    std::string text;
    for (const uint32_t address : stack) text += (text.empty() ? "" : ";") + fns.name_at(address);
    // Different addresses in one function give the same text, so counts are added: two "main;loop"
    // stacks with 5 and 7 become one line with 12.
    lines[text] += n;
    sum.self_total += n;
  }
  std::map<std::string, bool> seen;
  for (const auto &[text, n] : lines) {
    out << text << " " << n << "\n";
    // Without a ';' rfind() gives npos, and npos + 1 wraps to 0, so a stack of one frame is taken
    // whole.
    seen[text.substr(text.rfind(';') + 1)] = true;
  }
  sum.functions = seen.size();
}

}  // namespace

std::optional<ProfileSummary> write_profile(const std::string &elf_path,
                                            const BoardProfile &profile, ProfileFormat format,
                                            const std::string &source_root, std::ostream &out,
                                            std::string *error) {
  ImageFile file{elf_path, {}};
  if (!read_whole_file(elf_path, &file.bytes, error)) return std::nullopt;
  return write_profile(file, profile, format, source_root, out, error);
}

std::optional<ProfileSummary> write_profile(const ImageFile &file, const BoardProfile &profile,
                                            ProfileFormat format, const std::string &source_root,
                                            std::ostream &out, std::string *error) {
  std::vector<char> bytes = file.bytes;  // elf_memory() takes its buffer writable
  const std::optional<ElfImage> image = ElfImage::from_bytes(bytes, file.path, error);
  if (!image) return std::nullopt;
  const Functions fns(*image);
  ProfileSummary sum;
  sum.instructions = profile.calls.instructions;
  if (format == ProfileFormat::Folded) {
    write_folded(fns, profile, out, sum);
    return sum;
  }
  elf_version(EV_CURRENT);
  Elf *elf = elf_memory(bytes.data(), bytes.size());
  Dwarf *dwarf = elf != nullptr ? dwarf_begin_elf(elf, DWARF_C_READ, nullptr) : nullptr;
  LineTable table;
  if (dwarf != nullptr) read_lines(dwarf, SourceNames(source_root), &table);
  // The Dwarf handle works on the Elf one, so it is closed first; `bytes` has to outlive both.
  if (dwarf != nullptr) dwarf_end(dwarf);
  if (elf != nullptr) elf_end(elf);
  write_callgrind(fns, table, *image, profile, out, sum);
  return sum;
}

}  // namespace vboard
