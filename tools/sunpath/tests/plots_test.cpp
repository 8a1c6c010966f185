// The error map: its date axis spans the days read and no more (no empty month at either
// end), its other axis is the hour of the day, and each reading is a cell of its step.
#include "plots.h"

#include <gtest/gtest.h>

namespace sunpath {
namespace {

Sample at(const char *utc) {
  Sample s;
  s.utc = static_cast<double>(*parse_utc(utc));
  return s;
}

TEST(ErrorMap, DateAxisSpansTheDaysReadAndCellsTheStep) {
  const std::vector<Sample> samples = {at("2018-07-31T15:07:30"), at("2018-07-31T15:22:30"),
                                       at("2018-08-29T14:52:30")};
  const ErrorMapSpan span = error_map_span(samples);
  EXPECT_EQ(format_utc(span.first_utc), "2018-07-31T00:00:00");
  EXPECT_EQ(format_utc(span.end_utc), "2018-08-30T00:00:00");
  EXPECT_EQ(span.step_seconds, 900);

  const std::string gp = plot_script("out", PlotDays{}, Site{53.97, 0}, span);
  EXPECT_NE(gp.find("set xrange ['2018-07-31T00:00:00':'2018-08-30T00:00:00']"), std::string::npos)
      << gp;
  EXPECT_NE(gp.find("set ylabel 'hour of day (UTC)'\nset yrange [0:24]"), std::string::npos);
  // Half a 15-minute step, in hours, above and below the reading's hour.
  EXPECT_NE(gp.find(" - 0.125000):("), std::string::npos) << gp;
}

}  // namespace
}  // namespace sunpath
