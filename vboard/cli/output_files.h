// Checks of the files `vboard run` writes, made before anything runs: each must be a
// writable path and must not be the firmware image (nor one another).
#pragma once

#include <string>

#include "run_options.h"

namespace vboard {

// Fails with one line: "--csv 'fw.elf' is the firmware image", "--csv and --vcd name the
// same file 'out'", "--vcd 'dir' is a directory", "cannot write CSV file 'x' (REASON)".
bool check_output_files(const RunOptions &options, std::string *error);

}  // namespace vboard
