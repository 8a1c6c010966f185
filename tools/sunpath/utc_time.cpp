/*
 * Converts between calendar fields, POSIX seconds and text, and from seconds to Julian days. Text
 * is scanned into fields, turned into seconds and back, and accepted only if the fields survive;
 * formatting goes through the same civil_time. No state is kept between calls.
 */
#include "utc_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace sunpath {

int64_t utc_seconds(const CivilTime &t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // timegm takes the fields as UTC whatever the local time zone, which mktime would not.
  return static_cast<int64_t>(timegm(&tm));
}

CivilTime civil_time(double utc) {
  // A plain cast truncates towards zero: -0.5 would become 1970-01-01T00:00:00 instead of
  // 1969-12-31T23:59:59.
  const auto seconds = static_cast<std::time_t>(std::floor(utc));
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::optional<int64_t> parse_utc(std::string_view text) {
  CivilTime t;
  char separator = 0;
  char rest = 0;
  const std::string s(text);
  // The eighth conversion succeeds only on trailing text, so a count of exactly 7 refuses both
  // short input and a final Z.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &t.year, &t.month, &t.day, &separator,
                  &t.hour, &t.minute, &t.second, &rest) != 7 ||
      (separator != 'T' && separator != ' ')) {
    return std::nullopt;
  }
  const int64_t seconds = utc_seconds(t);
  // timegm normalises 31 February into March: a date that does not come back is not one.
  const CivilTime back = civil_time(static_cast<double>(seconds));
  if (back.year != t.year || back.month != t.month || back.day != t.day || back.hour != t.hour ||
      back.minute != t.minute || back.second != t.second) {
    return std::nullopt;
  }
  return seconds;
}

std::string format_utc(double utc) {
  const CivilTime t = civil_time(utc);
  char text[80];  // room for any int in every field, as the compiler checks
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

std::string format_date(double utc) {
  return format_utc(utc).substr(0, 10);
}

double julian_day(double utc) {
  constexpr double kUnixEpochJulianDay = 2440587.5;
  // Julian days begin at noon: 43200 s gives 2440588.0.
  return kUnixEpochJulianDay + utc / static_cast<double>(kSecondsPerDay);
}

}  // namespace sunpath
