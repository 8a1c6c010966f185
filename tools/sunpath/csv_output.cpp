/*
 * Formats samples as comma-separated text, with the column names and their order taken from
 * kCsvColumns. write_csv_file() sends the header and then the rows through the same stream writers
 * that callers can use on their own. csv_column() finds a column's position by name, so a plot
 * script need not hard-code numbers.
 */
#include "csv_output.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "utc_time.h"

namespace sunpath {
namespace {

// A number with `decimals` places, or NaN.
std::string fixed(double value, int decimals) {
  // printf may spell NaN as nan or -nan, depending on the library and the sign, so one spelling is
  // fixed here.
  if (std::isnan(value)) return "NaN";
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A float as the firmware holds it: nine significant digits tell any two apart.
std::string single(float value) {
  if (std::isnan(value)) return "NaN";
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

std::string flag(bool value) {
  return value ? "1" : "0";
}

double hour_of_day(double utc) {
  // floor() rather than truncation keeps times before 1970 within their day: -3600 s falls in day
  // -1 and gives 82800 s, 23.0 h; 91800 s falls in day 1 and gives 5400 s, 1.5 h.
  const double since_midnight = utc - std::floor(utc / kSecondsPerDay) * kSecondsPerDay;
  return since_midnight / 3600.0;
}

}  // namespace

int csv_column(std::string_view name) {
  for (size_t i = 0; i < kCsvColumns.size(); ++i) {
    if (kCsvColumns[i] == name) return static_cast<int>(i) + 1;
  }
  return 0;
}

void write_csv_header(std::ostream &out) {
  for (size_t i = 0; i < kCsvColumns.size(); ++i) out << (i ? "," : "") << kCsvColumns[i];
  out << '\n';
}

void write_csv_row(std::ostream &out, const Sample &s) {
  const FirmwareCalendar &c = s.calendar;
  const Difference &d = s.difference;
  // The order has to be kept in step with kCsvColumns by hand: the assertion below catches a wrong
  // count, not two values swapped.
  const std::string values[] = {
      format_utc(s.utc),
      fixed(hour_of_day(s.utc), 5),
      std::to_string(c.month),
      std::to_string(c.day),
      std::to_string(c.hour),
      std::to_string(c.minutes),
      std::to_string(c.seconds),
      std::to_string(c.day_of_year),
      single(s.sun.D),
      single(s.sun.H),
      single(s.sun.A),
      fixed(d.firmware_declination_deg, 4),
      fixed(s.reference.declination_deg, 4),
      fixed(s.reference.elevation_deg, 4),
      fixed(s.reference.azimuth_deg, 4),
      fixed(d.reference_azimuth_deg, 4),
      fixed(d.declination_deg, 4),
      fixed(d.elevation_deg, 4),
      fixed(d.azimuth_deg, 4),
      flag(d.daylight),
      flag(d.firmware_below_horizon),
      flag(s.calendar_agrees),
      flag(s.pass_whole),
  };
  static_assert(sizeof values / sizeof values[0] == kCsvColumns.size(), "one value per column");
  for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) out << (i ? "," : "") << values[i];
  out << '\n';
}

bool write_csv_file(const std::string &path, const std::vector<const Sample *> &samples,
                    std::string *error) {
  std::ofstream out(path);
  write_csv_header(out);
  for (const Sample *s : samples) write_csv_row(out, *s);
  // Closing flushes the buffer, so a full disk shows in the stream state tested next, as does a
  // failed open.
  out.close();
  if (!out) {
    *error = "cannot write '" + path + "'";
    return false;
  }
  return true;
}

}  // namespace sunpath
