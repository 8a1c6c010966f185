/*
 * Turns execution counts taken from a run of an ELF image into an lcov tracefile. The image's
 * bytes give the DWARF line table, the mapping symbols and the function symbols; these are copied
 * out of libelf and libdw first, then joined with the counts into one record per source file, and
 * printed while totals are summed. Branch sites come from decoding the machine code under the line
 * table, not from the source. The file-writing entry point wraps the stream one and opens its
 * target only once the whole text exists.
 */
#include "lcov_tracefile.h"

#include <dwarf.h>
#include <elf.h>
#include <elfutils/libdw.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <map>
#include <set>
#include <vector>

#include "elf_image.h"
#include "source_lines.h"
#include "thumb_conditions.h"

namespace vboard {
namespace {

// Replaces whatever is not an ASCII letter or digit with an underscore, so "boot-test 2" becomes
// "boot_test_2". The ranges are spelled out so that the result does not depend on the locale.
std::string test_name_of(const std::string &name) {
  std::string out = name;
  for (char &c : out) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
  }
  return out;
}

// The ARM mapping symbols ($t code, $d data) of the image, by address.
std::map<uint32_t, bool> data_marks(Elf *elf) {
  std::map<uint32_t, bool> marks;  // address -> data
  Elf_Scn *scn = nullptr;
  while ((scn = elf_nextscn(elf, scn)) != nullptr) {
    GElf_Shdr sh;
    if (gelf_getshdr(scn, &sh) == nullptr || sh.sh_type != SHT_SYMTAB || sh.sh_entsize == 0) {
      continue;
    }
    Elf_Data *data = elf_getdata(scn, nullptr);
    if (data == nullptr) continue;
    const size_t count = sh.sh_size / sh.sh_entsize;
    for (size_t i = 0; i < count; ++i) {
      GElf_Sym sym;
      if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) continue;
      const char *name = elf_strptr(elf, sh.sh_link, sym.st_name);
      if (name == nullptr || name[0] != '$' || (name[1] != 'd' && name[1] != 't')) continue;
      // Accepts the bare mark and the suffixed form, "$d" and "$d.12", but not a longer name such
      // as "$data".
      if (name[2] != '\0' && name[2] != '.') continue;
      // Bit 0 is cleared so that the key is the halfword's address. If two marks share an address,
      // the later one in the table wins.
      marks[static_cast<uint32_t>(sym.st_value) & ~1U] = name[1] == 'd';
    }
  }
  return marks;
}

// The conditional instructions of the code that the line table covers: B<cond>, CBZ, CBNZ
// and the instructions that an IT makes conditional (not under IT AL).
std::vector<uint32_t> branch_sites(const LineTable &table, const ElfImage &image,
                                   const std::map<uint32_t, bool> &marks) {
  std::vector<uint32_t> sites;
  // A mark holds until the next one, so the answer is that of the nearest mark at or below the
  // address. Anything before the first mark counts as code.
  const auto is_data = [&](uint32_t address) {
    auto it = marks.upper_bound(address);
    if (it == marks.begin()) return false;
    return std::prev(it)->second;
  };
  size_t i = 0;
  while (i < table.rows.size()) {
    // A run of rows without gaps, decoded from its start.
    uint32_t begin = table.rows[i].begin, end = table.rows[i].end;
    // Rows that touch or overlap join the run: 0x100..0x104 followed by 0x104..0x10A gives ten
    // bytes decoded in one go. Decoding across row borders matters because an IT instruction and
    // the instructions it governs may lie in different rows. The increment sits in the condition,
    // so i already points at the next run when the loop ends, and skipping an unreadable run still
    // makes progress.
    while (++i < table.rows.size() && table.rows[i].begin <= end) {
      end = std::max(end, table.rows[i].end);
    }
    std::vector<uint8_t> code(end - begin);
    if (!image.read_load_image(begin, code.data(), code.size())) continue;
    uint32_t at = 0, in_it = 0, it_index = 0;
    uint16_t it = 0;
    while (at + 2 <= code.size()) {
      const uint32_t pc = begin + at;
      // Literal pools are stepped over by halfwords, since decoding them could invent branches and
      // lose the instruction boundaries. Any IT block still open is dropped.
      if (is_data(pc)) {
        at += 2;
        in_it = 0;
        continue;
      }
      const uint16_t h = thumb_halfword(code.data(), at);
      const uint32_t len = thumb_is_32bit(h) ? 4 : 2;
      if (at + len > code.size()) break;
      uint32_t target = 0;
      // This test comes first so that a branch inside an IT block is recorded once, under the IT's
      // condition. For 0xBF0C (ITE EQ) the length is 2 and the conditions are 0 and 1, EQ and NE,
      // so both following instructions become sites.
      if (in_it > 0) {
        if (thumb_it_condition(it, it_index) != 0xEU) sites.push_back(pc);
        ++it_index;
        --in_it;
      } else if (thumb_is_it(h)) {
        it = h;
        it_index = 0;
        in_it = thumb_it_length(h);
      } else if (thumb_conditional_branch(code.data() + at, len, pc, &target)) {
        sites.push_back(pc);
      }
      at += len;
    }
  }
  return sites;
}

