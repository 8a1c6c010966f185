// Calendar time in UTC as the report counts it: seconds since 1970-01-01 00:00:00 UTC without
// leap seconds (POSIX time), the calendar itself done by the C library (timegm, gmtime_r).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sunpath {

struct CivilTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

constexpr int64_t kSecondsPerDay = 86400;

int64_t utc_seconds(const CivilTime &t);
// The calendar time of a second; fractions of a second are dropped (rounded down).
CivilTime civil_time(double utc);

// "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DDTHH:MM:SS"; nothing when malformed or out of range.
std::optional<int64_t> parse_utc(std::string_view text);
std::string format_utc(double utc);   // "YYYY-MM-DDTHH:MM:SS", rounded down to the second
std::string format_date(double utc);  // "YYYY-MM-DD"

// Julian day of a UTC time, as libnova takes it (the Unix epoch is JD 2440587.5).
double julian_day(double utc);

}  // namespace sunpath
