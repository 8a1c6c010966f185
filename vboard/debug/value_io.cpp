/*
 * Moves values between target memory, raw bits and text. Reads assemble little-endian bytes into a
 * 64-bit word, cut out a bit field if there is one, and interpret the result by type; writes run
 * the same path backwards. Printing an aggregate recurses over its parts, building a Variable for
 * each and reading scalars one at a time. Scalar access passes through check_scalar(), which is
 * what keeps the 8-byte buffers large enough.
 */
#include "value_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message_text.h"

namespace vboard {
namespace {

using Kind = DebugType::Kind;

// Aggregates print at most this many elements of an array, then "...".
constexpr uint32_t kMaxPrintedElements = 64;
constexpr int kMaxPrintedDepth = 16;
// A value's text stops at about this size with "...": nested arrays multiply their elements
// (64 of 64 of 64... in a corrupt file).
constexpr size_t kMaxPrintedBytes = size_t{64} * 1024;

// Returns false so that a failing bool function can report and leave in one statement; a null
// `error` discards the message.
bool set_error(std::string *error, const std::string &what) {
  if (error != nullptr) *error = what;
  return false;
}

uint32_t width_of(const Variable &v) {
  return v.is_bit_field() ? v.bit_size : v.type->size * 8;
}

// Width 64 needs its own case, since shifting a 64-bit value by 64 is undefined.
uint64_t mask_of(uint32_t width) {
  return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
}

// Flipping the sign bit and subtracting it extends the sign without a branch. For bits 101 and
// width 3: 5 ^ 4 is 1, and 1 - 4 is -3. Bits above the width must already be zero.
int64_t sign_extended(uint64_t bits, uint32_t width) {
  if (width == 0 || width >= 64) return static_cast<int64_t>(bits);
  const uint64_t sign = uint64_t{1} << (width - 1);
  return static_cast<int64_t>((bits ^ sign) - sign);
}

bool is_signed(const DebugType &t) {
  return t.kind == Kind::kSigned || (t.kind == Kind::kEnum && t.signed_enum);
}

std::string describe(const Variable &v) {
  return quoted(v.expression) + " (" + printable(v.type->name) + ")";
}

// Besides refusing aggregates, this bounds the size to 8 bytes, which read_raw() and write_bits()
// rely on for their buffers.
bool check_scalar(const Variable &v, std::string *error) {
  if (v.type->is_scalar() && v.type->kind != Kind::kOther && v.size() <= 8) return true;
  const char *what = v.type->kind == Kind::kStruct  ? "a struct"
                     : v.type->kind == Kind::kArray ? "an array"
                                                    : "not a number";
  return set_error(error, describe(v) + " is " + what + ", not a single value");
}

// Reads the little-endian bytes the scalar spans.
bool read_raw(const Variable &v, MemoryPort &memory, uint64_t *raw, std::string *error) {
  uint8_t bytes[8] = {};
  if (!memory.read(v.address, bytes, v.size())) {
    char where[16];
    std::snprintf(where, sizeof where, "0x%08" PRIX32, v.address);
    return set_error(error, "cannot read " + describe(v) + " at " + where);
  }
  *raw = 0;
  // Starts at the last byte, the most significant one: bytes 34 12 give 0x1234.
  for (uint32_t i = v.size(); i-- > 0;) *raw = (*raw << 8) | bytes[i];
  return true;
}

// `bit_offset` counts from the start of the whole. The full bytes go into the address and a bit
// field keeps the rest: offset 37 with size 3 becomes address + 4, bit 5. A `bit_size` of 0 marks
// an ordinary part.
Variable part_of(const Variable &whole, const std::string &suffix, uint32_t bit_offset,
                 uint32_t bit_size, std::shared_ptr<const DebugType> type) {
  Variable part;
  part.expression = whole.expression + suffix;
  part.address = whole.address + bit_offset / 8;
  part.type = std::move(type);
  part.bit_offset = bit_size != 0 ? bit_offset % 8 : 0;
  part.bit_size = bit_size;
  return part;
}

bool append_text(const Variable &v, MemoryPort &memory, std::string *out, std::string *error,
                 int depth = 0) {
  const DebugType &t = *v.type;
  // Scalars still print below this depth; only further nesting is replaced, which bounds the
  // recursion.
  if (depth > kMaxPrintedDepth && !t.is_scalar()) {  // only a corrupt file nests this deep
    *out += "{...}";
    return true;
  }
  if (t.kind == Kind::kStruct) {
    *out += '{';
    bool first = true;
    for (const DebugType::Member &m : t.members) {
      if (!first) *out += ", ";
      first = false;
      // The size is tested between members, not within them, so the output can run somewhat past
      // the limit. All levels append to the same string and therefore share one budget.
      if (out->size() >= kMaxPrintedBytes) {
        *out += "...";
        break;
      }
      if (!m.name.empty()) *out += m.name + "=";
      const Variable part = part_of(v, "." + m.name, m.bit_offset, m.bit_size, m.type);
      if (!append_text(part, memory, out, error, depth + 1)) return false;
    }
    *out += '}';
    return true;
  }
  if (t.kind == Kind::kArray) {
    *out += '{';
    const uint32_t shown = std::min(t.count, kMaxPrintedElements);
    uint32_t i = 0;
    // Two limits end this loop, the element count and the text size. Either way `i` is the number
    // printed, which the test after the loop uses.
    for (; i < shown && out->size() < kMaxPrintedBytes; ++i) {
      if (i > 0) *out += ", ";
      const Variable part =
          part_of(v, "[" + std::to_string(i) + "]", i * t.element->size * 8, 0, t.element);
      if (!append_text(part, memory, out, error, depth + 1)) return false;
    }
    // An array of 100 elements ends in ", ..." after 64 of them; if the budget was spent before
    // the first, it prints as {...}. An empty array gives {}.
    if (i < t.count) *out += i > 0 ? ", ..." : "...";
    *out += '}';
    return true;
  }
  // Handled before read_bits(), which would refuse this kind and make the whole aggregate fail.
  if (t.kind == Kind::kOther) {
    *out += "?";
    return true;
  }
  const auto bits = read_bits(v, memory, error);
  if (!bits) return false;
  *out += format_scalar(t, *bits, v.bit_size);
  return true;
}

bool parse_integer(std::string_view text, bool is_signed, uint64_t *bits) {
  const std::string s(text);
  // strtoll and strtoull skip leading blanks, so these are refused here.
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0])) != 0) return false;
  char *end = nullptr;
  errno = 0;
  if (is_signed) {
    *bits = static_cast<uint64_t>(std::strtoll(s.c_str(), &end, 0));
  } else {
    // strtoull accepts a minus sign and wraps the value, turning "-1" into the largest number
    // instead of an error.
    if (s[0] == '-') return false;
    *bits = std::strtoull(s.c_str(), &end, 0);
  }
  return errno == 0 && *end == '\0';
}

