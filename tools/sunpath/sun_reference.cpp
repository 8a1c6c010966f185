/*
 * Turns a UTC instant and a site into the sun's declination, elevation and azimuth, each libnova
 * step filling the struct that the next one reads, so the calls cannot be reordered.
 */
#include "sun_reference.h"

#include <libnova/aberration.h>
#include <libnova/precession.h>
#include <libnova/solar.h>
#include <libnova/transform.h>

#include <cmath>

#include "utc_time.h"

namespace sunpath {
namespace {

constexpr double kJ2000 = 2451545.0;  // Julian day of the epoch J2000.0

}  // namespace

ReferenceSun reference_sun(double utc, const Site &site) {
  const double jd = julian_day(utc);
  ln_helio_posn geometric{};
  ln_get_solar_geom_coords(jd, &geometric);
  ln_lnlat_posn ecliptic_j2000{geometric.L, geometric.B};
  ln_equ_posn equator_j2000{};
  ln_get_equ_from_ecl(&ecliptic_j2000, kJ2000, &equator_j2000);
  ln_equ_posn mean_of_date{};
  ln_get_equ_prec(&equator_j2000, jd, &mean_of_date);
  ln_equ_posn apparent{};
  ln_get_equ_aber(&mean_of_date, jd, &apparent);

  // The initializer takes longitude first, the reverse of Site.
  ln_lnlat_posn observer{site.longitude_deg, site.latitude_deg};
  ln_hrz_posn horizontal{};
  ln_get_hrz_from_equ(&apparent, &observer, jd, &horizontal);
  return {apparent.dec, horizontal.alt, azimuth_from_north(horizontal.az)};
}

double azimuth_from_north(double libnova_azimuth_deg) {
  // South, 0, gives 180 and east, 270, gives 450, wrapped to 90; fmod keeps its argument's sign,
  // hence the correction for negative results.
  const double from_north = std::fmod(libnova_azimuth_deg + 180.0, 360.0);
  return from_north < 0 ? from_north + 360.0 : from_north;
}

double folded_azimuth(double azimuth_from_north_deg) {
  double a = std::fmod(azimuth_from_north_deg, 360.0);
  if (a < 0) a += 360.0;
  // West, 270, folds to 90.
  return a <= 180.0 ? a : 360.0 - a;
}

}  // namespace sunpath
