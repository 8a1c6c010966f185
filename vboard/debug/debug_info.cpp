#include "debug_info.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <libelf.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "elf_image.h"
#include "expression.h"
#include "message_text.h"
#include "unit_headers.h"

namespace vboard {
namespace {

const char *attr_string(Dwarf_Die *die, unsigned name) {
  Dwarf_Attribute attr;
  return dwarf_formstring(dwarf_attr_integrate(die, name, &attr));
}

std::optional<uint64_t> attr_unsigned(Dwarf_Die *die, unsigned name) {
  Dwarf_Attribute attr;
  Dwarf_Word value;
  if (dwarf_attr_integrate(die, name, &attr) == nullptr || dwarf_formudata(&attr, &value) != 0) {
    return std::nullopt;
  }
  return value;
}

// Element counts of an array type's dimensions, outermost first; nullopt where the bound is
// not given (an array of unknown size).
std::vector<std::optional<uint64_t>> array_dimensions(Dwarf_Die *array) {
  std::vector<std::optional<uint64_t>> dims;
  Dwarf_Die sub;
  if (dwarf_child(array, &sub) != 0) return dims;
  do {
    if (dwarf_tag(&sub) != DW_TAG_subrange_type) continue;
    auto count = attr_unsigned(&sub, DW_AT_count);
    if (!count) {
      const auto upper = attr_unsigned(&sub, DW_AT_upper_bound);
      if (upper) count = *upper + 1;
    }
    dims.push_back(count);
  } while (dwarf_siblingof(&sub, &sub) == 0);
  return dims;
}

bool attr_flag(Dwarf_Die *die, unsigned name) {
  Dwarf_Attribute attr;
  bool flag = false;
  return dwarf_attr_integrate(die, name, &attr) != nullptr && dwarf_formflag(&attr, &flag) == 0 &&
         flag;
}

// The DIE that DW_AT_type of `die` refers to.
bool type_die_of(Dwarf_Die *die, Dwarf_Die *type) {
  Dwarf_Attribute attr;
  return dwarf_attr_integrate(die, DW_AT_type, &attr) != nullptr &&
         dwarf_formref_die(&attr, type) != nullptr;
}

// The fixed address of a global: a location that is one DW_OP_addr.
std::optional<uint32_t> static_address(Dwarf_Die *die) {
  Dwarf_Attribute attr;
  Dwarf_Op *ops = nullptr;
  size_t count = 0;
  if (dwarf_attr(die, DW_AT_location, &attr) == nullptr ||
      dwarf_getlocation(&attr, &ops, &count) != 0 || count != 1 || ops[0].atom != DW_OP_addr) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(ops[0].number);
}

constexpr int kMaxTypeDepth = 32;

// What a type that the file does not describe in full reads as: "?", printed as "?".
std::shared_ptr<const DebugType> unknown_type() {
  static const std::shared_ptr<const DebugType> unknown = [] {
    auto t = std::make_shared<DebugType>();
    t->name = "?";
    return t;
  }();
  return unknown;
}

// Namespaces nest a few levels in real code; a corrupt file may nest them without end.
constexpr int kMaxNamespaceDepth = 32;

// libdw's reason for the failure just seen, or `otherwise` when it set none: some of its
// checks fail without one, and its message for none is "no error".
std::string dwarf_reason(const std::string &otherwise) {
  const int e = dwarf_errno();
  return e != 0 ? dwarf_errmsg(e) : otherwise;
}

}  // namespace

struct DebugInfo::Impl {
  struct Global {
    std::optional<uint32_t> address;
    Dwarf_Off type = 0;
    bool has_type = false;
    bool external = false;
  };

  std::vector<char> file;  // the ELF file's bytes, which libelf reads in place
  Elf *elf = nullptr;
  Dwarf *dwarf = nullptr;
  std::map<std::string, Global, std::less<>> globals;
  // Address ranges of the image's allocated sections. A global whose section the linker
  // discarded keeps a location, usually 0, outside all of them.
  std::vector<std::pair<uint32_t, uint32_t>> allocated;
  // Types built so far, by the offset of their DIE.
  mutable std::unordered_map<Dwarf_Off, std::shared_ptr<DebugType>> types;
  // DIE offsets of the types being built, outermost first: each type and what it peels to.
  mutable std::vector<Dwarf_Off> building;

