/*
 * Turns the bytes of an ELF file into vectors of segments, sections and symbols, and answers
 * lookups by name and by address from them. from_bytes drives the work: it checks the headers, has
 * Reader fill segments, then sections, then symbols, maps sections to their load addresses and
 * last builds the lookup tables. That order matters, because symbols take their section names from
 * the finished section list and the mapping needs the segments. All bytes are copied out, so a
 * finished image needs neither the libelf handle nor the file buffer. Reader reports failures as
 * short reasons, which from_bytes puts behind the file's name.
 */
#include "elf_image.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "message_text.h"

namespace vboard {
namespace {

constexpr uint32_t kVectorTableAddress = 0x08000000;  // start of flash, where the chip boots

struct ElfCloser {
  void operator()(Elf *elf) const { elf_end(elf); }
};
using ElfHandle = std::unique_ptr<Elf, ElfCloser>;

// O_NONBLOCK: a FIFO opens at once instead of waiting for a writer for ever, and fstat then
// refuses it with the other files that are not regular.
bool read_file(const std::string &path, std::vector<char> *bytes, std::string *reason) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *reason = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  // Asking the open descriptor, not the path, makes the check hold for the very file that is read
  // below.
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    *reason = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
    ok = false;
  } else if (!ok) {
    *reason = std::string("cannot open: ") + std::strerror(errno);
  }
  if (ok) {
    // The size is fixed here: bytes appended later are not read, and an empty file succeeds with
    // an empty vector.
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
      // read may deliver less than asked, hence the loop. Zero before the expected size means the
      // end of the file came early; an interrupted call is repeated from the same offset.
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        *reason = n < 0 ? std::string("cannot read: ") + std::strerror(errno)
                        : "file shrank while being read";
        ok = false;
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  close(fd);
  return ok;
}

std::string symbol_section_name(const std::vector<ElfSection> &sections, uint16_t index) {
  // The reserved indexes go first: undefined is 0, which would make index - 1 below wrap. An empty
  // result makes index() leave the symbol out of the lookup tables, while "*ABS*" keeps absolute
  // symbols findable.
  if (index == SHN_UNDEF) return "";
  if (index == SHN_ABS) return "*ABS*";
  if (index == SHN_COMMON) return "*COM*";
  // sections_ skips the null section 0, so section header i is sections[i - 1].
  if (index <= sections.size()) return sections[index - 1].name;
  return "";
}

// Mapping symbols ($a, $t, $d...) mark code and data inside functions; they are no names.
bool is_named_symbol(const std::string &name, uint8_t type) {
  return !name.empty() && name[0] != '$' && type != STT_SECTION && type != STT_FILE;
}

// Whether the section and program header tables lie inside the file: libelf does not check
// that the section headers of a cut-off file are present, it just finds no sections.
bool tables_fit(const GElf_Ehdr &eh, size_t file_size) {
  // Subtracting from the file size avoids a sum that could wrap for a huge offset; count and entry
  // are 16-bit header fields, so their product fits. With a 1000-byte file, offset 900 and 3
  // entries of 40 bytes, 120 > 100 fails.
  auto fits = [&](uint64_t offset, uint64_t count, uint64_t entry) {
    return offset <= file_size && count * entry <= file_size - offset;
  };
  return fits(eh.e_shoff, eh.e_shnum, eh.e_shentsize) &&
         fits(eh.e_phoff, eh.e_phnum, eh.e_phentsize);
}

// The file's contents behind `elf`, read through libelf. Returns the reason on failure.
class Reader {
 public:
  // Borrows the handle, which must outlive the Reader.
  Reader(Elf *elf, size_t file_size) : elf_(elf), file_size_(file_size) {}

  // `file` must be the buffer the handle was opened on, with file_size_ bytes, since segment
  // offsets are applied to it directly.
  std::optional<std::string> read_segments(std::vector<ElfSegment> *segments,
                                           const char *file) const {
    size_t count = 0;
    if (elf_getphdrnum(elf_, &count) != 0) return "corrupt program headers";
    for (size_t i = 0; i < count; ++i) {
      GElf_Phdr ph;
      if (gelf_getphdr(elf_, static_cast<int>(i), &ph) == nullptr) return "corrupt program header";
      if (ph.p_type != PT_LOAD) continue;
      // Must come before the copy below, which trusts offset and size. The second test relies on
      // the first, or the subtraction would wrap.
      if (ph.p_offset > file_size_ || ph.p_filesz > file_size_ - ph.p_offset) return "truncated";
      ElfSegment s;
      s.load_address = static_cast<uint32_t>(ph.p_paddr);
      s.virtual_address = static_cast<uint32_t>(ph.p_vaddr);
      s.file_size = static_cast<uint32_t>(ph.p_filesz);
      s.mem_size = static_cast<uint32_t>(ph.p_memsz);
      s.flags = ph.p_flags;
      s.bytes.assign(file + ph.p_offset, file + ph.p_offset + ph.p_filesz);
      segments->push_back(std::move(s));
    }
    return std::nullopt;
  }

