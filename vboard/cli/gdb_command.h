// `vboard gdb`: the board as a target for GDB's remote protocol (vboard gdb --help).
#pragma once

#include <string>
#include <vector>

namespace vboard {

// `args` are the words after `gdb`. Serves until a debugger ends the server; returns the
// command's exit code.
int gdb_command(const std::vector<std::string> &args);

}  // namespace vboard
