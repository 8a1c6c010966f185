// The stepping loop of `vboard run`: sample, run a step (awake, then halted when --awake
// asks), sample again, until --for has passed or the firmware stops. Each step aims at its
// absolute end, n times --every after the start, so that the board's instruction-boundary
// lateness never accumulates; a system reset of --reset-at splits the step it falls in.
#pragma once

#include <ostream>

#include "run_options.h"
#include "target.h"
#include "watch_list.h"

namespace vboard {

constexpr int kExitDone = 0;
constexpr int kExitImageError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFirmwareStopped = 3;
constexpr int kExitWriteError = 4;

// The exit code of a run that has `so_far` and then meets `next`: a firmware that stopped
// outranks an output that could not be written, which outranks done (a script that checks
// for 3 sees the fault whatever else failed).
int exit_code_with(int so_far, int next);

// Writes the table to `table` (when not null) and CSV rows to `csv` (when not null); when the
// firmware stops, writes the last row, then the board's stop report to `errors`, and returns
// kExitFirmwareStopped. At the first write that fails (a full device, a closed stdout) it
// stops the run, says so on `errors` and returns kExitWriteError, unless the firmware had
// stopped too (then its report follows and kExitFirmwareStopped wins). Else kExitDone.
int run_session(const RunOptions &options, Target &target, const WatchList &watches,
                std::ostream *table, std::ostream *csv, std::ostream &errors);

}  // namespace vboard
