// Spans of virtual time on the command line: a number and a unit, `500ms`, `3s`, `26h`,
// `1.5s`, or several from the largest unit down, `1h30m`, `2d12h`. Units: us, ms, s, min,
// h, d (also usec, msec, sec, m, hr, hour, day), in any case (`1H`, `10Sec`). Decimals are
// allowed; the result is rounded down to the board's tick (1/4608000000 s). A bare number
// has no unit and is refused.
//
// No duration is longer than kMaxDurationTicks, the board's 64-bit time less an hour (about
// 126.9 years): the board's own start-up times (milliseconds to seconds) added to any time
// within it cannot wrap round to a time in the past. A command that adds two durations (a
// run's length and a crystal's start-up) checks their sum against the same limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vboard {

using DurationTicks = uint64_t;
constexpr DurationTicks kDurationTicksPerSecond = 4'608'000'000;
constexpr DurationTicks kMaxDurationTicks = UINT64_MAX - 3600 * kDurationTicksPerSecond;

// Fails with "malformed duration 'TEXT' (expected a number and a unit: us, ms, s, min, h or
// d, as in 500ms or 1.5s)" or "duration is too long: 'TEXT'".
std::optional<DurationTicks> parse_duration(std::string_view text, std::string *error);

// Seconds with up to nine decimals, trailing zeros dropped: "93600", "0.2", "1.000000001".
std::string format_seconds(DurationTicks ticks);

// Hours, minutes, seconds and milliseconds for a table: "26:00:00.000".
std::string format_clock(DurationTicks ticks);

}  // namespace vboard