  Impl() = default;
  Impl(const Impl &) = delete;
  Impl &operator=(const Impl &) = delete;
  ~Impl() {
    if (dwarf != nullptr) dwarf_end(dwarf);
    if (elf != nullptr) elf_end(elf);
  }

  bool is_allocated(uint32_t address) const {
    return std::any_of(allocated.begin(), allocated.end(), [&](const auto &range) {
      return address >= range.first && address - range.first < range.second;
    });
  }
  void index_children(Dwarf_Die *parent, const std::string &prefix, int depth);
  void add_variable(Dwarf_Die *die, const std::string &prefix);
  std::shared_ptr<const DebugType> type_at(Dwarf_Off offset) const;
  std::shared_ptr<const DebugType> build_type(Dwarf_Die *die) const;
  void fill_type(Dwarf_Die *peeled, DebugType *t) const;
  bool is_building(Dwarf_Off offset) const {
    return std::find(building.begin(), building.end(), offset) != building.end();
  }
  std::string type_name(Dwarf_Die *die, int depth = 0) const;
  void fill_struct(Dwarf_Die *die, DebugType *t) const;
  void fill_enum(Dwarf_Die *die, DebugType *t) const;
  void fill_array(Dwarf_Die *die, DebugType *t) const;
};

void DebugInfo::Impl::index_children(Dwarf_Die *parent, const std::string &prefix, int depth) {
  Dwarf_Die child;
  if (depth > kMaxNamespaceDepth || dwarf_child(parent, &child) != 0) return;
  do {
    const int tag = dwarf_tag(&child);
    if (tag == DW_TAG_variable) {
      add_variable(&child, prefix);
    } else if (tag == DW_TAG_namespace) {
      const char *name = dwarf_diename(&child);
      index_children(&child,
                     prefix + (name != nullptr ? name : "(anonymous namespace)") + "::", depth + 1);
    }
  } while (dwarf_siblingof(&child, &child) == 0);
}

// A global may appear several times: declared in a header seen by many units, defined (with
// its location) in one, static of the same name in others. The definition with an address
// wins; among those an external one.
void DebugInfo::Impl::add_variable(Dwarf_Die *die, const std::string &prefix) {
  const char *name = attr_string(die, DW_AT_name);
  if (name == nullptr) return;
  Global g;
  g.address = static_address(die);
  if (g.address && !is_allocated(*g.address)) g.address.reset();
  Dwarf_Die type;
  g.has_type = type_die_of(die, &type);
  if (g.has_type) g.type = dwarf_dieoffset(&type);
  g.external = attr_flag(die, DW_AT_external);

  auto [it, inserted] = globals.emplace(prefix + name, g);
  if (inserted) return;
  Global &old = it->second;
  const bool better =
      (g.address && !old.address) || (g.address && old.address && g.external && !old.external);
  if (better) {
    old = g;
  } else if (!old.has_type && g.has_type) {
    old.type = g.type;
    old.has_type = true;
  }
}

std::shared_ptr<const DebugType> DebugInfo::Impl::type_at(Dwarf_Off offset) const {
  Dwarf_Die die;
  if (dwarf_offdie(dwarf, offset, &die) == nullptr) return nullptr;
  return build_type(&die);
}

std::string DebugInfo::Impl::type_name(Dwarf_Die *die, int depth) const {
  // Real types nest a few levels; a corrupt file may refer in circles.
  if (depth > kMaxTypeDepth) return "?";
  Dwarf_Die inner;
  const bool has_inner = type_die_of(die, &inner);
  const char *name = dwarf_diename(die);
  switch (dwarf_tag(die)) {
    case DW_TAG_const_type:
      return "const " + (has_inner ? type_name(&inner, depth + 1) : std::string("void"));
    case DW_TAG_volatile_type:
      return "volatile " + (has_inner ? type_name(&inner, depth + 1) : std::string("void"));
    case DW_TAG_pointer_type:
    case DW_TAG_reference_type:
    case DW_TAG_rvalue_reference_type: {
      if (!has_inner) return "void *";
      const int inner_tag = dwarf_tag(&inner);
      if (inner_tag == DW_TAG_subroutine_type) return "function *";
      return type_name(&inner, depth + 1) + " *";
    }
    case DW_TAG_structure_type:
    case DW_TAG_class_type:
      return name != nullptr ? name : "struct {...}";
    case DW_TAG_union_type:
      return name != nullptr ? name : "union {...}";
    case DW_TAG_enumeration_type:
      return name != nullptr ? name : "enum {...}";
    case DW_TAG_array_type: {
      std::string dims;
      for (const auto &count : array_dimensions(die)) {
        dims += count ? "[" + std::to_string(*count) + "]" : "[]";
      }
      return (has_inner ? type_name(&inner, depth + 1) : std::string("?")) + dims;
    }
    default:
      if (name != nullptr) return name;
      return has_inner ? type_name(&inner, depth + 1) : "?";
  }
}

std::shared_ptr<const DebugType> DebugInfo::Impl::build_type(Dwarf_Die *die) const {
  const Dwarf_Off offset = dwarf_dieoffset(die);
  if (auto it = types.find(offset); it != types.end()) return it->second;
  Dwarf_Die peeled;
  const bool peels = dwarf_peel_type(die, &peeled) == 0;
  const Dwarf_Off peeled_offset = peels ? dwarf_dieoffset(&peeled) : offset;
  // A type met again while it is being built contains itself, which a real type does only
  // through a pointer (not followed); a corrupt file may do it through a member or an element,
  // or nest types without end. Such a part becomes a type of unknown shape.
  if (is_building(offset) || is_building(peeled_offset) ||
      building.size() >= 2 * static_cast<size_t>(kMaxTypeDepth)) {
    return unknown_type();
  }
  auto t = std::make_shared<DebugType>();
  t->name = type_name(die);
  if (peels) {
    building.push_back(offset);
    building.push_back(peeled_offset);
    fill_type(&peeled, t.get());
    building.resize(building.size() - 2);
  }
  types.emplace(offset, t);
  return t;
}

void DebugInfo::Impl::fill_type(Dwarf_Die *peeled, DebugType *t) const {
  const int size = dwarf_bytesize(peeled);
  if (size > 0) t->size = static_cast<uint32_t>(size);
  switch (dwarf_tag(peeled)) {
    case DW_TAG_base_type:
      switch (attr_unsigned(peeled, DW_AT_encoding).value_or(0)) {
        case DW_ATE_signed:
        case DW_ATE_signed_char:
          t->kind = DebugType::Kind::kSigned;
          break;
        case DW_ATE_unsigned:
        case DW_ATE_unsigned_char:
        case DW_ATE_UTF:
          t->kind = DebugType::Kind::kUnsigned;
          break;
        case DW_ATE_boolean:
          t->kind = DebugType::Kind::kBool;
          break;
        case DW_ATE_float:
          t->kind = DebugType::Kind::kFloat;
          break;
        default:
          break;
      }
      break;
    case DW_TAG_pointer_type:
    case DW_TAG_reference_type:
    case DW_TAG_rvalue_reference_type:
    case DW_TAG_ptr_to_member_type:
      t->kind = DebugType::Kind::kPointer;
      if (t->size == 0) t->size = 4;
      break;
    case DW_TAG_enumeration_type:
      fill_enum(peeled, t);
      break;
    case DW_TAG_structure_type:
    case DW_TAG_class_type:
    case DW_TAG_union_type:
      fill_struct(peeled, t);
      break;
    case DW_TAG_array_type:
      fill_array(peeled, t);
      break;
    default:
      break;
  }
  // Scalars the printer cannot show as numbers of their size stay kOther.
  if (t->is_scalar() && t->kind != DebugType::Kind::kOther && (t->size == 0 || t->size > 8)) {
    t->kind = DebugType::Kind::kOther;
  }
}

void DebugInfo::Impl::fill_enum(Dwarf_Die *die, DebugType *t) const {
  t->kind = DebugType::Kind::kEnum;
  Dwarf_Die underlying;
  if (type_die_of(die, &underlying) && dwarf_peel_type(&underlying, &underlying) == 0) {
    const auto encoding = attr_unsigned(&underlying, DW_AT_encoding).value_or(0);
    t->signed_enum = encoding == DW_ATE_signed || encoding == DW_ATE_signed_char;
  }
  Dwarf_Die e;
  if (dwarf_child(die, &e) != 0) return;
  do {
    Dwarf_Attribute attr;
    Dwarf_Sword value;
    const char *name = dwarf_diename(&e);
    if (dwarf_tag(&e) != DW_TAG_enumerator || name == nullptr ||
        dwarf_attr(&e, DW_AT_const_value, &attr) == nullptr ||
        dwarf_formsdata(&attr, &value) != 0) {
      continue;
    }
    if (value < 0) t->signed_enum = true;
    t->enumerators.emplace_back(value, name);
  } while (dwarf_siblingof(&e, &e) == 0);
}

void DebugInfo::Impl::fill_struct(Dwarf_Die *die, DebugType *t) const {
  t->kind = DebugType::Kind::kStruct;
  Dwarf_Die m;
  if (dwarf_child(die, &m) != 0) return;
  do {
    if (dwarf_tag(&m) != DW_TAG_member || attr_flag(&m, DW_AT_declaration) ||
        attr_flag(&m, DW_AT_external)) {
      continue;  // static data members live elsewhere
    }
    Dwarf_Die type;
    if (!type_die_of(&m, &type)) continue;
    DebugType::Member member;
    const char *name = dwarf_diename(&m);
    member.name = name != nullptr ? name : "";
    member.type = build_type(&type);
    member.bit_size = static_cast<uint32_t>(attr_unsigned(&m, DW_AT_bit_size).value_or(0));
    if (auto bits = attr_unsigned(&m, DW_AT_data_bit_offset)) {
      member.bit_offset = static_cast<uint32_t>(*bits);
    } else {
      const uint64_t byte = attr_unsigned(&m, DW_AT_data_member_location).value_or(0);
      member.bit_offset = static_cast<uint32_t>(byte * 8);
      // DWARF 2/3 bit fields count DW_AT_bit_offset from the most significant bit of a
      // storage unit of DW_AT_byte_size bytes; on a little-endian target that is:
      auto msb_offset = attr_unsigned(&m, DW_AT_bit_offset);
      const int unit = dwarf_bytesize(&m);
      if (member.bit_size != 0 && msb_offset && unit > 0) {
        member.bit_offset += static_cast<uint32_t>(uint64_t{8} * static_cast<uint64_t>(unit) -
                                                   *msb_offset - member.bit_size);
      }
    }
    t->members.push_back(std::move(member));
  } while (dwarf_siblingof(&m, &m) == 0);
}

// A C array of n dimensions becomes n nested arrays; `t` is the outermost.
void DebugInfo::Impl::fill_array(Dwarf_Die *die, DebugType *t) const {
  Dwarf_Die element_die;
  if (!type_die_of(die, &element_die)) return;
  std::vector<uint32_t> dims;
  for (const auto &count : array_dimensions(die)) {
    dims.push_back(static_cast<uint32_t>(count.value_or(0)));
  }
  // Real arrays have a few dimensions; a corrupt file may give thousands.
  if (dims.empty() || dims.size() > static_cast<size_t>(kMaxTypeDepth)) return;
  std::shared_ptr<const DebugType> inner = build_type(&element_die);
  std::string suffix;
  for (size_t i = dims.size(); i-- > 1;) {
    suffix.insert(0, "[" + std::to_string(dims[i]) + "]");
    auto a = std::make_shared<DebugType>();
    a->kind = DebugType::Kind::kArray;
    a->name = inner->name.substr(0, inner->name.find('[')) + suffix;
    a->element = inner;
    a->count = dims[i];
    a->size = inner->size * dims[i];
    inner = a;
  }
  t->kind = DebugType::Kind::kArray;
  t->element = inner;
  t->count = dims[0];
  t->size = inner->size * dims[0];
}

std::optional<DebugInfo> DebugInfo::load(const std::string &elf_path, std::string *error) {
  std::vector<char> file;
  if (!read_whole_file(elf_path, &file, error)) return std::nullopt;
  return from_bytes(std::move(file), elf_path, error);
}

std::optional<DebugInfo> DebugInfo::from_bytes(std::vector<char> file, const std::string &name,
                                               std::string *error) {
  auto fail = [&](const std::string &what) -> std::optional<DebugInfo> {
    if (error != nullptr) *error = printable(name) + ": " + what;
    return std::nullopt;
  };
  // The symbol table supplies addresses that the debug information leaves out. The image
  // reads its own copy: libelf may convert the bytes it is given in place.
  const auto image = ElfImage::from_bytes(file, name, error);
  if (!image) return std::nullopt;
  if (!has_debug_info(*image)) return fail("has no debug information (build it with -g)");

  auto impl = std::make_shared<Impl>();
  for (const ElfSection &section : image->sections()) {
    if ((section.flags & SHF_ALLOC) != 0 && section.size > 0) {
      impl->allocated.emplace_back(section.address, section.size);
    }
  }
  impl->file = std::move(file);
  dwarf_errno();  // libdw keeps its last error until asked: start from none
  impl->elf = elf_memory(impl->file.data(), impl->file.size());
  if (impl->elf == nullptr) return fail(std::string("cannot read: ") + elf_errmsg(-1));
  impl->dwarf = dwarf_begin_elf(impl->elf, DWARF_C_READ, nullptr);
  if (impl->dwarf == nullptr) {
    return fail("corrupt debug information: " + dwarf_reason(unreadable_units_reason(*image, 0)));
  }

  Dwarf_CU *cu = nullptr;
  Dwarf_Die cudie;
  Dwarf_Half version;
  uint8_t unit_type;
  int status;
  size_t units = 0;
  while ((status = dwarf_get_units(impl->dwarf, cu, &cu, &version, &unit_type, &cudie, nullptr)) ==
         0) {
    ++units;
    impl->index_children(&cudie, "", 0);
  }
  if (status < 0) {
    return fail("corrupt debug information: " +
                dwarf_reason(unreadable_units_reason(*image, units)));
  }

  for (auto &[global_name, global] : impl->globals) {
    if (global.address) continue;
    const auto symbol = image->symbol(global_name);
    if (symbol && symbol->type == STT_OBJECT && !symbol->section.empty()) {
      global.address = symbol->value;
    }
  }
  return DebugInfo(std::move(impl));
}

bool DebugInfo::has_variable(std::string_view name) const {
  return impl_->globals.find(name) != impl_->globals.end();
}

std::vector<std::string> DebugInfo::variable_names() const {
  std::vector<std::string> names;
  for (const auto &[name, global] : impl_->globals) {
    if (global.address && global.has_type) names.push_back(name);
  }
  return names;
}

namespace {

// The member `name` of struct type `t`, looking into anonymous structs and unions too; its
// bit offset is added to `bit_offset`.
const DebugType::Member *find_member(const DebugType &t, const std::string &name,
                                     uint32_t *bit_offset, int depth = 0) {
  for (const DebugType::Member &m : t.members) {
    if (m.name == name) {
      *bit_offset += m.bit_offset;
      return &m;
    }
  }
  for (const DebugType::Member &m : t.members) {
    if (!m.name.empty() || m.type->kind != DebugType::Kind::kStruct || depth > kMaxTypeDepth) {
      continue;
    }
    uint32_t inner = 0;
    if (const DebugType::Member *found = find_member(*m.type, name, &inner, depth + 1)) {
      *bit_offset += m.bit_offset + inner;
      return found;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<Variable> DebugInfo::resolve(std::string_view expression, std::string *error) const {
  auto fail = [&](const std::string &what) -> std::optional<Variable> {
    if (error != nullptr) *error = what;
    return std::nullopt;
  };
  const auto parsed = parse_expression(expression, error);
  if (!parsed) return std::nullopt;
  const std::string base = quoted(parsed->base);
  auto it = impl_->globals.find(parsed->base);
  if (it == impl_->globals.end()) return fail("no variable named " + base);
  const Impl::Global &g = it->second;
  if (!g.address) return fail(base + " has no address (optimized out)");
  Variable v;
  v.expression = std::string(expression);
  v.address = *g.address;
  v.type = g.has_type ? impl_->type_at(g.type) : nullptr;
  if (!v.type) return fail(base + " has no type information");

  std::string_view so_far = parsed->base;
  for (const ExpressionStep &step : parsed->steps) {
    const DebugType &t = *v.type;
    if (step.kind == ExpressionStep::Kind::kMember) {
      if (t.kind != DebugType::Kind::kStruct) {
        return fail(quoted(so_far) + " is not a struct (it is " + printable(t.name) + ")");
      }
      uint32_t bits = 0;
      const DebugType::Member *m = find_member(t, step.member, &bits);
      if (m == nullptr) return fail(quoted(so_far) + " has no member " + quoted(step.member));
      v.address += bits / 8;
      v.type = m->type;
      v.bit_offset = m->bit_size != 0 ? bits % 8 : 0;
      v.bit_size = m->bit_size;
    } else {
      if (t.kind != DebugType::Kind::kArray) {
        return fail(quoted(so_far) + " is not an array (it is " + printable(t.name) + ")");
      }
      if (step.index >= t.count) {
        return fail(quoted(so_far) + " has " + std::to_string(t.count) + " elements, index " +
                    std::to_string(step.index) + " is out of range");
      }
      v.address += step.index * t.element->size;
      v.type = t.element;
    }
    so_far = parsed->text_through(step);
  }
  return v;
}

}  // namespace vboard
