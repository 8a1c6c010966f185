// The options of `vboard run`, parsed and checked before anything is loaded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board_options.h"
#include "duration.h"

namespace vboard {

// What the VCD's $date says: the time the dump is written, the image file's modification
// time, or nothing (no $date line).
enum class VcdDate { Now, Image, None };

struct RunOptions {
  std::string firmware;
  DurationTicks run_for = kDurationTicksPerSecond;  // --for, default 1s
  DurationTicks every = 0;                          // --every, default: the whole --for
  std::optional<DurationTicks> awake;               // --awake
  DurationTicks boot = 0;                           // --boot: awake from power-on
  std::optional<DurationTicks> start;               // --start: the first row (default --boot)
  std::vector<std::string> watch;                   // --watch, in the order given
  std::optional<std::string> csv;                   // --csv FILE, "-" for stdout
  std::optional<std::string> vcd;                   // --vcd FILE
  std::optional<uint64_t> vcd_unit_ps;  // --vcd-timescale, in ps; nothing: vcd_unit_of() picks
  VcdDate vcd_date = VcdDate::Now;      // --vcd-date
  std::optional<std::string> coverage;  // --coverage FILE (lcov tracefile)
  std::string coverage_root = ".";      // --coverage-root DIR
  bool coverage_tree_only = false;      // --coverage-tree-only
  std::optional<std::string> profile;   // --profile FILE
  bool profile_folded = false;          // --profile-format folded (else callgrind)
  std::optional<std::string> trace_registers;  // --trace-registers FILE
  std::vector<std::string> trace_filter;       // --trace-filter: windows kept (none: all)
  std::map<int, uint16_t> analog_inputs;       // --adc CHANNEL=VALUE, in counts
  std::optional<std::string> adc_csv;          // --adc-csv FILE (read by the command)
  std::optional<DurationTicks> lse_startup;    // --lse-start
  std::vector<DurationTicks> reset_at;         // --reset-at, ascending
  BackupDomainAtPowerOn backup_domain = BackupDomainAtPowerOn::Fresh;  // --backup-domain
  bool hse_present = true;                                             // --no-hse
  bool lse_present = true;                                             // --no-lse
  bool stack = false;                // --stack: a stack_bytes column
  bool counted_engine_only = false;  // --counted-engine-only
  BoardOptions::FastEngineKind fast_engine = BoardOptions{}.fast_engine;  // --engine
  bool skip_repeated_halted_time = true;                                  // --no-halt-skip: false
  bool help = false;  // --help: print kRunHelp, nothing else
};

// `args` are the words after `run`. Options take their value as the next word or after '='
// (`--for 26h`, `--for=26h`); a word that looks like an option is never taken as a value;
// `--` ends the options. --watch, --adc and --reset-at may be repeated; of the others the
// last one given counts. Fails with a one-line reason, control characters escaped.
std::optional<RunOptions> parse_run_options(const std::vector<std::string> &args,
                                            std::string *error);

// What the board is given: the options that describe it, and the analog series read from
// --adc-csv (by the command: parsing touches no file).
BoardOptions board_options_of(const RunOptions &options, AnalogInputSeries series);

// The waveform's samples that --vcd-timescale auto aims at: at most this many units over
// --for, so that a viewer that makes one sample per unit (sigrok-cli, PulseView) opens a
// run of a day as fast as one of seconds.
constexpr uint64_t kVcdAutoUnits = 10'000'000;

// The --vcd file's timescale in picoseconds: --vcd-timescale, or else the smallest of 1 ps,
// 10 ps, ... 100 s in which --for is at most kVcdAutoUnits units (1 us for a 6 s run, 10 ms
// for 26 h).
uint64_t vcd_unit_of(const RunOptions &options);

// One line when --awake without --boot holds the core halted from power-on (the first step
// runs halted but for its last --awake), so that the firmware's bring-up does not get the
// first second that it would on a board: its oscillator waits and its first pass run late
// and short. Nothing otherwise.
std::optional<std::string> awake_warning(const RunOptions &options);

// Past this many rows a run warns before it starts (a century at one row a second would be
// some 150 GB of table).
constexpr uint64_t kLargeOutputRows = 10'000'000;

// One line when the run makes more than kLargeOutputRows rows, with their number and about
// how many bytes they take; nothing otherwise.
std::optional<std::string> large_output_warning(const RunOptions &options);

extern const char kMainHelp[];
extern const char kRunHelp[];

}  // namespace vboard
