// The options of `vboard gdb`: the image and the board's options exactly as `vboard run` takes
// them (crystals, analog inputs in counts or volts and their time series, the watch crystal's
// start, the backup domain), and the port. The options that shape a run's samples (--for,
// --every, --watch, --csv, ...) belong to `vboard run` only: under gdb the debugger decides
// when the core runs and what is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run_options.h"

namespace vboard {

struct GdbOptions {
  RunOptions board;      // the image and the board's options; its run fields stay at defaults
  uint16_t port = 3333;  // --port, OpenOCD's; 0 picks a free one
  // The tracefiles of monitor coverage, as --coverage-root and --coverage-tree-only shape
  // vboard run's (--coverage itself is refused: monitor coverage FILE writes).
  std::string coverage_root = ".";
  bool coverage_tree_only = false;
  bool help = false;  // --help: print kGdbHelp, nothing else
};

// `args` are the words after `gdb`. Fails with a one-line reason.
std::optional<GdbOptions> parse_gdb_options(const std::vector<std::string> &args,
                                            std::string *error);

extern const char kGdbHelp[];

}  // namespace vboard