bool fits(uint64_t bits, uint32_t width, bool is_signed) {
  if (width >= 64) return true;
  if (!is_signed) return bits <= mask_of(width);
  // Signed input arrives as a 64-bit two's complement pattern. Width 3 gives limit 4, so -4 to 3
  // fit.
  const auto value = static_cast<int64_t>(bits);
  const int64_t limit = int64_t{1} << (width - 1);
  return value >= -limit && value < limit;
}

}  // namespace

std::optional<uint64_t> read_bits(const Variable &v, MemoryPort &memory, std::string *error) {
  uint64_t raw = 0;
  if (!check_scalar(v, error) || !read_raw(v, memory, &raw, error)) return std::nullopt;
  // With offset 3 and size 2, raw 0x18 yields 3. The result is not sign-extended; callers do that
  // with the width.
  if (v.is_bit_field()) raw = (raw >> v.bit_offset) & mask_of(v.bit_size);
  return raw;
}

std::optional<double> read_number(const Variable &v, MemoryPort &memory, std::string *error) {
  const auto bits = read_bits(v, memory, error);
  if (!bits) return std::nullopt;
  const DebugType &t = *v.type;
  if (t.kind == Kind::kFloat) {
    if (t.size == 4) {
      // memcpy reinterprets the bit pattern; a cast would convert the integer's numeric value.
      float f;
      const auto b = static_cast<uint32_t>(*bits);
      std::memcpy(&f, &b, sizeof f);
      return f;
    }
    double d;
    std::memcpy(&d, &*bits, sizeof d);
    return d;
  }
  if (is_signed(t)) return static_cast<double>(sign_extended(*bits, width_of(v)));
  // A double holds integers exactly up to 2^53; larger 64-bit values are rounded, so use
  // read_bits() where every bit counts.
  return static_cast<double>(*bits);
}

