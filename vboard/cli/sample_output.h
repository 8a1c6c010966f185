// The two forms of the samples of `vboard run`: a table for people, CSV for programs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "duration.h"

namespace vboard {

// Columns "time" (h:mm:ss.mmm), "rtc" when the board has a calendar, then one per expression,
// right-aligned, at least as wide as their heading.
class TableWriter {
 public:
  TableWriter(std::ostream &out, const std::vector<std::string> &expressions, bool with_calendar);
  void row(DurationTicks time, const std::string &calendar, const std::vector<std::string> &values);

 private:
  void cell(const std::string &text, size_t width, bool first);
  std::ostream &out_;
  bool with_calendar_;
  std::vector<size_t> widths_;
};

// Header "time_s" and the expressions as given; time in seconds; fields quoted when they hold
// a comma, a quote or a line break (struct and array values do).
class CsvWriter {
 public:
  CsvWriter(std::ostream &out, const std::vector<std::string> &expressions);
  void row(DurationTicks time, const std::vector<std::string> &values);

 private:
  std::ostream &out_;
};

std::string csv_field(const std::string &text);

}  // namespace vboard
