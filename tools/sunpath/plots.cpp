#include "plots.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

void error_panel(std::ostream &gp, const std::string &csv, const char *label, const char *column) {
  const std::string value = col(column);
  const std::string day = col("daylight");
  gp << "set ylabel '" << label << "'\n"
     << "plot " << quoted(csv) << " skip 1 using 1:(" << day << " == 0 ? " << value
     << " : NaN) with points pt 7 ps 0.15 lc rgb '#b0b0b0' title 'reference sun below the "
        "horizon', \\\n"
     << "     '' skip 1 using 1:(" << day << " == 1 ? " << value
     << " : NaN) with points pt 7 ps 0.15 lc rgb '#1f5fbf' title 'daylight'\n";
}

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
  std::vector<char *> argv = {const_cast<char *>(program.c_str()),
                              const_cast<char *>(script.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    *error = "cannot run gnuplot (Debian package gnuplot-nox)";
    return false;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "gnuplot failed on '" + script + "'";
    return false;
  }
  return true;
}

}  // namespace

PlotDays choose_days(const std::vector<Sample> &samples, int64_t step_seconds) {
  struct Day {
    size_t readings = 0;
    double highest = -90;
  };
  std::map<std::string, Day> days;
  for (const Sample &s : samples) {
    Day &d = days[format_date(s.utc)];
    ++d.readings;
    if (s.reference.elevation_deg > d.highest) d.highest = s.reference.elevation_deg;
  }
  const size_t full = step_seconds > 0 ? static_cast<size_t>(kSecondsPerDay / step_seconds) : 0;
  bool any_full = false;
  for (const auto &entry : days) any_full = any_full || entry.second.readings >= full;

  PlotDays chosen;
  double summer = -1e9, winter = 1e9;
  for (const auto &[date, d] : days) {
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

std::string plot_script(const std::string &dir, const PlotDays &days, const Site &site,
                        double span_days) {
  char where[64];
  std::snprintf(where, sizeof where, "%.2f deg N, %.2f deg E", site.latitude_deg,
                site.longitude_deg);
  std::ostringstream gp;
  gp << "# Drawn by sunpath-report from the CSV files beside this script: gnuplot plots.gp\n"
     << "set terminal pngcairo size 1400,900 font 'sans,10'\n"
     << "set datafile separator ','\n"
     << "set grid\nset key outside top center horizontal\n";

  gp << "set output " << quoted(path_in(dir, kErrorPlot)) << "\n"
     << "set multiplot layout 2,1 title "
     << quoted(std::string("Firmware minus reference, ") + where + ", clock = UTC") << "\n"
     << "set xdata time\nset timefmt '%Y-%m-%dT%H:%M:%S'\n"
     << (span_days > 20 ? "set format x '%b %Y'\n" : "set format x \"%d %b\\n%H:%M\"\n")
     << "set xlabel 'UTC'\n";
  error_panel(gp, path_in(dir, kCsvFile), "elevation error H - reference (deg)",
              "err_elevation_deg");
  error_panel(gp, path_in(dir, kCsvFile), "azimuth error A - reference (deg)", "err_azimuth_deg");
  gp << "unset multiplot\nset xdata\nset format x '% h'\n";

  if (!days.summer.empty())
    day_plot(gp, dir, kSummerCsv, kSummerPlot, "highest", days.summer, where);
  if (!days.winter.empty())
    day_plot(gp, dir, kWinterCsv, kWinterPlot, "lowest", days.winter, where);
  return gp.str();
}

bool write_plots(const std::string &dir, const std::vector<Sample> &samples, const PlotDays &days,
                 const Site &site, std::vector<std::string> *files, std::string *error) {
  const double span_days =
      samples.empty() ? 0 : (samples.back().utc - samples.front().utc) / kSecondsPerDay;
  const std::pair<const std::string *, const char *> day_files[] = {{&days.summer, kSummerCsv},
                                                                    {&days.winter, kWinterCsv}};
  for (const auto &[date, file] : day_files) {
    if (date->empty()) continue;
    std::vector<const Sample *> rows;
    for (const Sample &s : samples) {
      if (format_date(s.utc) == *date) rows.push_back(&s);
    }
    if (!write_csv_file(path_in(dir, file), rows, error)) return false;
    files->push_back(path_in(dir, file));
  }

  const std::string script = path_in(dir, kPlotScript);
  std::ofstream out(script);
  out << plot_script(dir, days, site, span_days);
  out.close();
  if (!out) {
    *error = "cannot write '" + script + "'";
    return false;
  }
  files->push_back(script);
  if (!run_gnuplot(script, error)) return false;
  files->push_back(path_in(dir, kErrorPlot));
  if (!days.summer.empty()) files->push_back(path_in(dir, kSummerPlot));
  if (!days.winter.empty()) files->push_back(path_in(dir, kWinterPlot));
  return true;
}

}  // namespace sunpath
