// The whole report: the firmware on the board over the span, every reading compared with the
// reference, then the CSV, the summary and the plots in the output directory.
#pragma once

#include <ostream>
#include <string>

namespace sunpath {

struct ReportOptions {
  std::string firmware;  // the image, firmware.elf
  std::string out_dir;   // created when missing
  int days = 365;
  int every_minutes = 15;  // a divisor of a day's 1440 minutes
  // The core runs this long before each reading: two passes of the tracking loop (162 us
  // each at 72 MHz), so that one whole pass lies in it wherever the wake falls in a pass.
  double awake_ms = 0.4;
  // The reference clock at the end of bring-up when the firmware shows no calendar.
  std::string start = "2018-07-31T14:59:20";
};

constexpr int kExitDone = 0;
// As vboard's: the same code for the same kind of failure in every command of the project.
constexpr int kExitFailed = 1;           // the image
constexpr int kExitUsage = 2;            // options, an output directory that cannot be written
constexpr int kExitFirmwareStopped = 3;  // a fault, an unhandled interrupt or lock-up
constexpr int kExitWriteError = 4;       // an output file

// Runs the report; the summary goes to `out`, progress and errors to `err`.
int run_report(const ReportOptions &options, std::ostream &out, std::ostream &err);

}  // namespace sunpath
