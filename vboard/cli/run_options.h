// The options of `vboard run`, parsed and checked before anything is loaded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "duration.h"

namespace vboard {

struct RunOptions {
  std::string firmware;
  DurationTicks run_for = kDurationTicksPerSecond;  // --for, default 1s
  DurationTicks every = 0;                          // --every, default: the whole --for
  std::optional<DurationTicks> awake;               // --awake
  std::vector<std::string> watch;                   // --watch, in the order given
  std::optional<std::string> csv;                   // --csv FILE, "-" for stdout
  std::map<int, uint16_t> analog_inputs;            // --adc CHANNEL=COUNTS
  bool hse_present = true;                          // --no-hse
  bool lse_present = true;                          // --no-lse
  bool help = false;                                // --help: print kRunHelp, nothing else
};

// `args` are the words after `run`. Options take their value as the next word or after '='
// (`--for 26h`, `--for=26h`); --watch and --adc may be repeated. Fails with a one-line reason.
std::optional<RunOptions> parse_run_options(const std::vector<std::string> &args,
                                            std::string *error);

extern const char kMainHelp[];
extern const char kRunHelp[];

}  // namespace vboard
