// The reference sun: the sun's position for a site and a UTC time from libnova.
//
// The chain of libnova calls: ln_get_solar_geom_coords gives the sun's geometric ecliptic
// position from VSOP87; libnova 0.16 refers it to the ecliptic and equinox of J2000, not of
// date (its longitude is off the equinox of date by the precession since 2000, 0.26 degrees in
// 2018), and ln_get_solar_equ_coords turns that into right ascension and declination with the
// obliquity of date and no precession, which moves the sun's hour angle by about as much. So
// the position goes from the J2000 ecliptic to the J2000 equator (ln_get_equ_from_ecl at
// J2000.0), is precessed to the date (ln_get_equ_prec), gets the annual aberration
// (ln_get_equ_aber), and becomes altitude and azimuth at the site with the mean sidereal time
// (ln_get_hrz_from_equ). Left out, each well below 0.01 degrees: nutation (mostly cancelled by
// the mean sidereal time), the sun's parallax (0.0024 degrees), and the difference between UT
// and the dynamical time of VSOP87 (a minute, 0.0008 degrees of the sun's motion).
//
// The elevation is geometric: the sun's centre, without atmospheric refraction, as the
// firmware's formula has it.
#pragma once

namespace sunpath {

struct Site {
  double latitude_deg = 0;   // north positive
  double longitude_deg = 0;  // east positive
};

struct ReferenceSun {
  double declination_deg = 0;
  double elevation_deg = 0;  // geometric, of the sun's centre
  double azimuth_deg = 0;    // from north through east, 0..360
};

ReferenceSun reference_sun(double utc, const Site &site);

// libnova's azimuth counts from south through west (0 south, 90 west, 180 north, 270 east);
// this gives the same direction counted from north through east, 0..360.
double azimuth_from_north(double libnova_azimuth_deg);

// The firmware's kind of azimuth: the angle from north, 0..180, with east and west alike
// (its arccosine cannot tell them apart). 90 east and 90 west both give 90.
double folded_azimuth(double azimuth_from_north_deg);

}  // namespace sunpath
