// The report's figures: errors of elevation and azimuth over daylight samples (the reference
// sun above the horizon), by season and by time of day, and the text summary around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "error_stats.h"
#include "sample.h"
#include "sun_reference.h"

namespace sunpath {

struct GroupSummary {
  std::string name;
  size_t samples = 0;
  size_t daylight = 0;
  size_t below_in_daylight = 0;  // daylight samples with the firmware's sun below the horizon
  ErrorStats elevation;          // over the daylight samples
  ErrorStats azimuth;            // over the daylight samples
};

// The whole span; the seasons by the reference clock's month (meteorological, northern
// hemisphere: winter December to February, ...); the day in parts of three hours of the
// reference clock. Groups without samples are left out.
std::vector<GroupSummary> summarize(const std::vector<Sample> &samples);

// Where a day's sun stands highest, firmware and reference: the reference clock's time of
// each one's highest sample.
struct DayPeak {
  std::string date;
  double firmware_utc = 0, firmware_elevation = 0;
  double reference_utc = 0, reference_elevation = 0;
};
std::optional<DayPeak> day_peak(const std::vector<Sample> &samples, const std::string &date);

// What the summary says about how the report was made.
struct ReportFacts {
  std::string firmware;      // the image's path
  float W = 0;               // the firmware's latitude, radians
  Site site;                 // the site the reference assumes
  int64_t step_seconds = 0;  // between readings
  double awake_ms = 0;       // core awake before each reading
  uint32_t core_clock_hz = 0;
  std::string clock_note;     // how the reference clock was set against the firmware's
  size_t extended_wakes = 0;  // readings that needed the core awake longer for a whole pass
  std::string unmodelled;     // accesses to windows without a model: "RCC 11, ..."
  std::vector<std::string> plotted_days;  // "2019-06-21 (day-summer.png)", ...
  std::vector<std::string> files;
};

void write_summary(std::ostream &out, const ReportFacts &facts, const std::vector<Sample> &samples);

}  // namespace sunpath
