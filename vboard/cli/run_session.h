// The stepping loop of `vboard run`: sample, run a step (awake, then halted when --awake
// asks), sample again, until --for has passed or the firmware stops.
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

// Writes the table to `table` (when not null) and CSV rows to `csv` (when not null); when the
// firmware stops, writes the last row, then the board's stop report to `errors`, and returns
// kExitFirmwareStopped; else kExitDone.
int run_session(const RunOptions &options, Target &target, const WatchList &watches,
                std::ostream *table, std::ostream *csv, std::ostream &errors);

}  // namespace vboard