std::optional<std::string> read_text(const Variable &v, MemoryPort &memory, std::string *error) {
  std::string out;
  // A failed read anywhere inside an aggregate drops the text gathered so far.
  if (!append_text(v, memory, &out, error)) return std::nullopt;
  return out;
}

std::string format_scalar(const DebugType &type, uint64_t bits, uint32_t bit_size) {
  char text[64];
  const uint32_t width = bit_size != 0 ? bit_size : type.size * 8;
  switch (type.kind) {
    case Kind::kFloat:
      if (type.size == 4) {
        float f;
        const auto b = static_cast<uint32_t>(bits);
        std::memcpy(&f, &b, sizeof f);
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
      } else {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        std::snprintf(text, sizeof text, "%.17g", d);
      }
      return text;
    case Kind::kPointer:
      std::snprintf(text, sizeof text, "0x%08" PRIX64, bits);
      return text;
    case Kind::kBool:
      return bits != 0 ? "1" : "0";
    default:
      if (is_signed(type)) return std::to_string(sign_extended(bits, width));
      return std::to_string(bits);
  }
}

std::string format_register(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
  return text;
}

bool write_bits(const Variable &v, MemoryPort &memory, uint64_t bits, std::string *error) {
  if (!check_scalar(v, error)) return false;
  // Clears excess high bits, which for a negative number would otherwise spill over the neighbours
  // of a bit field.
  bits &= mask_of(width_of(v));
  uint64_t raw = bits;
  if (v.is_bit_field()) {
    if (!read_raw(v, memory, &raw, error)) return false;
    // Empties the field, then inserts the new bits. Writing 1 to a 2-bit field at bit 3 of 0xFF:
    // 0xFF & ~0x18 is 0xE7, and | 0x08 gives 0xEF. The read and the write are separate port
    // accesses.
    raw = (raw & ~(mask_of(v.bit_size) << v.bit_offset)) | (bits << v.bit_offset);
  }
  uint8_t bytes[8];
  for (uint32_t i = 0; i < v.size(); ++i) bytes[i] = static_cast<uint8_t>(raw >> (8 * i));
  if (!memory.write(v.address, bytes, v.size())) {
    return set_error(error, "cannot write " + describe(v) + " at " + format_register(v.address));
  }
  return true;
}

bool write_text(const Variable &v, MemoryPort &memory, std::string_view text, std::string *error) {
  // Checked before parsing, so that a struct or array is reported as such and not as badly formed
  // text.
  if (!check_scalar(v, error)) return false;
  const DebugType &t = *v.type;
  auto refuse = [&](const char *why) {
    return set_error(error, "cannot write " + quoted(text) + " to " + describe(v) + ": " + why);
  };
  uint64_t bits = 0;
  if (t.kind == Kind::kFloat) {
    const std::string s(text);
    char *end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    // strtod stops at the first character it cannot use; anything left over makes the text
    // invalid.
    if (s.empty() || *end != '\0') return refuse("not a number");
    if (t.size == 4) {
      const auto f = static_cast<float>(d);
      uint32_t b;
      std::memcpy(&b, &f, sizeof b);
      bits = b;
    } else {
      std::memcpy(&bits, &d, sizeof bits);
    }
  } else if (t.kind == Kind::kBool) {
    if (text == "true" || text == "1") {
      bits = 1;
    } else if (text == "false" || text == "0") {
      bits = 0;
    } else {
      return refuse("expected true, false, 1 or 0");
    }
  } else {
    bool named = false;
    // Names are tried before numbers, and the last of several equal names wins. A negative
    // enumerator becomes a 64-bit pattern that write_bits() cuts to width: -1 is stored in one
    // byte as 0xFF.
    for (const auto &[value, name] : t.enumerators) {
      if (name == text) {
        bits = static_cast<uint64_t>(value);
        named = true;
      }
    }
    if (!named) {
      if (!parse_integer(text, is_signed(t), &bits)) return refuse("not an integer");
      // Has to come before write_bits(), which truncates silently: 256 for a one-byte integer
      // would be stored as 0.
      if (!fits(bits, width_of(v), is_signed(t))) return refuse("out of range");
    }
  }
  return write_bits(v, memory, bits, error);
}

}  // namespace vboard
