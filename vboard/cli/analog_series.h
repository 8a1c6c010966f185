// The --adc-csv file: analog inputs that change over time. A header `time_s,CHANNEL,...`
// (channels 0..17, each once), then rows of a time in seconds since power-on and one value
// per channel (counts or volts, see analog_value.h), each row held until the next; times
// strictly ascending. Blank lines are skipped; a line may end in CR LF.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board_options.h"

namespace vboard {

// Fails with one line "NAME:LINE: what is wrong".
std::optional<std::vector<AnalogStep>> parse_analog_series(std::string_view text,
                                                           const std::string &name,
                                                           std::string *error);

// Reads and parses the file; fails also with "PATH: cannot open: REASON".
std::optional<std::vector<AnalogStep>> read_analog_series(const std::string &path,
                                                          std::string *error);

}  // namespace vboard
