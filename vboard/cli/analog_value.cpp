#include "analog_value.h"

#include <algorithm>

namespace vboard {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a string of digits, saturated at `cap` (so that any length compares right).
uint64_t saturated(std::string_view digits, uint64_t cap) {
  uint64_t v = 0;
  for (const char c : digits) {
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > cap) return cap + 1;
  }
  return v;
}

// Volts to counts as an ideal converter quantises them: floor(V * 4096 / 3.3), in exact
// decimal arithmetic (V = whole.fraction), clamped to 0..4095.
uint16_t volts_to_counts(bool negative, std::string_view whole, std::string_view fraction) {
  if (negative) return 0;
  if (saturated(whole, 3) > 3) return kMaxCounts;  // 4 V and more
  // Digits past the 18th cannot move the floor: the steps of 3.3 V / 4096 have 13 decimals.
  fraction = fraction.substr(0, 18);
  unsigned __int128 value = saturated(whole, 3), scale = 1;
  for (const char c : fraction) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    scale *= 10;
  }
  // V * 4096 / 3.3 = value * 4096 * 10 / (33 * scale)
  const unsigned __int128 counts = value * 4096 * 10 / (33 * scale);
  return static_cast<uint16_t>(std::min<unsigned __int128>(counts, kMaxCounts));
}

}  // namespace

std::optional<int> parse_analog_channel(std::string_view text, std::string *error,
                                        bool *malformed) {
  if (malformed != nullptr) *malformed = !all_digits(text);
  if (!all_digits(text)) {
    if (error != nullptr) *error = "malformed ADC channel '" + std::string(text) + "'";
    return std::nullopt;
  }
  if (saturated(text, kAnalogChannels) >= kAnalogChannels) {
    if (error != nullptr) {
      *error = "ADC channel " + std::string(text) + " is out of range (0.." +
               std::to_string(kAnalogChannels - 1) + ")";
    }
    return std::nullopt;
  }
  return static_cast<int>(saturated(text, kAnalogChannels));
}

std::optional<uint16_t> parse_analog_value(std::string_view text, int channel, std::string *error,
                                           bool *malformed) {
  if (malformed != nullptr) *malformed = false;
  if (all_digits(text)) {
    const uint64_t counts = saturated(text, kMaxCounts);
    if (counts <= kMaxCounts) return static_cast<uint16_t>(counts);
    if (error != nullptr) {
      *error = "ADC counts " + std::string(text) + " for channel " + std::to_string(channel) +
               " are out of range (0.." + std::to_string(kMaxCounts) + ")";
    }
    return std::nullopt;
  }
  // Volts: [-]digits[.digits]V, at least one digit.
  std::string_view number = text;
  const bool volts = !number.empty() && number.back() == 'V';
  if (volts) number.remove_suffix(1);
  const bool negative = !number.empty() && number.front() == '-';
  if (negative) number.remove_prefix(1);
  const size_t dot = number.find('.');
  const std::string_view whole = number.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
  const bool digits_ok = (whole.empty() || all_digits(whole)) &&
                         (dot == std::string_view::npos || all_digits(fraction)) &&
                         !(whole.empty() && fraction.empty());
  if (!volts || !digits_ok) {
    if (malformed != nullptr) *malformed = true;
    if (error != nullptr) {
      *error = "malformed ADC value '" + std::string(text) +
               "' (expected counts, as in 2048, or volts, as in 1.65V)";
    }
    return std::nullopt;
  }
  return volts_to_counts(negative, whole, fraction);
}

}  // namespace vboard
