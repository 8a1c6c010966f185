/*
 * Makes arbitrary bytes fit into a one-line message. Escaping works byte by byte and touches only
 * control characters and DEL, so UTF-8 passes through; quoting shortens first and escapes
 * afterwards.
 */
#include "message_text.h"

#include <cstdio>

namespace vboard {
namespace {

bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

bool is_utf8_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!is_control(c)) {
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

std::string quoted(std::string_view text) {
  // The limit counts input bytes, so escapes can make the output longer. Past this line the text
  // has more than kMaxQuotedBytes bytes, which makes reading the byte at the cut valid.
  if (text.size() <= kMaxQuotedBytes) return "'" + printable(text) + "'";
  // Cut before a UTF-8 continuation byte would split a character.
  size_t cut = kMaxQuotedBytes;
  while (cut > 0 && is_utf8_continuation(static_cast<unsigned char>(text[cut]))) --cut;
  return "'" + printable(text.substr(0, cut)) + "...' (" + std::to_string(text.size()) + " bytes)";
}

bool is_printable_line(std::string_view message) {
  for (const char c : message) {
    if (is_control(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace vboard
