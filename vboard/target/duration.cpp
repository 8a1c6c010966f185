/*
 * Converts duration text to board ticks and ticks back to text, in integer arithmetic that rounds
 * down both ways. parse_duration walks the text one number and unit at a time, finds the unit in
 * kUnits, has part_ticks convert the part and adds it to a total kept within kMaxDurationTicks.
 * The two format functions work on their own and expect no particular range.
 */
#include "duration.h"

#include <cinttypes>
#include <cstdio>

namespace vboard {
namespace {

struct Unit {
  const char *names[3];  // spellings, compared without regard to case
  DurationTicks ticks;
};

// The order matters: parse_duration takes a higher index to mean a smaller unit. Spellings must be
// in lower case, since only the text being compared is lowered. The tick rate divides evenly by
// 1'000 and 1'000'000, so a microsecond is exactly 4608 ticks.
constexpr Unit kUnits[] = {
    {{"d", "day", "days"}, kDurationTicksPerSecond * 86400},
    {{"h", "hr", "hour"}, kDurationTicksPerSecond * 3600},
    {{"min", "m", "mins"}, kDurationTicksPerSecond * 60},
    {{"s", "sec", "secs"}, kDurationTicksPerSecond},
    {{"ms", "msec", nullptr}, kDurationTicksPerSecond / 1'000},
    {{"us", "usec", nullptr}, kDurationTicksPerSecond / 1'000'000},
};
constexpr size_t kUnitCount = sizeof kUnits / sizeof kUnits[0];

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool same_ignoring_case(std::string_view a, const char *b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  // Both must end together, so "mi" does not match "min". An empty name matches no spelling, which
  // is how a bare number comes to be refused.
  return i == a.size() && b[i] == '\0';
}

// The index in kUnits of a unit's name, or kUnitCount.
size_t unit_index(std::string_view name) {
  for (size_t i = 0; i < kUnitCount; ++i) {
    for (const char *spelling : kUnits[i].names) {
      if (spelling != nullptr && same_ignoring_case(name, spelling)) return i;
    }
  }
  return kUnitCount;
}

// whole.fraction units in ticks, exact; nothing past UINT64_MAX.
std::optional<DurationTicks> part_ticks(const std::string &whole, std::string fraction,
                                        DurationTicks unit) {
  DurationTicks ticks = 0;
  for (char c : whole) {
    const auto digit = static_cast<DurationTicks>(c - '0');
    // Tested before multiplying: passing it means ticks * 10 + digit still fits in 64 bits.
    if (ticks > (UINT64_MAX - digit) / 10) return std::nullopt;
    ticks = ticks * 10 + digit;
  }
  if (ticks != 0 && ticks > UINT64_MAX / unit) return std::nullopt;
  ticks *= unit;
  // Digits past the tick's resolution cannot change the result; 18 keep the sum in range.
  if (fraction.size() > 18) fraction.resize(18);
  unsigned __int128 part = 0, scale = 1;
  for (char c : fraction) {
    part = part * 10 + static_cast<unsigned>(c - '0');
    scale *= 10;
  }
  // The fraction is below one, so `extra` is less than one unit and fits the cast. For 1.5s, part
  // = 5 and scale = 10 give 2'304'000'000 ticks, added to 4'608'000'000 for the whole second.
  const auto extra = static_cast<DurationTicks>(part * unit / scale);
  if (ticks > UINT64_MAX - extra) return std::nullopt;
  return ticks + extra;
}

}  // namespace

std::optional<DurationTicks> parse_duration(std::string_view text, std::string *error) {
  auto fail = [&](const char *what) -> std::optional<DurationTicks> {
    if (error != nullptr) *error = std::string(what) + " '" + std::string(text) + "'";
    return std::nullopt;
  };
  auto malformed = [&]() {
    auto r = fail("malformed duration");
    if (error != nullptr) {
      *error += " (expected a number and a unit: us, ms, s, min, h or d, as in 500ms or 1.5s)";
    }
    return r;
  };

  // One or more parts of a number and a unit, the units from the largest down, each once:
  // 2d12h, 1h30m, 1m30.5s.
  size_t pos = 0;
  size_t previous_unit = 0;  // parts must name units after this index (+1)
  bool first = true;
  DurationTicks total = 0;
  // `first` lets empty text into the loop once, where the missing number makes it malformed
  // instead of a duration of 0.
  while (first || pos < text.size()) {
    std::string whole, fraction;
    while (pos < text.size() && is_digit(text[pos])) whole += text[pos++];
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      while (pos < text.size() && is_digit(text[pos])) fraction += text[pos++];
      // A point needs a digit after it, though not before it: "1.s" is refused and ".5s" is
      // accepted.
      if (fraction.empty()) return malformed();
    }
    if (whole.empty() && fraction.empty()) return malformed();
    const size_t unit_start = pos;
    while (pos < text.size() && is_letter(text[pos])) ++pos;
    const size_t unit = unit_index(text.substr(unit_start, pos - unit_start));
    // In 1h30m, h has index 1 and sets previous_unit to 2, which min (index 2) satisfies. A second
    // h, or a d after it, has a lower index and is refused.
    if (unit == kUnitCount || (!first && unit < previous_unit)) return malformed();
    previous_unit = unit + 1;
    first = false;
    const auto ticks = part_ticks(whole, fraction, kUnits[unit].ticks);
    // `total` stays at or below the limit, so the subtraction cannot wrap, and neither can the sum
    // that follows.
    if (!ticks || *ticks > kMaxDurationTicks - total) return fail("duration is too long:");
    total += *ticks;
  }
  return total;
}

std::string format_seconds(DurationTicks ticks) {
  const DurationTicks whole = ticks / kDurationTicksPerSecond;
  const auto nanos =
      static_cast<uint64_t>(static_cast<unsigned __int128>(ticks % kDurationTicksPerSecond) *
                            1'000'000'000 / kDurationTicksPerSecond);
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 ".%09" PRIu64, whole, nanos);
  std::string s(text);
  while (s.back() == '0') s.pop_back();
  // The point keeps the loop above from eating zeros of the whole part: "10.000000000" shrinks to
  // "10." and then to "10".
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string format_clock(DurationTicks ticks) {
  // Hours are not folded into days: 93'784'005 ms gives "26:03:04.005".
  const DurationTicks ms = ticks / (kDurationTicksPerSecond / 1000);
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64,
                ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
  return text;
}

}  // namespace vboard
