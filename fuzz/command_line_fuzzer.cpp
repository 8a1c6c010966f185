// The command line of `vboard run` on any words: the input split at NUL bytes into the words
// after `run`, parsed as options, and each word parsed as a duration too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "duration.h"
#include "fuzz_checks.h"
#include "run_options.h"

namespace vboard::fuzz {
namespace {

std::vector<std::string> words_of(const uint8_t *data, size_t size) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  return words;
}

// What parse_run_options promises of the options it accepts (run_options.h, kRunHelp).
void check_options(const RunOptions &o) {
  if (o.help) return;
  check(!o.firmware.empty(), "accepted without a firmware");
  check(o.run_for > 0 && o.every > 0, "accepted a zero duration");
  check(o.every <= o.run_for, "accepted --every longer than --for");
  check(!o.awake || (*o.awake > 0 && *o.awake <= o.every), "accepted a bad --awake");
  for (const std::string &w : o.watch) check(!w.empty(), "accepted an empty watch expression");
  for (const auto &[channel, counts] : o.analog_inputs) {
    check(channel >= 0 && channel <= 17 && counts <= 4095, "accepted a bad --adc");
  }
  for (const DurationTicks d : {o.run_for, o.every, o.boot, o.awake.value_or(0),
                                o.start.value_or(0), o.lse_startup.value_or(0)}) {
    check(d <= kMaxDurationTicks, "accepted a duration past the limit");
  }
  const uint64_t unit = vcd_unit_of(o);
  bool power_of_ten = unit != 0;
  for (uint64_t u = unit; power_of_ten && u > 1; u /= 10) power_of_ten = u % 10 == 0;
  check(power_of_ten && unit <= 100'000'000'000'000, "a VCD unit that is no VCD timescale");
  if (const auto warning = awake_warning(o)) {
    check(warning->find('\n') == std::string::npos, "a warning of more than one line");
  }
}

// A duration printed as seconds reads back as itself (past the limit nothing is accepted), to the
// nanosecond that the printing keeps (one nanosecond is 4.608 ticks).
void check_duration(const std::string &word) {
  std::string error;
  const auto ticks = parse_duration(word, &error);
  if (!ticks) {
    check(starts_with(error, "malformed duration '") || starts_with(error, "duration is too long"),
          "duration error: " + error);
    return;
  }
  const std::string seconds = format_seconds(*ticks);
  const auto again = parse_duration(seconds + "s", &error);
  check(again.has_value(), "printed duration does not parse: " + seconds + ": " + error);
  check(*again <= *ticks && *ticks - *again <= 5,
        "printed duration reads back as another: " + word + " -> " + seconds);
  check(!format_clock(*ticks).empty(), "empty clock text");
}

}  // namespace
}  // namespace vboard::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<std::string> words = vboard::fuzz::words_of(data, size);
  std::string error;
  const auto options = vboard::parse_run_options(words, &error);
  if (options) {
    vboard::fuzz::check_options(*options);
  } else {
    vboard::fuzz::check(!error.empty(), "refused without a reason");
  }
  for (const std::string &word : words) vboard::fuzz::check_duration(word);
  return 0;
}
