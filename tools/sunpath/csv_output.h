// The report's CSV: one header line, then one row per sample. Angles in degrees unless the
// name says radians; flags 0 or 1; NaN where a value is not a number.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sample.h"

namespace sunpath {

// The columns, in order.
inline constexpr std::array kCsvColumns{
    std::string_view("utc"),       // reference clock, YYYY-MM-DDTHH:MM:SS
    std::string_view("utc_hour"),  // its time of day in hours
    std::string_view("fw_month"),  // the firmware's calendar globals
    std::string_view("fw_day"),
    std::string_view("fw_hour"),
    std::string_view("fw_minutes"),
    std::string_view("fw_seconds"),
    std::string_view("fw_day_of_year"),
    std::string_view("fw_D_rad"),  // the firmware's results as it stores them
    std::string_view("fw_H_deg"),
    std::string_view("fw_A_deg"),
    std::string_view("fw_D_deg"),             // D x 180/pi
    std::string_view("ref_declination_deg"),  // the reference sun
    std::string_view("ref_elevation_deg"),
    std::string_view("ref_azimuth_deg"),         // from north through east, 0..360
    std::string_view("ref_azimuth_folded_deg"),  // from north, 0..180, as the firmware counts
    std::string_view("err_declination_deg"),     // firmware minus reference
    std::string_view("err_elevation_deg"),
    std::string_view("err_azimuth_deg"),
    std::string_view("daylight"),          // reference elevation > 0
    std::string_view("fw_below_horizon"),  // H < 0
    std::string_view("calendar_agrees"),   // the firmware's calendar is the reference clock's
    std::string_view("pass_whole"),        // D, H and A belong to the calendar read with them
};
// 1-based position of a column (as gnuplot counts them); 0 when there is none of that name.
int csv_column(std::string_view name);

void write_csv_header(std::ostream &out);
void write_csv_row(std::ostream &out, const Sample &sample);

// Writes the header and `samples` to `path`; false with *error when the file cannot be
// written.
bool write_csv_file(const std::string &path, const std::vector<const Sample *> &samples,
                    std::string *error);

}  // namespace sunpath