// What is gathered for one source file. The ordered maps make the output ascend by line and by
// function name, and a site's index in its vector becomes its block number in the BRDA records.
struct FileRecord {
  std::map<int, uint64_t> lines;                              // line -> hits
  std::map<std::string, std::pair<int, uint64_t>> functions;  // name -> line, hits
  std::map<int, std::vector<uint32_t>> branches;              // line -> sites
};

}  // namespace

std::optional<TracefileSummary> write_lcov_tracefile(const std::string &elf_path,
                                                     const CoverageData &coverage,
                                                     const TracefileOptions &options,
                                                     std::ostream &out, std::string *error) {
  ImageFile file{elf_path, {}};
  if (!read_whole_file(elf_path, &file.bytes, error)) return std::nullopt;
  return write_lcov_tracefile(file, coverage, options, out, error);
}

// Every failure return comes before the first write to the stream, so a caller that gets nullopt
// has no partial tracefile in it.
std::optional<TracefileSummary> write_lcov_tracefile(const ImageFile &file,
                                                     const CoverageData &coverage,
                                                     const TracefileOptions &options,
                                                     std::ostream &out, std::string *error) {
  const std::string &elf_path = file.path;
  // libelf reads through a pointer to writable bytes; it changes none of them.
  std::vector<char> bytes = file.bytes;
  const std::optional<ElfImage> image = ElfImage::from_bytes(bytes, elf_path, error);
  if (!image) return std::nullopt;
  elf_version(EV_CURRENT);
  Elf *elf = elf_memory(bytes.data(), bytes.size());
  Dwarf *dwarf = elf != nullptr ? dwarf_begin_elf(elf, DWARF_C_READ, nullptr) : nullptr;
  const SourceNames names(options.source_root);
  LineTable table;
  const bool have_lines = dwarf != nullptr && read_lines(dwarf, names, &table);
  const std::map<uint32_t, bool> marks =
      elf != nullptr ? data_marks(elf) : std::map<uint32_t, bool>{};
  // The line table and marks hold their own data by now, so both handles can go. The DWARF handle
  // was opened on the ELF handle and is closed first.
  if (dwarf != nullptr) dwarf_end(dwarf);
  if (elf != nullptr) elf_end(elf);
  if (!have_lines) {
    if (error != nullptr) {
      *error = elf_path + ": no line information for the code in flash (built without -g?)";
    }
    return std::nullopt;
  }

  std::map<std::string, FileRecord> files;
  // Looking a file up also creates its record, so a file appears in the output as soon as one row,
  // function or site maps to it. With tree_only set, files outside the source tree yield null and
  // are skipped by the callers.
  const auto record_of = [&](const Row &row) -> FileRecord * {
    const std::string &name = table.files[row.file];
    if (options.tree_only && !names.in_tree(name)) return nullptr;
    return &files[name];
  };
  for (const Row &row : table.rows) {
    FileRecord *f = record_of(row);
    if (f == nullptr) continue;
    uint64_t hits = 0;
    // A line's count is the highest of its halfwords, not their sum: counts of 3, 0 and 5 give 5.
    // The same maximum joins several rows of one line, and a line that never ran still gets an
    // entry with 0.
    for (uint32_t a = row.begin; a < row.end; a += 2) hits = std::max(hits, coverage.hits_at(a));
    uint64_t &line = f->lines[row.line];
    line = std::max(line, hits);
  }
  // Functions: one name per address (a global one before local and weak aliases).
  std::map<uint32_t, const ElfSymbol *> functions;
  for (const ElfSymbol &sym : image->symbols()) {
    const uint32_t start = sym.value & ~1U;
    // Symbol values of Thumb functions carry bit 0, hence the masked start. Functions without a
    // size or outside flash are left out.
    if (sym.type != STT_FUNC || sym.size == 0 || !in_flash(start)) continue;
    const ElfSymbol *&slot = functions[start];
    if (slot == nullptr || (slot->binding != STB_GLOBAL && sym.binding == STB_GLOBAL)) slot = &sym;
  }
  for (const auto &[start, sym] : functions) {
    const Row *row = table.row_at(start);
    FileRecord *f = row != nullptr ? record_of(*row) : nullptr;
    if (f != nullptr) f->functions[sym->name] = {row->line, coverage.hits_at(start)};
  }
  for (const uint32_t site : branch_sites(table, *image, marks)) {
    const Row *row = table.row_at(site);
    FileRecord *f = row != nullptr ? record_of(*row) : nullptr;
    if (f != nullptr) f->branches[row->line].push_back(site);
  }

  TracefileSummary sum;
  for (const auto &[name, f] : files) {
    out << "TN:" << test_name_of(options.test_name) << "\nSF:" << name << "\n";
    uint64_t fn_hit = 0;
    for (const auto &[fn, at] : f.functions) out << "FN:" << at.first << "," << fn << "\n";
    for (const auto &[fn, at] : f.functions) {
      out << "FNDA:" << at.second << "," << fn << "\n";
      if (at.second != 0) ++fn_hit;
    }
    out << "FNF:" << f.functions.size() << "\nFNH:" << fn_hit << "\n";
    uint64_t br = 0, br_hit = 0;
    for (const auto &[line, sites] : f.branches) {
      for (size_t k = 0; k < sites.size(); ++k) {
        const uint32_t pc = sites[k];
        // The block number is the site's place among the line's conditional instructions.
        const auto found = coverage.branches.find(pc);
        const BranchCounts counts =
            found != coverage.branches.end() ? found->second : BranchCounts{};
        // An instruction under IT whose every outcome the engine could not see counts as not
        // evaluated, as one that never ran: no figures rather than wrong ones.
        const bool unseen = counts.undecided != 0 && counts.taken + counts.not_taken == 0;
        if (unseen) ++sum.unseen_sites;
        const bool ran = coverage.hits_at(pc) != 0 && !unseen;
        const uint64_t outcome[2] = {counts.taken, counts.not_taken};
        for (int b = 0; b < 2; ++b) {
          out << "BRDA:" << line << "," << k << "," << b << ",";
          if (ran) {
            out << outcome[b];
          } else {
            out << "-";
          }
          out << "\n";
          ++br;
          if (ran && outcome[b] != 0) ++br_hit;
        }
      }
    }
    out << "BRF:" << br << "\nBRH:" << br_hit << "\n";
    uint64_t lines_hit = 0;
    for (const auto &[line, hits] : f.lines) {
      out << "DA:" << line << "," << hits << "\n";
      if (hits != 0) ++lines_hit;
    }
    out << "LF:" << f.lines.size() << "\nLH:" << lines_hit << "\nend_of_record\n";
    sum.lines += f.lines.size();
    sum.lines_hit += lines_hit;
    sum.functions += f.functions.size();
    sum.functions_hit += fn_hit;
    sum.branches += br;
    sum.branches_hit += br_hit;
  }
  return sum;
}

