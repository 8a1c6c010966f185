#include "register_trace_writer.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <gelf.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>

#include "elf_image.h"
#include "register_fields.h"

namespace vboard {

// The function holding an address and the functions inlined there (DWARF scopes), or the
// symbol's name where the image has no scope for it.
class FunctionChains {
 public:
  explicit FunctionChains(const ImageFile &file) : bytes_(file.bytes) {
    std::string error;
    image_ = ElfImage::from_bytes(bytes_, file.path, &error);
    if (image_) {
      for (const ElfSymbol &sym : image_->symbols()) {
        if (sym.type == STT_FUNC && sym.size != 0) symbols_[sym.value & ~1U] = sym;
      }
    }
    elf_version(EV_CURRENT);
    elf_ = elf_memory(bytes_.data(), bytes_.size());
    dwarf_ = elf_ != nullptr ? dwarf_begin_elf(elf_, DWARF_C_READ, nullptr) : nullptr;
  }
  ~FunctionChains() {
    if (dwarf_ != nullptr) dwarf_end(dwarf_);
    if (elf_ != nullptr) elf_end(elf_);
  }
  FunctionChains(const FunctionChains &) = delete;
  FunctionChains &operator=(const FunctionChains &) = delete;

  // The instruction that ends at `end`: the function's instructions walked from its start by
  // their lengths (a 32-bit one starts with 0b11101, 0b11110 or 0b11111); `end` - 2 where the
  // walk does not land on `end` (no symbol, data among the code).
  uint32_t instruction_ending_at(uint32_t end) const {
    auto it = symbols_.upper_bound(end - 1);
    if (it != symbols_.begin() && image_) {
      --it;
      const uint32_t start = it->first;
      if (end - 1 - start < it->second.size) {
        for (uint32_t a = start; a < end;) {
          uint16_t half = 0;
          if (!image_->read_load_image(a, &half, 2)) break;
          const uint32_t length = (half >> 11) >= 0x1D ? 4 : 2;
          if (a + length == end) return a;
          a += length;
        }
      }
    }
    return end - 2;
  }

  std::string chain_at(uint32_t address) {
    std::string chain = dwarf_chain(address);
    if (!chain.empty()) return chain;
    auto it = symbols_.upper_bound(address);
    if (it == symbols_.begin()) return {};
    --it;
    return address - it->first < it->second.size ? demangled(it->second.name) : std::string{};
  }

 private:
  static std::string demangled(const std::string &name) {
    int status = 0;
    char *text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && text != nullptr ? text : name;
    std::free(text);
    return out;
  }
  static std::string name_of(Dwarf_Die *die) {
    Dwarf_Attribute attr;
    const char *linkage = nullptr;
    if (dwarf_attr_integrate(die, DW_AT_linkage_name, &attr) != nullptr) {
      linkage = dwarf_formstring(&attr);
    }
    if (linkage != nullptr) return demangled(linkage);
    const char *name = dwarf_diename(die);
    if (name == nullptr && dwarf_attr_integrate(die, DW_AT_name, &attr) != nullptr) {
      name = dwarf_formstring(&attr);
    }
    return name != nullptr ? name : "?";
  }
  // Outermost function first: "set_coordinate<to_steps" (to_steps inlined there). The DIE
  // tree is walked down through the scopes holding the address (dwarf_getscopes goes from an
  // inlined instance to its abstract definition's scopes, not to the caller).
  std::string dwarf_chain(uint32_t address) {
    if (dwarf_ == nullptr) return {};
    Dwarf_Die cu;
    if (dwarf_addrdie(dwarf_, address, &cu) == nullptr) return {};
    std::string chain;
    descend(&cu, address, chain);
    return chain;
  }
  static void descend(Dwarf_Die *parent, uint32_t address, std::string &chain) {
    Dwarf_Die child;
    if (dwarf_child(parent, &child) != 0) return;
    do {
      const int tag = dwarf_tag(&child);
      const bool container =
          tag == DW_TAG_namespace || tag == DW_TAG_structure_type || tag == DW_TAG_class_type;
      if (!container && dwarf_haspc(&child, address) <= 0) continue;
      if (tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine) {
        if (!chain.empty()) chain += '<';
        chain += name_of(&child);
      }
      const size_t before = chain.size();
      descend(&child, address, chain);
      if (!container || chain.size() != before) return;
    } while (dwarf_siblingof(&child, &child) == 0);
  }

  std::vector<char> bytes_;
  std::optional<ElfImage> image_;
  std::map<uint32_t, ElfSymbol> symbols_;
  Elf *elf_ = nullptr;
  Dwarf *dwarf_ = nullptr;
};

namespace {

constexpr size_t kBufferBytes = 1 << 20;

// A CSV field: quoted when it holds a comma or a quote.
std::string csv_field(const std::string &text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

RegisterTraceWriter::RegisterTraceWriter(const std::string &path, const ImageFile &file)
    : buffer_(kBufferBytes), chains_(std::make_unique<FunctionChains>(file)) {
  out_.rdbuf()->pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  out_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  out_ << "time_s,master,pc,function,register,access,width,value,fields\n";
}

RegisterTraceWriter::~RegisterTraceWriter() = default;

// "PC,function" of the accessing instruction, from the core's PC during the access (the
// address after the instruction where `after`), as met.
const std::string &RegisterTraceWriter::place_of(uint32_t pc, bool after) {
  const uint32_t key = pc | (after ? 1U : 0U);  // PCs are even
  const auto found = places_.find(key);
  if (found != places_.end()) return found->second;
  const uint32_t at = after ? chains_->instruction_ending_at(pc) : pc;
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(at));
  return places_.emplace(key, std::string(text) + "," + csv_field(chains_->chain_at(at)))
      .first->second;
}

void RegisterTraceWriter::on_access(const RegisterAccess &a) {
  char head[96];
  const Ticks whole = a.time / kTicksPerSecond;
  const Ticks nanos = (a.time % kTicksPerSecond) * 1'000'000'000 / kTicksPerSecond;
  std::snprintf(head, sizeof head, "%" PRIu64 ".%09" PRIu64 ",", static_cast<uint64_t>(whole),
                static_cast<uint64_t>(nanos));
  out_ << head;
  if (a.dma_channel == 0) {
    out_ << "core," << place_of(a.pc, a.pc_after) << ',';
  } else {
    out_ << "DMA1 channel " << a.dma_channel << ",,,";
  }
  char value[16];
  std::snprintf(value, sizeof value, "0x%0*x", 2 * a.width, static_cast<unsigned>(a.value));
  out_ << *a.register_name << ',' << (a.write ? "write," : "read,") << int{a.width} << ',' << value
       << ',';
  const auto [last, first] = last_value_.emplace(a.address, a.value);
  if (a.write) {
    const FieldList fields = fields_of_register(*a.register_name);
    out_ << csv_field(first ? describe_value(fields, a.value)
                            : describe_change(fields, last->second, a.value));
  }
  last->second = a.value;
  out_ << '\n';
  ++rows_;
}

bool RegisterTraceWriter::finish() {
  out_.close();
  return static_cast<bool>(out_);
}

}  // namespace vboard
