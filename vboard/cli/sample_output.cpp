/*
 * Formats samples as padded table lines or comma-separated lines; the table's constructor fixes
 * the column widths that later rows reuse. Both writers flush after each line, so a failed write
 * shows in the stream's state when the caller tests it after that row.
 */
#include "sample_output.h"

#include <algorithm>

namespace vboard {
namespace {

constexpr size_t kTimeWidth = 14;      // "26:00:00.000" and room to grow
constexpr size_t kCalendarWidth = 11;  // "1d+23:59:59"
constexpr size_t kMinValueWidth = 11;

}  // namespace

TableWriter::TableWriter(std::ostream &out, const std::vector<std::string> &expressions,
                         bool with_calendar)
    : out_(out), with_calendar_(with_calendar) {
  cell("time", kTimeWidth, true);
  if (with_calendar_) cell("rtc", kCalendarWidth, false);
  for (const std::string &e : expressions) {
    // Kept for row(): a 4-character expression gets width 11, a 20-character one 20.
    widths_.push_back(std::max(e.size(), kMinValueWidth));
    cell(e, widths_.back(), false);
  }
  out_ << '\n' << std::flush;
}

void TableWriter::cell(const std::string &text, size_t width, bool first) {
  if (!first) out_ << "  ";
  // Longer text is written whole and shifts the rest of its line; the test also keeps the unsigned
  // subtraction from wrapping.
  if (text.size() < width) out_ << std::string(width - text.size(), ' ');
  out_ << text;
}

void TableWriter::row(DurationTicks time, const std::string &calendar,
                      const std::vector<std::string> &values) {
  cell(format_clock(time), kTimeWidth, true);
  if (with_calendar_) cell(calendar, kCalendarWidth, false);
  // Values beyond the headings have no width and are dropped.
  for (size_t i = 0; i < values.size() && i < widths_.size(); ++i)
    cell(values[i], widths_[i], false);
  out_ << '\n' << std::flush;
}

std::string csv_field(const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // An inner quote is doubled: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

CsvWriter::CsvWriter(std::ostream &out, const std::vector<std::string> &expressions) : out_(out) {
  out_ << "time_s";
  for (const std::string &e : expressions) out_ << ',' << csv_field(e);
  out_ << '\n' << std::flush;
}

void CsvWriter::row(DurationTicks time, const std::vector<std::string> &values) {
  out_ << format_seconds(time);
  for (const std::string &v : values) out_ << ',' << csv_field(v);
  out_ << '\n' << std::flush;
}

}  // namespace vboard
