// The values of the analog inputs on the command line and in an --adc-csv file: a channel
// number, and a value in converter counts (0..4095) or in volts with a V (or v) suffix
// (1.65V), or millivolts with mV (or mv: 1650mV),
// which an ideal 12-bit converter at the 3.3 V reference turns into
// floor(V * 4096 / 3.3) counts, clamped to 0..4095.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vboard {

constexpr int kAnalogChannels = 18;  // 0..15 the pins, 16 temperature, 17 VREFINT
constexpr uint16_t kMaxCounts = 4095;

// Fails with "malformed ADC channel 'x'" or "ADC channel 18 is out of range (0..17)";
// `malformed` (when not null) tells which.
std::optional<int> parse_analog_channel(std::string_view text, std::string *error,
                                        bool *malformed = nullptr);

// Fails with "malformed ADC value 'x' (expected counts, as in 2048, or volts, as in 1.65V
// or 1650mV)"
// or "ADC counts 5000 for channel 3 are out of range (0..4095)"; `malformed` tells which.
std::optional<uint16_t> parse_analog_value(std::string_view text, int channel, std::string *error,
                                           bool *malformed = nullptr);

}  // namespace vboard
