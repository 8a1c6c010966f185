// Text from outside the program (a name read from a file, an expression as typed, a path) as
// it may appear in an error message: every message of the debug access is one line of
// printable text, whatever the input held.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vboard {

// Quoted text longer than this is cut (see quoted()).
constexpr size_t kMaxQuotedBytes = 80;

// `text` with control characters and DEL escaped as \n, \r, \t or \xHH; every other byte
// (UTF-8 included) as it is.
std::string printable(std::string_view text);

// `text` printable and in single quotes. Longer than kMaxQuotedBytes it is cut at a character
// boundary, "..." ends it inside the quotes and its length follows: 'hrtc.x.x...' (131074 bytes).
std::string quoted(std::string_view text);

// Whether `message` is one line of printable text: no control characters, no DEL.
bool is_printable_line(std::string_view message);

}  // namespace vboard
