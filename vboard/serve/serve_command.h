// `vboard serve FIRMWARE.elf [OPTIONS]`: the board in a browser (vboard serve --help).
#pragma once

#include <string>
#include <vector>

namespace vboard::serve {

// `args` are the words after `serve`; the exit code as for `vboard run`.
int serve_command(const std::vector<std::string> &args);

}  // namespace vboard::serve