  // Sections in header order (without the null section 0), with the index of .symtab.
  std::optional<std::string> read_sections(std::vector<ElfSection> *sections,
                                           Elf_Scn **symtab) const {
    size_t names = 0;
    if (elf_getshdrstrndx(elf_, &names) != 0) return "corrupt section headers";
    // Starting from null, elf_nextscn yields section 1 first. Every section is pushed, even a
    // nameless one, because symbol_section_name finds section i at position i - 1; skipping one
    // here would shift all later names.
    Elf_Scn *scn = nullptr;
    while ((scn = elf_nextscn(elf_, scn)) != nullptr) {
      GElf_Shdr sh;
      if (gelf_getshdr(scn, &sh) == nullptr) return "corrupt section header";
      const char *name = elf_strptr(elf_, names, sh.sh_name);
      ElfSection s;
      s.name = name != nullptr ? name : "";
      s.type = sh.sh_type;
      s.flags = static_cast<uint32_t>(sh.sh_flags);
      s.address = static_cast<uint32_t>(sh.sh_addr);
      s.size = static_cast<uint32_t>(sh.sh_size);
      // Provisional: assign_load_addresses replaces it for allocated sections that lie in a
      // segment.
      s.load_address = s.address;
      // A NOBITS section such as .bss takes no room in the file, so its offset and size must not
      // be checked against the file's length.
      if (sh.sh_type != SHT_NOBITS && sh.sh_size > 0) {
        if (sh.sh_offset > file_size_ || sh.sh_size > file_size_ - sh.sh_offset) {
          return "truncated";
        }
        Elf_Data *data = elf_rawdata(scn, nullptr);
        if (data == nullptr || data->d_size != sh.sh_size) return "truncated";
        const auto *b = static_cast<const uint8_t *>(data->d_buf);
        s.bytes.assign(b, b + data->d_size);
      }
      // Stays null for a stripped file, and from_bytes then skips read_symbols and leaves the
      // image without symbols.
      if (sh.sh_type == SHT_SYMTAB) *symtab = scn;
      sections->push_back(std::move(s));
    }
    return std::nullopt;
  }

  std::optional<std::string> read_symbols(Elf_Scn *symtab, const std::vector<ElfSection> &sections,
                                          std::vector<ElfSymbol> *symbols) const {
    GElf_Shdr sh;
    if (gelf_getshdr(symtab, &sh) == nullptr) return "corrupt symbol table";
    // Unlike elf_rawdata above, elf_getdata gives the entries in the host's own form, which
    // gelf_getsym expects.
    Elf_Data *data = elf_getdata(symtab, nullptr);
    // The entry size is the divisor below, so zero has to be refused here.
    if (data == nullptr || sh.sh_entsize == 0) return "corrupt symbol table";
    const size_t count = data->d_size / sh.sh_entsize;
    // Entry 0 of a symbol table is the reserved null symbol. A table of 160 bytes with 16-byte
    // entries thus gives 9 candidates.
    for (size_t i = 1; i < count; ++i) {
      GElf_Sym sym;
      if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) return "corrupt symbol table";
      // The sh_link of a symbol table is the index of the string table that holds its names.
      const char *name = elf_strptr(elf_, sh.sh_link, sym.st_name);
      ElfSymbol s;
      s.name = name != nullptr ? name : "";
      s.type = GELF_ST_TYPE(sym.st_info);
      s.binding = GELF_ST_BIND(sym.st_info);
      if (!is_named_symbol(s.name, s.type)) continue;
      s.value = static_cast<uint32_t>(sym.st_value);
      s.size = static_cast<uint32_t>(sym.st_size);
      s.section = symbol_section_name(sections, sym.st_shndx);
      symbols->push_back(std::move(s));
    }
    return std::nullopt;
  }

 private:
  Elf *elf_;
  size_t file_size_;
};

