// The sun over one day as the page's sky chart draws it: the firmware's (its H and A as it
// computed them, one point per five minutes of its calendar) and the reference sun (libnova,
// as the sun-path report takes it: the site's latitude from the firmware's W, longitude 0,
// the firmware's calendar read as UTC) every ten minutes of the same date.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sun_reference.h"

namespace vboard::serve {

struct SunPoint {
  double minute = 0;     // of the day, 0..1440
  double elevation = 0;  // degrees
  double azimuth = 0;    // degrees from north: the firmware's A as it is, the reference's 0..360
};

struct CalendarDate {
  int year = 2000;
  int month = 1;
  int day = 1;
  bool operator==(const CalendarDate &o) const {
    return year == o.year && month == o.month && day == o.day;
  }
};

class SkyTracks {
 public:
  // A reading of the firmware's sun at `minute` of `date`; a new date starts both tracks anew.
  void add_firmware(const CalendarDate &date, double minute, double elevation, double azimuth);
  // The reference track of `date` at `site` (computed once per date and site).
  void update_reference(const CalendarDate &date, const sunpath::Site &site);
  void clear();

  const std::vector<SunPoint> &firmware() const { return firmware_; }
  const std::vector<SunPoint> &reference() const { return reference_; }

  static constexpr int kFirmwareStepMinutes = 5;
  static constexpr int kReferenceStepMinutes = 10;

 private:
  std::optional<CalendarDate> firmware_date_;
  std::vector<SunPoint> firmware_;
  int last_bucket_ = -1;
  std::optional<CalendarDate> reference_date_;
  sunpath::Site reference_site_;
  std::vector<SunPoint> reference_;
};

// The reference sun at `minute` of `date` (UTC) at `site`.
sunpath::ReferenceSun reference_sun_at(const CalendarDate &date, double minute,
                                       const sunpath::Site &site);

}  // namespace vboard::serve
