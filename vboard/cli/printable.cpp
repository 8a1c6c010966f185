/*
 * Copies text byte by byte, escaping the control characters that is_control picks out, a test both
 * functions share.
 */
#include "printable.h"

#include <cstdio>

namespace vboard {
namespace {

bool is_control(char c) {
  // As a signed char, 0xC3 would be negative and below 0x20, so UTF-8 text would come out escaped.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (!is_control(c)) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
      out += escape;
    }
  }
  return out;
}

bool has_control_character(std::string_view text) {
  for (const char c : text) {
    if (is_control(c)) return true;
  }
  return false;
}

}  // namespace vboard