// The LMA of an allocated section: its address moved by the offset between the load and the
// run address of the PT_LOAD segment that holds it.
void assign_load_addresses(std::vector<ElfSection> *sections,
                           const std::vector<ElfSegment> &segments) {
  for (ElfSection &s : *sections) {
    // Sections that are not loaded, such as debug information, often have address 0 and could seem
    // to lie in a segment that starts there.
    if ((s.flags & SHF_ALLOC) == 0) continue;
    for (const ElfSegment &seg : segments) {
      const uint64_t begin = seg.virtual_address;
      // NOBITS sections lie past the segment's file bytes, so they are measured against the memory
      // size. The sum is 64-bit so that a segment ending at the top of the address space does not
      // wrap.
      const uint64_t end = begin + (s.type == SHT_NOBITS ? seg.mem_size : seg.file_size);
      // An empty section exactly at a segment's end is not counted as inside, so it can still
      // match a segment that begins there.
      if (s.address >= begin && s.address + uint64_t{s.size} <= end &&
          (s.size > 0 || s.address < end)) {
        // For a segment that runs at 0x20000000 and loads from 0x08004000, a section at 0x20000010
        // gets 0x08004010.
        s.load_address = seg.load_address + (s.address - seg.virtual_address);
        break;
      }
    }
  }
}

}  // namespace

bool read_whole_file(const std::string &path, std::vector<char> *bytes, std::string *error) {
  std::string reason;
  if (read_file(path, bytes, &reason)) return true;
  if (error != nullptr) *error = printable(path) + ": " + reason;
  return false;
}

std::optional<ElfImage> ElfImage::load(const std::string &path, std::string *error) {
  std::vector<char> file;
  if (!read_whole_file(path, &file, error)) return std::nullopt;
  return from_bytes(std::move(file), path, error);
}

std::optional<ElfImage> ElfImage::from_bytes(std::vector<char> file, const std::string &name,
                                             std::string *error) {
  auto fail = [&](const std::string &what) -> std::optional<ElfImage> {
    if (error != nullptr) *error = printable(name) + ": " + what;
    return std::nullopt;
  };
  // libelf requires this call before any other.
  if (elf_version(EV_CURRENT) == EV_NONE) return fail("libelf is unusable");
  // elf_memory works on the buffer in place, so `file` must stay alive and unmoved while the
  // handle exists.
  ElfHandle elf(elf_memory(file.data(), file.size()));
  // Tested apart from libelf's verdict to tell a foreign file from a damaged ELF one. The size
  // test keeps memcmp inside a very short file.
  const bool has_magic = file.size() >= SELFMAG && std::memcmp(file.data(), ELFMAG, SELFMAG) == 0;
  if (!has_magic) return fail("not an ELF file");
  if (!elf || elf_kind(elf.get()) != ELF_K_ELF) return fail("truncated or corrupt ELF file");

  size_t ident_size = 0;
  const char *ident = elf_getident(elf.get(), &ident_size);
  GElf_Ehdr eh;
  if (ident == nullptr || ident_size < EI_NIDENT || gelf_getehdr(elf.get(), &eh) == nullptr) {
    return fail("truncated or corrupt ELF file");
  }
  // The 32-bit class is also what lets Reader narrow libelf's 64-bit fields to uint32_t without
  // loss.
  if (ident[EI_CLASS] != ELFCLASS32 || ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_ARM ||
      eh.e_type != ET_EXEC) {
    return fail("not a 32-bit little-endian ARM executable");
  }

  if (!tables_fit(eh, file.size())) return fail("truncated or corrupt ELF file");

  ElfImage image;
  image.path_ = name;
  image.entry_ = static_cast<uint32_t>(eh.e_entry);
  const Reader reader(elf.get(), file.size());
  Elf_Scn *symtab = nullptr;
  // The first reason stops the chain, since each later step runs only while `bad` is empty.
  std::optional<std::string> bad = reader.read_segments(&image.segments_, file.data());
  if (!bad) bad = reader.read_sections(&image.sections_, &symtab);
  if (!bad && symtab != nullptr)
    bad = reader.read_symbols(symtab, image.sections_, &image.symbols_);
  if (bad) return fail("truncated or corrupt ELF file (" + *bad + ")");

  assign_load_addresses(&image.sections_, image.segments_);
  image.index();
  return image;
}

