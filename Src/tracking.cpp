// Tracking core computations. The processor has no FPU, so every float and double operation
// below is a call into the soft-float library; the code is arranged to make as few of them as
// possible while producing, bit for bit, what the fixed order of operations gives.
#include "tracking.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace tracking {

namespace {

// Single-precision constants of the solar computation.
constexpr uint32_t kDayOffset = 284u;  // day offset of Cooper's declination formula
constexpr float kDaysPerYear = 365.0f;
constexpr float kDegreesPerTurn = 360.0f;
constexpr float kDegToRad = 0.017f;        // deliberately 0.017, not pi/180
constexpr float kMaxDeclination = 23.45f;  // degrees
constexpr float kRadToDeg = 57.29f;        // deliberately 57.29, not 180/pi
constexpr int32_t kNoonHour = 12;          // hour of the zero hour angle
constexpr int32_t kDegreesPerHour = 15;    // hour angle per hour

// Up to this day number, day + 284 stays below 2^24 and is exact both as an integer sum and
// as a float sum: adding in integers saves one soft-float addition.
constexpr uint32_t kExactDaySum = (1u << 24) - kDayOffset;

// Argument of the declination's sine, ((day + 284) / 365 * 360) * 0.017, each operation
// rounded to float.
constexpr float declination_argument(uint32_t day_of_year) {
  float a = day_of_year <= kExactDaySum
                ? static_cast<float>(day_of_year + kDayOffset)
                : static_cast<float>(day_of_year) + static_cast<float>(kDayOffset);
  a = a / kDaysPerYear;
  a = a * kDegreesPerTurn;
  a = a * kDegToRad;
  return a;
}

// Hour angle ((ST - 12) * 15) * 0.017 of the shifted hour ST, 0..35. (ST - 12) * 15 is a whole
// number of at most 345 in magnitude, exact in integers as in floats.
constexpr float hour_angle(int32_t shifted_hour) {
  return static_cast<float>((shifted_hour - kNoonHour) * kDegreesPerHour) * kDegToRad;
}

// Both depend on a small integer only. Tabulated at compile time, by the same IEEE
// single-precision operations and so to the same bits, they save a division, three
// multiplications and two conversions per pass. Other inputs are computed as they come.
constexpr uint32_t kDaysTabulated = 367;  // day numbers 0..366
constexpr int32_t kShiftedHours = 36;     // ST 0..35

template <size_t N, typename F>
constexpr std::array<float, N> tabulate(F f) {
  std::array<float, N> table{};
  for (size_t i = 0; i < N; ++i) {
    table[i] = f(i);
  }
  return table;
}

constexpr std::array<float, kDaysTabulated> kDeclinationArgument =
    tabulate<kDaysTabulated>([](size_t day) { return declination_argument(day); });
constexpr std::array<float, kShiftedHours> kHourAngle = tabulate<kShiftedHours>(
    [](size_t shifted) { return hour_angle(static_cast<int32_t>(shifted)); });

// Shaft angle: counts per degree are 13.65 = 273 / 20.
constexpr uint32_t kCountsNumerator = 273u;
constexpr uint32_t kCountsDenominator = 20u;

// Day number: days per month on average (30.4 = 304 / 10), and the hour from which the
// afternoon 1 is added.
constexpr uint32_t kTenthDaysPerMonth = 304u;
constexpr uint8_t kAfternoonHour = 12;

// x limited to [-1, 1], infinities included; NaN stays NaN. Works on the bit pattern: integer
// comparisons instead of two soft-float ones.
float clamp_to_unit(float x) {
  uint32_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  constexpr uint32_t kSign = 0x80000000U;
  constexpr uint32_t kOne = 0x3F800000U;       // 1.0f
  constexpr uint32_t kInfinity = 0x7F800000U;  // magnitudes above are NaN
  const uint32_t magnitude = bits & ~kSign;
  if (magnitude > kOne && magnitude <= kInfinity) {
    bits = (bits & kSign) | kOne;
    std::memcpy(&x, &bits, sizeof x);
  }
  return x;
}

}  // namespace

uint32_t shaft_angle(uint32_t sample) {
  // sample = 273 q + r with r < 273, so floor(sample * 20 / 273) = 20 q + floor(20 r / 273);
  // this form never overflows 32 bits.
  const uint32_t q = sample / kCountsNumerator;
  const uint32_t r = sample - q * kCountsNumerator;
  return q * kCountsDenominator + (r * kCountsDenominator) / kCountsNumerator;
}

// The rule's double arithmetic, (month - 1) * 30.4 + day (+ 1.0) truncated, gives exactly
// floor((month - 1) * 304 / 10) + day (+ 1) for every month 1..255 and day 0..255 (the tests
// check all of them), so whole numbers serve and the image carries no double arithmetic
// (about 1.4 KB of software floating point). Month 0 (only a debugger can put it there) gives
// -30.4 + day (+ 1.0), whose conversion saturates at 0 on this processor.
uint32_t day_number(uint8_t month, uint8_t day, uint8_t hour) {
  const uint32_t afternoon = hour >= kAfternoonHour ? 1u : 0u;
  if (month == 0u) {
    const uint32_t n = static_cast<uint32_t>(day) + afternoon;
    return n > 31u ? n - 31u : 0u;
  }
  return (static_cast<uint32_t>(month) - 1u) * kTenthDaysPerMonth / 10u + day + afternoon;
}

DayLatch day_latch_step(DayLatch latch, const CalendarReading &now) {
  if (latch.day_flag == 0u) {
    latch.day_of_year = day_number(now.month, now.day, now.hour);
    latch.day_flag = 1u;
  }
  if (now.hour == 0u && now.minutes == 0u && latch.day_flag == 1u) {
    latch.day_flag = 0u;
  }
  return latch;
}

CalendarState calendar_pass(const CalendarState &previous, bool read_ok,
                            const CalendarReading &read) {
  if (!read_ok) {
    return previous;
  }
  return CalendarState{read, day_latch_step(previous.latch, read)};
}

SolarPosition solar_position(uint8_t hour, uint8_t minutes, uint32_t day_of_year, float W) {
  SolarPosition out{};

  // Shifted hour: hh:00 from 12:00 on counts back from noon, every other time forward.
  const int32_t shifted =
      (hour >= kNoonHour && minutes == 0u) ? hour - kNoonHour : hour + kNoonHour;
  out.ST = static_cast<float>(shifted);
  const float w = shifted < kShiftedHours ? kHourAngle[shifted] : hour_angle(shifted);

  // Declination.
  const float a = day_of_year < kDaysTabulated ? kDeclinationArgument[day_of_year]
                                               : declination_argument(day_of_year);
  out.D = (std::sin(a) * kMaxDeclination) * kDegToRad;

  // sin D, sin W and cos W serve both the elevation and the azimuth.
  const float sin_d = std::sin(out.D);
  const float sin_w = std::sin(W);
  const float cos_w = std::cos(W);

  // Elevation.
  const float p = sin_d * sin_w;
  const float q = std::cos(out.D) * cos_w;
  out.Height = std::asin(p + (q * std::cos(w)));

  // Azimuth. At hour 0 the quotient is -1 up to rounding; the clamp keeps a rounding just
  // below -1 from turning the azimuth into NaN. NaN itself passes through unchanged.
  const float numerator = sin_d - (std::sin(out.Height) * sin_w);
  const float denominator = std::cos(out.Height) * cos_w;
  out.A = std::acos(clamp_to_unit(numerator / denominator)) * kRadToDeg;

  out.H = out.Height * kRadToDeg;
  return out;
}

}  // namespace tracking
