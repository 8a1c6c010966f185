// Literal transcription of one pass of the tracking loop: the sample-to-angle division by
// 13.65 in double precision, the calendar sampling with its day latch, and the solar position
// with every operation in its fixed order, sinf(D), sinf(W) and cosf(W) computed where each
// step uses them and no clamp of the arccosine argument. It is the bit-exact reference of the
// fast tracking core (Inc/tracking.h) and the baseline of the cost benchmark, so it builds for
// the host and for the target alike: no host-only code in here.
#ifndef LITERAL_TRACKING_H
#define LITERAL_TRACKING_H

#include <cstdint>

namespace literal {

// The application globals that one pass reads and writes, with their qualifiers and start
// values.
struct Globals {
  volatile uint8_t hour = 0;
  volatile uint8_t minutes = 0;
  volatile uint8_t seconds = 0;
  volatile uint8_t day = 0;
  volatile uint8_t month = 0;
  volatile uint32_t day_flag = 0;
  volatile uint32_t day_of_year = 0;
  volatile float W = 0.942f;
  volatile float D = 0.0f;
  volatile float H = 0.0f;
  volatile float A = 0.0f;
  volatile float ST = 0.0f;
  volatile float Height = 0.0f;
  volatile uint32_t motor_rad_1 = 0;
  volatile uint32_t motor_rad_2 = 0;
};

// The two calendar records as the calendar reads fill them.
struct Time {
  uint8_t Hours;
  uint8_t Minutes;
  uint8_t Seconds;
};
struct Date {
  uint8_t WeekDay;
  uint8_t Month;
  uint8_t Date;
  uint8_t Year;
};

// Angle of one sample: double division by 13.65, truncated.
uint32_t shaft_angle(uint32_t sample);

// Steps 2 to 4 of the calendar sampling, on records that the reads have filled.
void get_time(Globals &g, const Time &gTime, const Date &gDate);

// The solar position from g.hour, g.minutes, g.day_of_year and g.W.
void set_coordinate(Globals &g);

// One pass: both shaft angles from adc_val[0] and adc_val[1], the calendar, the solar position.
void tracking_pass(Globals &g, const uint32_t *adc_val, const Time &gTime, const Date &gDate);

}  // namespace literal

#endif  // LITERAL_TRACKING_H
