/*
 * Computes one tracking pass: shaft angles from the samples, the calendar copied into g, then the
 * solar position. The calendar and position steps share data only through g, so get_time must run
 * before set_coordinate.
 */
#include "literal_tracking.h"

#include <math.h>

namespace literal {

uint32_t shaft_angle(uint32_t sample) {
  // The cast drops the fraction: 1000 / 13.65 = 73.26 gives 73.
  return (uint32_t)((double)sample / 13.65);
}

void get_time(Globals &g, const Time &gTime, const Date &gDate) {
  g.hour = gTime.Hours;
  g.minutes = gTime.Minutes;
  g.seconds = gTime.Seconds;
  g.month = gDate.Month;
  g.day = gDate.Date;

  // Computed only while the latch is open. March 10 at 09:00 gives 2 * 30.4 + 10 = 70.8, stored as
  // 70; from 12:00 on it would be 71.
  if (g.day_flag == 0) {
    double n = (double)((int32_t)g.month - 1);
    n = n * 30.4;
    n = n + (double)g.day;
    if (g.hour >= 12) {
      n = n + 1.0;
    }
    g.day_of_year = (uint32_t)n;
    g.day_flag = 1;
  }
  // During 00:00 each pass reopens the latch, so the next pass computes the day again.
  if (g.hour == 0 && g.minutes == 0 && g.day_flag == 1) {
    g.day_flag = 0;
  }
}

void set_coordinate(Globals &g) {
  if (g.hour >= 12 && g.minutes == 0) {
    g.ST = (float)((int32_t)g.hour - 12);
  } else {
    g.ST = (float)((int32_t)g.hour + 12);
  }

  float a = (float)g.day_of_year + 284.0f;
  a = a / 365.0f;
  a = a * 360.0f;
  a = a * 0.017f;
  g.D = (sinf(a) * 23.45f) * 0.017f;

  float p = sinf(g.D) * sinf(g.W);
  float q = cosf(g.D) * cosf(g.W);
  float w = ((g.ST - 12.0f) * 15.0f) * 0.017f;
  float x = p + (q * cosf(w));
  g.Height = asinf(x);

  float numerator = sinf(g.D) - (sinf(g.Height) * sinf(g.W));
  float denominator = cosf(g.Height) * cosf(g.W);
  g.A = acosf(numerator / denominator) * 57.29f;

  g.H = g.Height * 57.29f;
}

void tracking_pass(Globals &g, const uint32_t *adc_val, const Time &gTime, const Date &gDate) {
  g.motor_rad_1 = shaft_angle(adc_val[0]);
  g.motor_rad_2 = shaft_angle(adc_val[1]);
  get_time(g, gTime, gDate);
  set_coordinate(g);
}

}  // namespace literal
