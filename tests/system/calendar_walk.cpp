#include "calendar_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <sstream>

#include "clock_controller.h"
#include "real_time_clock.h"

void CalendarWalk::wake_at(uint32_t time_of_day) {
  const vboard::RealTimeClock &rtc = *fw_.chip().rtc;
  const uint32_t rtc_hz = fw_.chip().rcc->hz(vboard::Clock::Rtc);
  ASSERT_NE(rtc_hz, 0U) << "the RTC has no clock";
  const vboard::Ticks cycle = vboard::kTicksPerSecond / rtc_hz;
  const vboard::Ticks second = (uint64_t{rtc.prescaler_reload()} + 1U) * cycle;
  const uint32_t now_of_day = rtc.counter_now() % kSecondsPerDay;
  uint32_t ahead = (time_of_day + kSecondsPerDay - now_of_day) % kSecondsPerDay;
  if (ahead == 0) ahead = kSecondsPerDay;
  // The divider counts down to 0 and the counter steps as it reloads: the next step comes
  // DIV + 1 cycles from now (less the part of the current cycle gone), the one that shows
  // the time of day `ahead` - 1 seconds later.
  const vboard::Ticks end =
      (uint64_t{rtc.divider_now()} + 1U) * cycle + (ahead - 1U) * second + second / 2;
  fw_.board().halt_for(end - awake_);
  fw_.board().run_for(awake_);
}

TrackingSample CalendarWalk::sample() {
  const auto u8 = [&](const char *e) { return static_cast<uint8_t>(fw_.value(e)); };
  const auto u32 = [&](const char *e) { return static_cast<uint32_t>(fw_.value(e)); };
  TrackingSample s{};
  s.hour = u8("hour");
  s.minutes = u8("minutes");
  s.seconds = u8("seconds");
  s.day = u8("day");
  s.month = u8("month");
  s.day_flag = u32("day_flag");
  s.day_of_year = u32("day_of_year");
  s.D = fw_.real("D");
  s.H = fw_.real("H");
  s.A = fw_.real("A");
  s.adc_val[0] = u32("adc_val[0]");
  s.adc_val[1] = u32("adc_val[1]");
  s.motor_rad_1 = u32("motor_rad_1");
  s.motor_rad_2 = u32("motor_rad_2");
  s.year = u8("hrtc.DateToUpdate.Year");
  s.date_month = u8("hrtc.DateToUpdate.Month");
  s.date_day = u8("hrtc.DateToUpdate.Date");
  s.weekday = u8("hrtc.DateToUpdate.WeekDay");
  return s;
}

namespace {

uint32_t bits(float f) {
  uint32_t b = 0;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Units in the last place between two finite floats of the same sign.
int64_t ulps_apart(float a, float b) {
  return std::abs(static_cast<int64_t>(bits(a)) - static_cast<int64_t>(bits(b)));
}

// The target's math library (newlib) and the host's may round sinf, cosf, asinf and acosf
// differently in the last bit, so the firmware's solar values are held to the reference
// within what such differences make of them: D within 2 units in the last place, H within
// 1e-4 degree (the arcsine argument stays within +-0.86, where the arcsine is tame), and A
// within the arccosine of its argument moved by 8 units in the last place either way, plus
// 1e-4 degree: about 0.08 degree on the meridian at hour 0, where the arccosine is steepest
// (and the argument may round outside [-1, 1] on one side only: the literal NaN, the
// firmware's clamped value), a ten-thousandth of a degree elsewhere.
constexpr int64_t kDeclinationUlps = 2;
constexpr double kElevationDegrees = 1e-4;
constexpr double kAzimuthArgumentUlps = 8;
constexpr double kAzimuthDegrees = 1e-4;

bool azimuth_near(float firmware, const literal::Globals &g) {
  const float W = g.W, D = g.D, Height = g.Height;
  const float argument = (sinf(D) - (sinf(Height) * sinf(W))) / (cosf(Height) * cosf(W));
  const double e = kAzimuthArgumentUlps * std::numeric_limits<float>::epsilon();
  const double lowest = std::acos(std::min(1.0, argument + e)) * 57.29 - kAzimuthDegrees;
  const double highest = std::acos(std::max(-1.0, argument - e)) * 57.29 + kAzimuthDegrees;
  return firmware >= lowest && firmware <= highest;
}

}  // namespace

std::string ReferenceTracking::check(const TrackingSample &s) {
  const literal::Time time{s.hour, s.minutes, s.seconds};
  const literal::Date date{s.weekday, s.month, s.day, s.year};
  for (int pass = 0; pass < 2; ++pass) literal::tracking_pass(g_, s.adc_val, time, date);
  std::ostringstream diff;
  diff.precision(9);
  const auto differ = [&](const char *what, auto firmware, auto reference) {
    diff << ' ' << what << " firmware " << firmware << " reference " << reference << ';';
  };
  if (s.day_of_year != g_.day_of_year) differ("day_of_year", s.day_of_year, g_.day_of_year);
  if (s.day_flag != g_.day_flag) differ("day_flag", s.day_flag, g_.day_flag);
  if (ulps_apart(s.D, g_.D) > kDeclinationUlps) differ("D", s.D, g_.D);
  if (!(std::abs(s.H - g_.H) <= kElevationDegrees)) differ("H", s.H, g_.H);
  if (!azimuth_near(s.A, g_)) differ("A", s.A, g_.A);
  if (s.motor_rad_1 != g_.motor_rad_1) differ("motor_rad_1", s.motor_rad_1, g_.motor_rad_1);
  if (s.motor_rad_2 != g_.motor_rad_2) differ("motor_rad_2", s.motor_rad_2, g_.motor_rad_2);
  return diff.str();
}
