/*
 * Reduces the samples to error figures per group and writes the text summary around them.
 * Predicates on the reference clock sort the samples into overlapping groups, each group's
 * daylight errors go through an ErrorSeries, and the resulting ErrorStats feed the table and the
 * lines under it. Each error enters its series with the sample's index in the full vector, so that
 * a largest error can be traced back to its reading; stats and samples used together must
 * therefore come from the same vector.
 */
#include "summary.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "utc_time.h"

namespace sunpath {
namespace {

// Groups overlap: a reading at 13:00 in July counts in the whole span, in summer and in 12-15 h.
struct Group {
  std::string name;
  std::function<bool(const Sample &)> contains;
};

std::vector<Group> groups() {
  std::vector<Group> g;
  // Stays first, since write_summary takes front() as the whole span.
  g.push_back({"whole span", [](const Sample &) { return true; }});
  const char *const seasons[] = {"winter (Dec-Feb)", "spring (Mar-May)", "summer (Jun-Aug)",
                                 "autumn (Sep-Nov)"};
  for (int season = 0; season < 4; ++season) {
    // December's 12 % 12 is 0, so months 12, 1 and 2 give 0, March to May 1, and September to
    // November 3, matching the order of the names. The season is captured by value because the
    // predicate outlives the loop variable.
    g.push_back({seasons[season],
                 [season](const Sample &s) { return civil_time(s.utc).month % 12 / 3 == season; }});
  }
  constexpr int kHoursPerPart = 3;
  for (int from = 0; from < 24; from += kHoursPerPart) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d-%02d h UTC", from, from + kHoursPerPart);
    g.push_back({name, [from](const Sample &s) {
                   const int hour = civil_time(s.utc).hour;
                   // Half-open, so a reading at 03:00 belongs to 03-06 and to no other part; as 24
                   // is divisible by the part length, the parts cover the day.
                   return hour >= from && hour < from + kHoursPerPart;
                 }});
  }
  return g;
}

std::string number(double value, int decimals) {
  // The library's own spelling of NaN varies and may carry a sign.
  if (std::isnan(value)) return "NaN";
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The dash for an empty whole avoids 0 / 0; 1 of 8 gives "12.5 %".
std::string percent(size_t part, size_t whole) {
  return whole == 0
             ? "-"
             : number(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1) + " %";
}

std::string clock_time(double utc) {
  // Eleven characters cover a date such as 2018-07-31 and one separator; substr would throw on a
  // shorter text.
  return format_utc(utc).substr(11);
}

// "largest RMS median" of a series, or dashes when it is empty.
std::string figures(const ErrorStats &s) {
  // Both formats fill 9 + 1 + 7 + 1 + 7 = 25 characters, the width of the error columns in
  // write_table's first header line, so the widths there and here change together.
  char text[64];
  if (s.count == 0) {
    std::snprintf(text, sizeof text, "%9s %7s %7s", "-", "-", "-");
  } else {
    std::snprintf(text, sizeof text, "%9.2f %7.2f %7.2f", s.largest, s.rms, s.median_abs);
  }
  return text;
}

void write_table(std::ostream &out, const std::vector<GroupSummary> &summaries) {
  char line[256];
  std::snprintf(line, sizeof line, "%-18s %8s %8s   %-25s   %-25s   %s\n", "", "readings",
                "daylight", "elevation error (deg)", "azimuth error (deg)",
                "firmware sun below the");
  out << line;
  std::snprintf(line, sizeof line, "%-18s %8s %8s   %9s %7s %7s   %9s %7s %7s   %s\n", "", "", "",
                "largest", "RMS", "median", "largest", "RMS", "median", "horizon in daylight");
  out << line;
  for (const GroupSummary &g : summaries) {
    // The share is of the group's daylight readings, so a group with only night readings shows
    // dashes instead of figures.
    std::snprintf(line, sizeof line, "%-18s %8zu %8zu   %s   %s   %s\n", g.name.c_str(), g.samples,
                  g.daylight, figures(g.elevation).c_str(), figures(g.azimuth).c_str(),
                  percent(g.below_in_daylight, g.daylight).c_str());
    out << line;
  }
}

void write_largest(std::ostream &out, const char *what, const ErrorStats &s,
                   const std::vector<Sample> &samples, bool azimuth) {
  // An empty series has no largest reading, so largest_at must not be used as an index.
  if (s.count == 0) return;
  const Sample &at = samples[s.largest_at];
  const double firmware = azimuth ? at.sun.A : at.sun.H;
  // The azimuth comes from the Difference because reference.azimuth_deg runs 0 to 360, whereas the
  // firmware's stays within 0 to 180.
  const double reference =
      azimuth ? at.difference.reference_azimuth_deg : at.reference.elevation_deg;
  out << "Largest " << what << " error: " << number(s.largest, 2) << " deg at "
      << format_utc(at.utc) << " UTC (firmware " << number(firmware, 2) << ", reference "
      << number(reference, 2) << ")\n";
}

}  // namespace

// Walks all samples once per group. Night readings raise only the samples count; the other counts
// and both error series take daylight readings alone.
std::vector<GroupSummary> summarize(const std::vector<Sample> &samples) {
  std::vector<GroupSummary> out;
  for (const Group &group : groups()) {
    GroupSummary g;
    g.name = group.name;
    ErrorSeries elevation, azimuth;
    for (size_t i = 0; i < samples.size(); ++i) {
      const Sample &s = samples[i];
      if (!group.contains(s)) continue;
      ++g.samples;
      if (!s.difference.daylight) continue;
      ++g.daylight;
      if (s.difference.firmware_below_horizon) ++g.below_in_daylight;
      elevation.add(s.difference.elevation_deg, i);
      azimuth.add(s.difference.azimuth_deg, i);
    }
    g.elevation = elevation.stats();
    g.azimuth = azimuth.stats();
    // Tests samples, not daylight: a group of night readings stays, with empty series. Without any
    // samples the result is empty, so a caller has to check before using front().
    if (g.samples > 0) out.push_back(g);
  }
  return out;
}

// Finds the two peaks independently in one pass, so their times may differ. No sample on the date
// gives nullopt, and the date must be spelled as format_date spells it.
std::optional<DayPeak> day_peak(const std::vector<Sample> &samples, const std::string &date) {
  std::optional<DayPeak> peak;
  for (const Sample &s : samples) {
    if (format_date(s.utc) != date) continue;
    // The first match seeds both peaks, which also lets negative elevations work; the strict
    // comparisons below keep the earlier of two equal readings.
    if (!peak) peak = DayPeak{date, s.utc, s.sun.H, s.utc, s.reference.elevation_deg};
    if (s.sun.H > peak->firmware_elevation) {
      peak->firmware_utc = s.utc;
      peak->firmware_elevation = s.sun.H;
    }
    if (s.reference.elevation_deg > peak->reference_elevation) {
      peak->reference_utc = s.utc;
      peak->reference_elevation = s.reference.elevation_deg;
    }
  }
  return peak;
}

// Works out the figures afresh from its arguments, so the report can call it once for the file and
// once for the output stream.
void write_summary(std::ostream &out, const ReportFacts &facts,
                   const std::vector<Sample> &samples) {
  out << "Sun-path accuracy of the firmware against libnova\n\n";
  out << "Firmware:  " << facts.firmware << " on the virtual board, every model of the chip "
      << "fitted; core clock " << number(facts.core_clock_hz / 1e6, 0) << " MHz at the end\n";
  // front() and back() need a sample; they are the span's ends because the samples arrive in time
  // order.
  if (!samples.empty()) {
    out << "Span:      " << format_utc(samples.front().utc) << " to "
        << format_utc(samples.back().utc) << " UTC, " << samples.size() << " readings, one every "
        << facts.step_seconds / 60 << " min in the middle of each step of the clock\n"
        << "           (the first minute of the hours 13 to 23, where the firmware takes the hour "
           "angle of 24 - hh,\n"
        << "           falls between readings); the core awake " << number(facts.awake_ms, 1)
        << " ms before each reading and across each\n"
        << "           midnight (the date rollover and the day latch), halted between while the "
           "peripherals run on\n";
  }
  if (!facts.unmodelled.empty()) {
    out << "Unmodelled: the firmware touched peripherals without a model (plain storage): "
        << facts.unmodelled << '\n';
  }
  out << "Site:      latitude W = " << number(facts.W, 4)
      << " rad = " << number(facts.site.latitude_deg, 4)
      << " deg N (the firmware's W x 180/pi), longitude " << number(facts.site.longitude_deg, 4)
      << " deg (Greenwich)\n";
  out << "Time:      the RTC is taken to show UTC, which on the Greenwich meridian is the site's "
         "local mean solar time:\n"
         "           a crystal clock keeps mean time, so the equation of time (up to 16 min, "
         "4 deg of hour angle)\n"
         "           stays in the errors, as it would on a mount whose clock was set right\n";
  out << "Clock:     " << facts.clock_note << '\n';
  out << "Reference: libnova (VSOP87 sun, precessed to the date, with aberration): geometric "
         "elevation of the\n"
         "           sun's centre, no refraction; its azimuth (0 south, 90 west) turned into "
         "the firmware's:\n"
         "           from north, folded to 0..180 so that east and west read alike\n";
  out << "Firmware:  H and A as stored (degrees by its factor 57.29); D (radians) as D x 180/pi "
         "degrees\n";
  out << "Errors:    firmware minus reference, degrees; over daylight readings (reference sun "
         "above the horizon);\n"
         "           largest = of the largest magnitude, with its sign; RMS = root mean square; "
         "median = median magnitude\n\n";

  const std::vector<GroupSummary> summaries = summarize(samples);
  write_table(out, summaries);
  out << '\n';
  if (!summaries.empty()) {
    const GroupSummary &whole = summaries.front();
    write_largest(out, "elevation", whole.elevation, samples, false);
    write_largest(out, "azimuth", whole.azimuth, samples, true);
    out << "Daylight with the firmware's sun below the horizon: "
        << percent(whole.below_in_daylight, whole.daylight) << " of the daylight readings ("
        << whole.below_in_daylight << " of " << whole.daylight << ")\n";
    if (whole.azimuth.nan_count > 0) {
      out << "Azimuth NaN: " << whole.azimuth.nan_count
          << " daylight readings (left out of the azimuth figures)\n";
    }
  }

  // Declination does not depend on the horizon, so night readings count here, unlike in the table.
  ErrorSeries declination;
  size_t calendar_agrees = 0, whole_passes = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    declination.add(samples[i].difference.declination_deg, i);
    calendar_agrees += samples[i].calendar_agrees ? 1 : 0;
    whole_passes += samples[i].pass_whole ? 1 : 0;
  }
  const ErrorStats d = declination.stats();
  if (d.count > 0) {
    out << "Declination error over all readings: largest " << number(d.largest, 3) << " deg, RMS "
        << number(d.rms, 3) << " deg (D x 180/pi against libnova)\n";
  }
  for (const std::string &day : facts.plotted_days) {
    // "2019-06-21 (day-summer.png)" yields "2019-06-21"; an entry without a space would be taken
    // whole, as find then gives npos.
    const std::string date = day.substr(0, day.find(' '));
    if (const auto peak = day_peak(samples, date)) {
      out << "Highest sun on " << day << ": firmware at " << clock_time(peak->firmware_utc)
          << " UTC (" << number(peak->firmware_elevation, 1) << " deg), reference at "
          << clock_time(peak->reference_utc) << " UTC (" << number(peak->reference_elevation, 1)
          << " deg)\n";
    }
  }
  out << "Firmware calendar against the reference clock: the same to the second in "
      << calendar_agrees << " of " << samples.size() << " readings\n";
  out << "Whole passes: D, H and A are the firmware formula's for the calendar read with them in "
      << whole_passes << " of " << samples.size() << " readings";
  if (facts.extended_wakes > 0) {
    out << " (" << facts.extended_wakes << " of them after keeping the core awake longer)";
  }
  out << '\n';
  if (!facts.files.empty()) {
    out << "\nFiles:\n";
    for (const std::string &f : facts.files) out << "  " << f << '\n';
  }
}

}  // namespace sunpath
