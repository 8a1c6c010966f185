// The calendar as the platform keeps it, computed independently on the host: dates of the
// 8-bit stored year (years after 2000), the day after each, and the Gregorian weekday.
#ifndef CALENDAR_RULE_H
#define CALENDAR_RULE_H

#include <cstdint>
#include <ostream>

struct CalendarDate {
  uint8_t year;  // years after 2000, 8 bits
  uint8_t month;
  uint8_t day;
  bool operator==(const CalendarDate &o) const {
    return year == o.year && month == o.month && day == o.day;
  }
};

std::ostream &operator<<(std::ostream &out, const CalendarDate &d);

// Leap year by the rule applied to the stored year: divisible by 4, and not by 100 unless by
// 400 (the Gregorian rule for 2000 + year, since 2000 is a multiple of 400).
bool is_leap_year(uint8_t year);
uint8_t days_in_month(uint8_t year, uint8_t month);
// The next day; after 31 December of year 255 comes 1 January of year 0.
CalendarDate next_day(CalendarDate d);
// Day of the week of 2000 + year, 0 = Sunday, from the days since 1 January 1970 (a
// Thursday) by the civil-from-days count of proleptic Gregorian dates.
uint8_t weekday(CalendarDate d);

#endif  // CALENDAR_RULE_H