// Both tables hold positions in symbols_, not pointers, so they stay valid when the image is
// copied or moved. Symbols must not be added or reordered afterwards.
void ElfImage::index() {
  for (size_t i = 0; i < symbols_.size(); ++i) {
    const ElfSymbol &s = symbols_[i];
    if (s.section.empty()) continue;  // undefined: no definition to find
    auto [it, inserted] = symbol_by_name_.emplace(s.name, i);
    // The first definition keeps the name unless it is local and a later one is not: a local at
    // position 5 gives way to a global at 40, but never the other way round.
    if (!inserted && symbols_[it->second].binding == STB_LOCAL && s.binding != STB_LOCAL) {
      it->second = i;
    }
    // Done whichever symbol won the name, so that same-named static functions are each found by
    // address.
    if (s.type == STT_FUNC && s.size > 0) functions_by_address_.push_back(i);
  }
  // The key, the value without its Thumb bit, must match the one symbol_at searches with.
  std::sort(functions_by_address_.begin(), functions_by_address_.end(), [&](size_t a, size_t b) {
    return (symbols_[a].value & ~1u) < (symbols_[b].value & ~1u);
  });
}

// Returns the first match in header order, or null; the pointer is into sections_ and lasts no
// longer than the image.
const ElfSection *ElfImage::section(std::string_view name) const {
  for (const ElfSection &s : sections_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::optional<ElfSymbol> ElfImage::symbol(std::string_view name) const {
  auto it = symbol_by_name_.find(std::string(name));
  if (it == symbol_by_name_.end()) return std::nullopt;
  return symbols_[it->second];
}

bool ElfImage::read_load_image(uint32_t address, void *out, size_t size) const {
  auto *dst = static_cast<uint8_t *>(out);
  // Counting in 64 bits lets a range that reaches the top of the address space end without
  // wrapping. A size of 0 succeeds at any address.
  uint64_t at = address;
  const uint64_t end = at + size;
  while (at < end) {
    const ElfSegment *holder = nullptr;
    for (const ElfSegment &seg : segments_) {
      // Only file bytes count, so the part of a segment beyond file_size is not readable here.
      if (at >= seg.load_address && at < uint64_t{seg.load_address} + seg.file_size) {
        holder = &seg;
        break;
      }
    }
    if (holder == nullptr) return false;
    const uint64_t offset = at - holder->load_address;
    // Takes what this segment still has, and the loop looks for the next holder. Reading 8 bytes
    // at 0x08000FFC across segments that meet at 0x08001000 copies 4 from each.
    const uint64_t n = std::min<uint64_t>(end - at, holder->file_size - offset);
    std::memcpy(dst, holder->bytes.data() + offset, n);
    dst += n;
    at += n;
  }
  return true;
}

std::optional<std::string> ElfImage::symbol_at(uint32_t address) const {
  const uint32_t pc = address & ~1u;
  // The last function starting at or below pc that covers it; called for stop reports only,
  // so a scan back from the upper bound is fast enough.
  auto it = std::upper_bound(functions_by_address_.begin(), functions_by_address_.end(), pc,
                             [&](uint32_t a, size_t i) { return a < (symbols_[i].value & ~1u); });
  while (it != functions_by_address_.begin()) {
    --it;
    const ElfSymbol &f = symbols_[*it];
    // The search guarantees start <= pc, so the difference cannot wrap. A function with value
    // 0x08000101 and size 0x20 covers 0x0800011E but not 0x08000120. A miss goes on to earlier
    // starts, as a longer function may enclose a short one.
    if (pc - (f.value & ~1u) < f.size) return f.name;
  }
  return std::nullopt;
}

std::optional<std::string> check_board_image(const ElfImage &image) {
  const std::string file = printable(image.path());
  const auto &segments = image.segments();
  if (std::none_of(segments.begin(), segments.end(),
                   [](const ElfSegment &s) { return s.file_size > 0; })) {
    return file + ": has no loadable segment (PT_LOAD): nothing to put into flash";
  }
  const ElfSection *vectors = image.section(".isr_vector");
  // Eight bytes are the two 32-bit words read below, and PROGBITS ensures the section has contents
  // in the file.
  if (vectors == nullptr || vectors->type != SHT_PROGBITS || vectors->size < 8) {
    return file + ": has no vector table (.isr_vector)";
  }
  if (vectors->load_address != kVectorTableAddress) {
    char where[64];
    std::snprintf(where, sizeof where, "0x%08X, not at 0x%08X", vectors->load_address,
                  kVectorTableAddress);
    return file + ": vector table (.isr_vector) is at " + where;
  }
  // The reset stack pointer and the reset vector: what the core reads first.
  uint32_t first[2];
  // The address test above is not enough: a section outside every segment keeps its run address as
  // load address, so it could match although no segment puts it into flash.
  if (!image.read_load_image(kVectorTableAddress, first, sizeof first)) {
    return file + ": vector table (.isr_vector) is in no loadable segment (PT_LOAD)";
  }
  return std::nullopt;
}

}  // namespace vboard
