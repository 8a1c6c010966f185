/*
 * Integer calendar arithmetic on the 8-bit stored year: next_day finds month ends through
 * days_in_month, while weekday counts days without either.
 */
#include "calendar_rule.h"

std::ostream &operator<<(std::ostream &out, const CalendarDate &d) {
  // Unary plus promotes the uint8_t fields to int, so they print as numbers, not characters.
  return out << 2000 + d.year << '-' << +d.month << '-' << +d.day;
}

bool is_leap_year(uint8_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

uint8_t days_in_month(uint8_t year, uint8_t month) {
  static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[(month - 1) % 12];
}

CalendarDate next_day(CalendarDate d) {
  if (d.day < days_in_month(d.year, d.month)) return {d.year, d.month, uint8_t(d.day + 1)};
  if (d.month < 12) return {d.year, uint8_t(d.month + 1), 1};
  return {uint8_t(d.year + 1), 1, 1};
}

uint8_t weekday(CalendarDate d) {
  // Days from 1970-01-01 of a proleptic Gregorian date: years counted from March on, so that
  // the leap day ends the year.
  const int64_t y = 2000 + d.year - (d.month <= 2 ? 1 : 0);
  const int64_t era = y / 400;
  const int64_t year_of_era = y - era * 400;
  const int64_t month_from_march = (d.month + 9) % 12;
  // Days before the month, with March as 0: July is 4, giving (612 + 2) / 5 = 122.
  const int64_t day_of_year = (153 * month_from_march + 2) / 5 + d.day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const int64_t days = era * 146097 + day_of_era - 719468;
  // 31 July 2018 gives days = 17743, and 17747 % 7 = 2, Tuesday; dates from 2000 on keep days
  // positive.
  return static_cast<uint8_t>((days + 4) % 7);
}
