// The options of `vboard gdb`: the image, the port, and the board's options as `vboard run`
// takes them (crystals, analog inputs and their time series, LSE start-up, backup domain).
// For now this parses its own small set; it is to share the board options' parsing of
// `vboard run` once that is the one place for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board_options.h"

namespace vboard {

struct GdbOptions {
  std::string firmware;
  uint16_t port = 3333;                // --port, OpenOCD's; 0 picks a free one
  BoardOptions board;                  // --adc, --no-hse, --no-lse, --lse-start, --backup-domain
  std::optional<std::string> adc_csv;  // --adc-csv FILE, read into board.analog_series
  bool help = false;                   // --help: print kGdbHelp, nothing else
};

// `args` are the words after `gdb`; a value follows its option as the next word or after '='.
// Fails with a one-line reason.
std::optional<GdbOptions> parse_gdb_options(const std::vector<std::string> &args,
                                            std::string *error);

// The analog series of --adc-csv: a header `time_s,CHANNEL,...` and rows of a time in seconds
// and one count (0..4095) per channel, times ascending; each row holds from its time on.
std::optional<std::vector<AnalogStep>> parse_adc_csv(std::string_view text, std::string *error);

extern const char kGdbHelp[];

}  // namespace vboard
