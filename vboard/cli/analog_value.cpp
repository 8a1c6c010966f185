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
// decimal arithmetic (V = whole.fraction / per_volt: 1 for volts, 1000 for millivolts),
// clamped to 0..4095.
uint16_t volts_to_counts(bool negative, std::string_view whole, std::string_view fraction,
                         uint64_t per_volt) {
  if (negative) return 0;
  const uint64_t four_volts = 4 * per_volt;
  if (saturated(whole, four_volts) >= four_volts) return kMaxCounts;  // 4 V and more
  // Digits past the 18th cannot move the floor: the steps of 3.3 V / 4096 have 13 decimals.
  fraction = fraction.substr(0, 18);
  unsigned __int128 value = saturated(whole, four_volts), scale = 1;
  for (const char c : fraction) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    scale *= 10;
  }
  // V * 4096 / 3.3 = value * 4096 * 10 / (33 * scale * per_volt)
  const unsigned __int128 counts = value * 4096 * 10 / (33 * scale * per_volt);
  return static_cast<uint16_t>(std::min<unsigned __int128>(counts, kMaxCounts));
}

// The unit at the end of a value: V or v volts, mV or mv millivolts; 0 for none.
uint64_t strip_volt_unit(std::string_view *number) {
  if (number->empty() || (number->back() != 'V' && number->back() != 'v')) return 0;
  number->remove_suffix(1);
  if (!number->empty() && number->back() == 'm') {
    number->remove_suffix(1);
    return 1000;
  }
  return 1;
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
  // Volts: [-]digits[.digits] and V (or v, mV, mv), at least one digit.
  std::string_view number = text;
  const uint64_t per_volt = strip_volt_unit(&number);
  const bool volts = per_volt != 0;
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
               "' (expected counts, as in 2048, or volts, as in 1.65V or 1650mV)";
    }
    return std::nullopt;
  }
  return volts_to_counts(negative, whole, fraction, per_volt);
}

}  // namespace vboard