std::optional<TracefileSummary> write_lcov_tracefile_file(const std::string &path,
                                                          const ImageFile &file,
                                                          const CoverageData &coverage,
                                                          const TracefileOptions &options,
                                                          std::string *error) {
  struct stat image {
  }, target{};
  // Device and inode are compared rather than paths, so a link to the firmware image is caught as
  // well. A target that does not exist yet skips these checks. The error pointer must not be null
  // here, as the refusals write through it directly.
  if (stat(path.c_str(), &target) == 0) {
    if (stat(file.path.c_str(), &image) == 0 && image.st_dev == target.st_dev &&
        image.st_ino == target.st_ino) {
      *error = "tracefile '" + path + "' is the firmware image";
      return std::nullopt;
    }
    if (S_ISDIR(target.st_mode)) {
      *error = "tracefile '" + path + "' is a directory";
      return std::nullopt;
    }
  }
  // The text is built in memory because opening the target truncates it: if the image cannot be
  // processed, an existing tracefile stays as it was.
  std::ostringstream text;
  const auto sum = write_lcov_tracefile(file, coverage, options, text, error);
  if (!sum) return std::nullopt;
  std::ofstream out(path);
  out << text.str();
  // Closing flushes the buffer, so the test below sees late write errors, such as a full disk, as
  // well as a failed open.
  out.close();
  if (!out) {
    *error = "cannot write tracefile '" + path + "'";
    return std::nullopt;
  }
  return sum;
}

std::string summary_line(const TracefileSummary &sum) {
  std::string line =
      "coverage: lines " + std::to_string(sum.lines_hit) + " of " + std::to_string(sum.lines) +
      ", functions " + std::to_string(sum.functions_hit) + " of " + std::to_string(sum.functions) +
      ", branches " + std::to_string(sum.branches_hit) + " of " + std::to_string(sum.branches);
  // The note counts instructions, while the branch total counts outcomes, so one unseen
  // instruction accounts for two of the branches not hit.
  if (sum.unseen_sites != 0) {
    line += " (" + std::to_string(sum.unseen_sites) +
            " instructions under IT with their outcome unseen, as not evaluated)";
  }
  return line;
}

}  // namespace vboard
