// The report's plots, drawn by gnuplot from the CSV files: the elevation and azimuth errors
// over the whole span, and the sun path of one summer and one winter day, firmware against
// reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sample.h"
#include "sun_reference.h"
#include "utc_time.h"

namespace sunpath {

// The two days to plot, as "YYYY-MM-DD" of the reference clock: among the days that have a
// reading in every step (any day with readings when none has), the one with the highest
// reference sun (summer) and the one with the lowest (winter). Empty without readings.
struct PlotDays {
  std::string summer;
  std::string winter;
};
PlotDays choose_days(const std::vector<Sample> &samples, int64_t step_seconds);

// Names of the files in the report directory.
inline constexpr const char *kCsvFile = "sunpath.csv";
inline constexpr const char *kSummaryFile = "summary.txt";
inline constexpr const char *kErrorPlot = "errors.png";
inline constexpr const char *kSummerPlot = "day-summer.png";
inline constexpr const char *kWinterPlot = "day-winter.png";
inline constexpr const char *kSummerCsv = "day-summer.csv";
inline constexpr const char *kWinterCsv = "day-winter.csv";
inline constexpr const char *kPlotScript = "plots.gp";

// The days and the time of day that the error map covers: from the midnight before the first
// reading to the one after the last (UTC, seconds since 1970), a cell per step.
struct ErrorMapSpan {
  double first_utc = 0;
  double end_utc = kSecondsPerDay;
  int64_t step_seconds = 900;
};

// The span of the readings, whole days, and their step (the first two readings apart).
ErrorMapSpan error_map_span(const std::vector<Sample> &samples);

// The gnuplot script that draws the three plots from the CSV files in `dir`: the error map
// (elevation and azimuth error by date and hour of day over daylight, night in grey) and the
// sun path of the two days.
std::string plot_script(const std::string &dir, const PlotDays &days, const Site &site,
                        const ErrorMapSpan &span);

// Writes the two days' CSV files and the script into `dir` (which holds the report's CSV),
// runs gnuplot on it, and appends the paths of what it wrote to *files; false with *error when
// a file cannot be written or gnuplot fails.
bool write_plots(const std::string &dir, const std::vector<Sample> &samples, const PlotDays &days,
                 const Site &site, std::vector<std::string> *files, std::string *error);

}  // namespace sunpath
