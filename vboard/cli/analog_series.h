// The --adc-csv file: analog inputs that change over time. A header `time_s,CHANNEL,...`
// (channels 0..17, each once), then rows of a time in seconds since power-on and one value
// per channel (counts or volts, see analog_value.h), each row held until the next; times
// strictly ascending. Blank lines are skipped; a line may end in CR LF; a UTF-8 byte order
// mark before the header (as spreadsheets write it) is skipped.
//
// The file is read as a stream, one line at a time, into the compact series the board keeps
// (8 bytes of time and 2 per channel a row): a line longer than kMaxSeriesLineBytes and a
// series past kMaxSeriesBytes of storage are refused, whatever the file (/dev/zero too).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board_options.h"

namespace vboard {

constexpr size_t kMaxSeriesLineBytes = 4096;
// 1 GiB: a year at one row a second (31.5 M rows) of up to 13 channels.
constexpr uint64_t kMaxSeriesBytes = uint64_t{1} << 30;

// Fails with one line "NAME:LINE: what is wrong".
std::optional<AnalogInputSeries> parse_analog_series(std::string_view text, const std::string &name,
                                                     std::string *error,
                                                     uint64_t max_bytes = kMaxSeriesBytes);

// Reads and parses the file; fails also with "PATH: cannot open: REASON", "PATH: is a
// directory" or "PATH: cannot read: REASON".
std::optional<AnalogInputSeries> read_analog_series(const std::string &path, std::string *error,
                                                    uint64_t max_bytes = kMaxSeriesBytes);

}  // namespace vboard
