/*
 * Picks the days worth plotting, writes their CSV files, generates a gnuplot script and runs
 * gnuplot on it. The script refers to columns by the numbers csv_column() gives, so it follows the
 * CSV layout. write_plots() ties the steps together: the day files and the script must be complete
 * on disk before gnuplot starts, and the report's main CSV must already be in the directory, since
 * the error map reads it and nothing here writes it.
 */
#include "plots.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "csv_output.h"
#include "utc_time.h"

namespace sunpath {
namespace {

// A gnuplot string literal: single quotes, a quote inside doubled.
std::string quoted(const std::string &text) {
  // A path such as it's.csv becomes 'it''s.csv'; unescaped, the quote would end the literal early.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string path_in(const std::string &dir, const char *file) {
  return dir + "/" + file;
}

// A CSV column by name: its number in a `using` list ...
std::string num(std::string_view name) {
  return std::to_string(csv_column(name));
}
// ... and its value inside an expression there.
std::string col(std::string_view name) {
  return "column(" + num(name) + ")";
}

// One panel of the error map: a cell per reading at its date (x) and hour of day (y), coloured
// by the error over daylight; the readings with the reference sun below the horizon in grey.
void error_panel(std::ostream &gp, const std::string &csv, const ErrorMapSpan &span,
                 const char *label, const char *column, int range) {
  // The date is parsed with an explicit format and then cut to its midnight, so the readings of
  // one day share the same x and stack into one column of the map.
  const std::string t = "timecolumn(" + num("utc") + ", '%Y-%m-%dT%H:%M:%S')";
  const std::string day = "(floor(" + t + " / 86400) * 86400)";
  const std::string hour = col("utc_hour");
  // Half a step in hours: 900 s / 7200 = 0.125 h, so a reading at 06:00 fills the cell from 5.875
  // to 6.125.
  const std::string half_step = std::to_string(static_cast<double>(span.step_seconds) / 7200.0);
  const std::string daylight = col("daylight");
  // x, y, then the cell's corners: its day, and its step around the hour of the reading; the
  // rows of the other kind get no cell (y NaN).
  const auto cell = [&](const char *kind) {
    // kind is compared with the daylight flag of the CSV, "1" or "0", so each reading gets a cell
    // in one of the two plots below and NaN in the other.
    const std::string y = "(" + daylight + " == " + kind + " ? " + hour + " : NaN)";
    return "(" + day + " + 43200):" + y + ":" + day + ":(" + day + " + 86400):(" + y + " - " +
           half_step + "):(" + y + " + " + half_step + ")";
  };
  // The colour range is symmetric, which puts the middle of the palette at zero error. The tics
  // fall at thirds of it: 30 for a range of 90, 60 for 180.
  gp << "set cblabel 'error (deg)' offset 1,0\n"
     << "set cbrange [-" << range << ":" << range << "]\n"
     << "set cbtics " << range / 3 << "\n"
     << "set title '" << label << ", over daylight'\n"
     << "plot " << quoted(csv) << " skip 1 using " << cell("1") << ":(" << col(column) << ")"
     << " with boxxyerror fs solid noborder lc palette notitle, \\\n"
     << "     '' skip 1 using " << cell("0")
     << " with boxxyerror fs solid noborder lc rgb '#c8c8c8' "
        "title 'reference sun below the horizon (no error taken)'\n";
}

// Draws one day as two stacked panels, elevation above azimuth. The firmware is drawn in steps,
// each reading held until the next, against a smooth reference line. The closing commands end the
// multiplot and release the ranges, so the next plot starts without them.
void day_plot(std::ostream &gp, const std::string &dir, const char *csv_file, const char *png,
              const std::string &which, const std::string &date, const std::string &where) {
  const std::string csv = path_in(dir, csv_file);
  const std::string hour = num("utc_hour");
  gp << "set output " << quoted(path_in(dir, png)) << "\n"
     << "set multiplot layout 2,1 title "
     << quoted("Sun path on " + date + ", the day of the " + which + " sun in the span, " + where +
               ": firmware against libnova")
     << "\n"
     << "set xrange [0:24]\nset xtics 0,3,24\nset xlabel 'UTC (hours)'\n"
     << "set ylabel 'elevation (deg)'\nset yrange [-90:90]\n"
     << "plot 0 with lines lc rgb '#808080' dt 2 notitle, \\\n"
     << "     " << quoted(csv) << " skip 1 using " << hour << ":" << num("ref_elevation_deg")
     << " with lines lw 2 lc rgb '#d08000' title 'reference', \\\n"
     << "     '' skip 1 using " << hour << ":" << num("fw_H_deg")
     << " with steps lw 2 lc rgb '#1f5fbf' title 'firmware H'\n"
     << "set ylabel 'azimuth from north, east = west (deg)'\nset yrange [0:180]\n"
     << "plot " << quoted(csv) << " skip 1 using " << hour << ":" << num("ref_azimuth_folded_deg")
     << " with lines lw 2 lc rgb '#d08000' title 'reference, folded to 0..180', \\\n"
     << "     '' skip 1 using " << hour << ":" << num("fw_A_deg")
     << " with steps lw 2 lc rgb '#1f5fbf' title 'firmware A'\n"
     << "unset multiplot\nset autoscale\n";
}

bool run_gnuplot(const std::string &script, std::string *error) {
  const std::string program = "gnuplot";
  // argv points into program and script, which outlive the call. No shell is involved, so a path
  // with spaces or quotes needs no escaping here.
  std::vector<char *> argv = {const_cast<char *>(program.c_str()),
                              const_cast<char *>(script.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    *error = "cannot run gnuplot (Debian package gnuplot-nox)";
    return false;
  }
  int status = 0;
  // The order of the tests matters: status means something only if waitpid() returned this child,
  // and the exit code only if the child exited rather than died by a signal.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "gnuplot failed on '" + script + "'";
    return false;
  }
  return true;
}

}  // namespace

// Groups the readings by date, notes the highest reference sun of each day, and compares the days
// by that figure.
PlotDays choose_days(const std::vector<Sample> &samples, int64_t step_seconds) {
  struct Day {
    size_t readings = 0;
    double highest = -90;
  };
  // The date strings sort chronologically, so the days are visited in order and, with the strict
  // comparisons below, the earliest wins a tie. A single day is chosen as both summer and winter.
  std::map<std::string, Day> days;
  for (const Sample &s : samples) {
    Day &d = days[format_date(s.utc)];
    ++d.readings;
    if (s.reference.elevation_deg > d.highest) d.highest = s.reference.elevation_deg;
  }
  // A step of 900 s makes a full day 96 readings. A step of 0 or less avoids the division and lets
  // every day count as full.
  const size_t full = step_seconds > 0 ? static_cast<size_t>(kSecondsPerDay / step_seconds) : 0;
  bool any_full = false;
  for (const auto &entry : days) any_full = any_full || entry.second.readings >= full;

  PlotDays chosen;
  double summer = -1e9, winter = 1e9;
  for (const auto &[date, d] : days) {
    // A partial day could win falsely: one that starts in the evening has seen no high sun and
    // would look like the lowest day of the year.
    if (any_full && d.readings < full) continue;
    if (d.highest > summer) {
      summer = d.highest;
      chosen.summer = date;
    }
    if (d.highest < winter) {
      winter = d.highest;
      chosen.winter = date;
    }
  }
  return chosen;
}

ErrorMapSpan error_map_span(const std::vector<Sample> &samples) {
  ErrorMapSpan span;
  if (!samples.empty()) {
    span.first_utc = std::floor(samples.front().utc / kSecondsPerDay) * kSecondsPerDay;
    // A last reading exactly at midnight belongs to the day it opens: 172800 s gives an end of
    // 259200 s, not 172800. The end is therefore later than the last reading.
    span.end_utc = (std::floor(samples.back().utc / kSecondsPerDay) + 1) * kSecondsPerDay;
  }
  // With fewer than two readings the default step of ErrorMapSpan stays.
  if (samples.size() > 1) {
    span.step_seconds = static_cast<int64_t>(std::lround(samples[1].utc - samples[0].utc));
  }
  return span;
}

// Builds the script as text without touching the disk. Settings in gnuplot persist from one plot
// to the next, so the order of the sections matters.
std::string plot_script(const std::string &dir, const PlotDays &days, const Site &site,
                        const ErrorMapSpan &span) {
  char where[64];
  std::snprintf(where, sizeof where, "%.2f deg N, %.2f deg E", site.latitude_deg,
                site.longitude_deg);
  std::ostringstream gp;
  gp << "# Drawn by sunpath-report from the CSV files beside this script: gnuplot plots.gp\n"
     << "set terminal pngcairo size 1400,900 font 'sans,10'\n"
     << "set datafile separator ','\n"
     << "set grid\nset key outside top center horizontal\n";

  // The error map: date against hour of day, the axis spanning the days read and no more.
  const double span_days = (span.end_utc - span.first_utc) / kSecondsPerDay;
  gp << "set output " << quoted(path_in(dir, kErrorPlot)) << "\n"
     << "set multiplot layout 2,1 title "
     << quoted(std::string("Firmware minus reference by date and hour of day, ") + where +
               ", clock = UTC")
     << "\n"
     << "set palette defined (-1 '#2c4f9e', -0.5 '#8fb3de', 0 '#f7f7f7', 0.5 '#e8a07c', "
        "1 '#a8231f')\n"
     << "set xdata time\nset timefmt '%Y-%m-%dT%H:%M:%S'\n"
     << "set xrange [" << quoted(format_utc(span.first_utc)) << ":"
     << quoted(format_utc(span.end_utc)) << "]\n"
     << "set format x '%d %b %Y'\n"
     << "set xtics "
     << (span_days > 62   ? 30
         : span_days > 14 ? 7
                          : 1) *
            kSecondsPerDay
     << "\n"
     << "set xlabel 'date (UTC)'\n"
     << "set ylabel 'hour of day (UTC)'\nset yrange [0:24]\nset ytics 0,3,24\n"
     << "set grid front\n";
  // The limits differ because elevation errors are scaled to 90 degrees and folded azimuths can
  // lie up to 180 apart.
  error_panel(gp, path_in(dir, kCsvFile), span, "elevation error H - reference (deg)",
              "err_elevation_deg", 90);
  error_panel(gp, path_in(dir, kCsvFile), span, "azimuth error A - reference (deg)",
              "err_azimuth_deg", 180);
  // Undoes the time axis, the fixed ranges and tics, and the front grid of the error map; the day
  // plots use plain hours on x and would otherwise be read as dates.
  gp << "unset multiplot\nunset title\nunset cblabel\nset cbrange [*:*]\nset grid back\n"
     << "set xdata\nset format x '% h'\nset xrange [*:*]\nset xtics autofreq\n"
     << "set ytics autofreq\nset ylabel\n";

  // An empty date means that no day was chosen; write_plots() skips the same day's CSV, so the
  // script does not name a file that was not written.
  if (!days.summer.empty())
    day_plot(gp, dir, kSummerCsv, kSummerPlot, "highest", days.summer, where);
  if (!days.winter.empty())
    day_plot(gp, dir, kWinterCsv, kWinterPlot, "lowest", days.winter, where);
  return gp.str();
}

// Paths are appended to *files as each output succeeds, so after a failure the list still names
// what was finished before it.
bool write_plots(const std::string &dir, const std::vector<Sample> &samples, const PlotDays &days,
                 const Site &site, std::vector<std::string> *files, std::string *error) {
  const ErrorMapSpan span = error_map_span(samples);
  const std::pair<const std::string *, const char *> day_files[] = {{&days.summer, kSummerCsv},
                                                                    {&days.winter, kWinterCsv}};
  for (const auto &[date, file] : day_files) {
    if (date->empty()) continue;
    std::vector<const Sample *> rows;
    for (const Sample &s : samples) {
      // choose_days() made its dates with the same format_date(), so plain string equality selects
      // the day's readings. The rows point into samples and are used before it can change.
      if (format_date(s.utc) == *date) rows.push_back(&s);
    }
    if (!write_csv_file(path_in(dir, file), rows, error)) return false;
    files->push_back(path_in(dir, file));
  }

  const std::string script = path_in(dir, kPlotScript);
  std::ofstream out(script);
  out << plot_script(dir, days, site, span);
  // gnuplot opens the script by its path, so the text has to be flushed first; closing also brings
  // a late write error into the stream state.
  out.close();
  if (!out) {
    *error = "cannot write '" + script + "'";
    return false;
  }
  files->push_back(script);
  if (!run_gnuplot(script, error)) return false;
  // The images are listed once gnuplot has reported success, under the same conditions by which
  // plot_script() draws them.
  files->push_back(path_in(dir, kErrorPlot));
  if (!days.summer.empty()) files->push_back(path_in(dir, kSummerPlot));
  if (!days.winter.empty()) files->push_back(path_in(dir, kWinterPlot));
  return true;
}

}  // namespace sunpath
