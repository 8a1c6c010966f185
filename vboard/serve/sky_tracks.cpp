/*
 * Collects two point lists for one day's sun: firmware readings thinned to one per time step, and
 * a reference curve recomputed when the date or site changes. Each list remembers its own date, so
 * either can restart without the other.
 */
#include "sky_tracks.h"

#include <cmath>

#include "utc_time.h"

namespace vboard::serve {

sunpath::ReferenceSun reference_sun_at(const CalendarDate &date, double minute,
                                       const sunpath::Site &site) {
  const double midnight =
      static_cast<double>(sunpath::utc_seconds({date.year, date.month, date.day, 0, 0, 0}));
  return sunpath::reference_sun(midnight + minute * 60.0, site);
}

void SkyTracks::add_firmware(const CalendarDate &date, double minute, double elevation,
                             double azimuth) {
  if (!firmware_date_ || !(*firmware_date_ == date)) {
    firmware_date_ = date;
    firmware_.clear();
    last_bucket_ = -1;
  }
  const int bucket = static_cast<int>(std::floor(minute / kFirmwareStepMinutes));
  // A reading that is not finite leaves last_bucket_ alone, so a later good one in the same step
  // still counts. Minutes 5.0 and 9.9 both give bucket 1: the first is kept.
  if (bucket == last_bucket_ || !std::isfinite(elevation) || !std::isfinite(azimuth)) return;
  last_bucket_ = bucket;
  firmware_.push_back({minute, elevation, azimuth});
}

void SkyTracks::update_reference(const CalendarDate &date, const sunpath::Site &site) {
  if (reference_date_ && *reference_date_ == date &&
      reference_site_.latitude_deg == site.latitude_deg &&
      reference_site_.longitude_deg == site.longitude_deg) {
    return;
  }
  reference_date_ = date;
  reference_site_ = site;
  reference_.clear();
  // 1440 is included, so the curve reaches the next midnight: 145 points.
  for (int minute = 0; minute <= 1440; minute += kReferenceStepMinutes) {
    const auto sun = reference_sun_at(date, minute, site);
    reference_.push_back({static_cast<double>(minute), sun.elevation_deg, sun.azimuth_deg});
  }
}

void SkyTracks::clear() {
  firmware_date_.reset();
  firmware_.clear();
  last_bucket_ = -1;
  reference_date_.reset();
  reference_.clear();
}

}  // namespace vboard::serve
