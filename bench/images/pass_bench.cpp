// Cost of one tracking pass on the chip: the fast tracking core that the firmware runs,
// against the literal transcription that the host tests keep as its bit-exact reference.
// The bench tool on the virtual board writes the inputs below, calls each pass as a debugger
// would, counts the instructions it takes and compares the two results.
#include <cstdint>

#include "literal_tracking.h"
#include "tracking.h"

extern "C" {
// Inputs of one pass: the two samples, and the calendar reading that the reads return.
volatile uint32_t bench_adc_val[4];
volatile uint8_t bench_hour;
volatile uint8_t bench_minutes;
volatile uint8_t bench_day;
volatile uint8_t bench_month;
// The application state of each pass, laid out as the firmware's globals.
literal::Globals bench_literal;
literal::Globals bench_fast;

void bench_literal_pass(void);
void bench_fast_pass(void);
}

namespace {

uint32_t adc_val_copy[4];

}  // namespace

// The literal pass, with the calendar records filled as the reads would fill them.
void bench_literal_pass(void) {
  const literal::Time time{bench_hour, bench_minutes, 0};
  const literal::Date date{0, bench_month, bench_day, 18};
  for (int i = 0; i < 4; ++i) adc_val_copy[i] = bench_adc_val[i];
  literal::tracking_pass(bench_literal, adc_val_copy, time, date);
}

// The fast pass, with the same loads and stores of the globals as the firmware's main loop,
// get_time and set_coordinate.
void bench_fast_pass(void) {
  literal::Globals &g = bench_fast;
  g.motor_rad_1 = tracking::shaft_angle(bench_adc_val[0]);
  g.motor_rad_2 = tracking::shaft_angle(bench_adc_val[1]);

  const tracking::CalendarReading reading{bench_hour, bench_minutes, 0, bench_day, bench_month};
  const tracking::CalendarState previous{{g.hour, g.minutes, g.seconds, g.day, g.month},
                                         {g.day_flag, g.day_of_year}};
  const tracking::CalendarState now = tracking::calendar_pass(previous, true, reading);
  g.hour = now.calendar.hour;
  g.minutes = now.calendar.minutes;
  g.seconds = now.calendar.seconds;
  g.month = now.calendar.month;
  g.day = now.calendar.day;
  g.day_flag = now.latch.day_flag;
  g.day_of_year = now.latch.day_of_year;

  const tracking::SolarPosition sun =
      tracking::solar_position(g.hour, g.minutes, g.day_of_year, g.W);
  g.ST = sun.ST;
  g.D = sun.D;
  g.Height = sun.Height;
  g.A = sun.A;
  g.H = sun.H;
}

int main(void) {
  for (;;) {
  }
}
