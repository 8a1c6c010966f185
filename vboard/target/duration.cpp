#include "duration.h"

#include <cinttypes>
#include <cstdio>

namespace vboard {
namespace {

struct Unit {
  const char *name;
  DurationTicks ticks;
};

constexpr Unit kUnits[] = {
    {"us", kDurationTicksPerSecond / 1'000'000},
    {"ms", kDurationTicksPerSecond / 1'000},
    {"s", kDurationTicksPerSecond},
    {"min", kDurationTicksPerSecond * 60},
    {"h", kDurationTicksPerSecond * 3600},
    {"d", kDurationTicksPerSecond * 86400},
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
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

  size_t pos = 0;
  std::string whole, fraction;
  while (pos < text.size() && is_digit(text[pos])) whole += text[pos++];
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && is_digit(text[pos])) fraction += text[pos++];
    if (fraction.empty()) return malformed();
  }
  if (whole.empty() && fraction.empty()) return malformed();
  const std::string_view unit_name = text.substr(pos);
  const Unit *unit = nullptr;
  for (const Unit &u : kUnits) {
    if (unit_name == u.name) unit = &u;
  }
  if (unit == nullptr) return malformed();

  // Exact integer arithmetic: whole * unit + fraction * unit / 10^digits.
  DurationTicks ticks = 0;
  for (char c : whole) {
    const auto digit = static_cast<DurationTicks>(c - '0');
    if (ticks > (UINT64_MAX - digit) / 10) return fail("duration is too long:");
    ticks = ticks * 10 + digit;
  }
  if (ticks != 0 && ticks > UINT64_MAX / unit->ticks) return fail("duration is too long:");
  ticks *= unit->ticks;
  // Digits past the tick's resolution cannot change the result; 18 keep the sum in range.
  if (fraction.size() > 18) fraction.resize(18);
  unsigned __int128 part = 0, scale = 1;
  for (char c : fraction) {
    part = part * 10 + static_cast<unsigned>(c - '0');
    scale *= 10;
  }
  const auto extra = static_cast<DurationTicks>(part * unit->ticks / scale);
  if (ticks > UINT64_MAX - extra) return fail("duration is too long:");
  return ticks + extra;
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
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string format_clock(DurationTicks ticks) {
  const DurationTicks ms = ticks / (kDurationTicksPerSecond / 1000);
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64,
                ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
  return text;
}

}  // namespace vboard
