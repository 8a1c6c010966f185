// A program run to its end as a benchmark peer: what it writes captured, its wall time from
// start to exit measured.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

struct ProcessRun {
  double seconds = 0;  // wall time from the spawn to the exit
  int exit_code = -1;  // -1: killed by a signal (or by the time limit)
  bool timed_out = false;
  std::string output;  // everything it wrote to its standard output
};

// Runs argv (argv[0] looked up on PATH) with standard input from /dev/null and standard output
// and error into one capture (QEMU's semihosting console writes to standard error); kills it
// after `time_limit_seconds`. Nothing when it cannot be started.
std::optional<ProcessRun> run_process(const std::vector<std::string> &argv,
                                      double time_limit_seconds);

}  // namespace bench
