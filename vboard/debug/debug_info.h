// Debugger access by name: the globals of an image's DWARF information (libdw), resolved from
// an expression to an address, a size and a type, as a debugger on the serial-wire port does.
// Reading, writing and printing the values is in value_io.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vboard {

// A DWARF type with typedefs and qualifiers (const, volatile) stripped; `name` keeps them as
// written in the source ("volatile uint8_t"), for display.
struct DebugType {
  enum class Kind { kSigned, kUnsigned, kBool, kFloat, kPointer, kEnum, kStruct, kArray, kOther };
  struct Member {
    std::string name;
    uint32_t bit_offset = 0;  // from bit 0 of the aggregate's first byte (little-endian)
    uint32_t bit_size = 0;    // 0: not a bit field, the member is type->size bytes
    std::shared_ptr<const DebugType> type;
  };

  Kind kind = Kind::kOther;
  std::string name;
  uint32_t size = 0;                                         // bytes
  std::vector<Member> members;                               // kStruct (unions too)
  std::shared_ptr<const DebugType> element;                  // kArray
  uint32_t count = 0;                                        // kArray: elements
  std::vector<std::pair<int64_t, std::string>> enumerators;  // kEnum
  bool signed_enum = false;                                  // kEnum: values are signed

  bool is_scalar() const { return kind != Kind::kStruct && kind != Kind::kArray; }
};

// A resolved expression: where its value lives and what it is.
struct Variable {
  std::string expression;  // as given
  uint32_t address = 0;
  std::shared_ptr<const DebugType> type;
  // A bit field occupies bits [bit_offset, bit_offset + bit_size) counted from bit 0 of the
  // byte at `address`; bit_size 0 for everything else.
  uint32_t bit_offset = 0;
  uint32_t bit_size = 0;

  bool is_bit_field() const { return bit_size != 0; }
  // Bytes the value spans in memory.
  uint32_t size() const { return is_bit_field() ? (bit_offset + bit_size + 7) / 8 : type->size; }
};

class DebugInfo {
 public:
  // Reads the DWARF information of every compilation unit of the ELF file. Fails with one
  // line naming the file when it cannot be read or has no debug information.
  static std::optional<DebugInfo> load(const std::string &elf_path, std::string *error);

  // The same from the bytes of a file already read; `name` stands for the file in messages.
  static std::optional<DebugInfo> from_bytes(std::vector<char> file, const std::string &name,
                                             std::string *error);

  // Resolves `expression` (see expression.h). Errors are one line and name the expression:
  // "no variable named 'foo'", "'adc_val' has 4 elements, index 7 is out of range", "'hour'
  // is not a struct", "'hrtc' has no member 'Foo'", "'H' is not an array", or the parser's
  // "malformed expression ...".
  std::optional<Variable> resolve(std::string_view expression, std::string *error) const;

  // Whether a global of this name exists (the first part of an expression); lets a caller
  // tell an unknown name, perhaps a peripheral register, from a bad member or index.
  bool has_variable(std::string_view name) const;

  // Names of all globals with a fixed address, sorted.
  std::vector<std::string> variable_names() const;

 private:
  struct Impl;
  explicit DebugInfo(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;  // shared: copies of a DebugInfo read the same file
};

}  // namespace vboard
