// Text from the command line or a file, made safe for a one-line message: control
// characters become escapes (\n, \r, \t, \xNN), everything else stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace vboard {

std::string printable(std::string_view text);

// Whether the text holds a control character (a byte below 0x20, or DEL).
bool has_control_character(std::string_view text);

}  // namespace vboard
