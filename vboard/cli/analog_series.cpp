#include "analog_series.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "analog_value.h"
#include "duration.h"
#include "printable.h"

namespace vboard {
namespace {

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t comma = line.find(',');
    fields.push_back(trimmed(line.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

// Seconds as digits with an optional fraction ("0", "12.5"), in board ticks.
std::optional<Ticks> parse_time(std::string_view text, std::string *error) {
  const size_t dot = text.find('.');
  const bool shape_ok = !text.empty() && text.find_first_not_of("0123456789.") == text.npos &&
                        dot == text.rfind('.') && dot != 0 && dot + 1 != text.size();
  if (!shape_ok) {
    *error = "malformed time '" + std::string(text) + "' (expected seconds, as in 0.5)";
    return std::nullopt;
  }
  std::string duration_error;
  const auto ticks = parse_duration(std::string(text) + "s", &duration_error);
  if (!ticks) *error = "time '" + std::string(text) + "' is too long";
  return ticks;
}

}  // namespace

std::optional<std::vector<AnalogStep>> parse_analog_series(std::string_view text,
                                                           const std::string &name,
                                                           std::string *error) {
  size_t line_number = 0;
  auto fail = [&](const std::string &what) -> std::optional<std::vector<AnalogStep>> {
    if (error != nullptr) {
      *error = printable(name + ":" + std::to_string(line_number) + ": " + what);
    }
    return std::nullopt;
  };

  std::vector<int> channels;
  std::vector<AnalogStep> steps;
  bool have_header = false;
  std::string what;
  while (!text.empty()) {
    ++line_number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trimmed(line).empty()) continue;
    const std::vector<std::string_view> fields = split_fields(line);

    if (!have_header) {
      have_header = true;
      if (fields[0] != "time_s") {
        return fail("the header must start with time_s, as in time_s,1,2 (found '" +
                    std::string(fields[0]) + "')");
      }
      if (fields.size() < 2) return fail("the header names no ADC channel");
      std::set<int> seen;
      for (size_t i = 1; i < fields.size(); ++i) {
        const auto channel = parse_analog_channel(fields[i], &what);
        if (!channel) return fail(what);
        if (!seen.insert(*channel).second) {
          return fail("ADC channel " + std::to_string(*channel) + " is named twice");
        }
        channels.push_back(*channel);
      }
      continue;
    }

    if (fields.size() != channels.size() + 1) {
      return fail(std::to_string(fields.size()) + " fields, but the header has " +
                  std::to_string(channels.size() + 1));
    }
    const auto at = parse_time(fields[0], &what);
    if (!at) return fail(what);
    if (!steps.empty() && *at <= steps.back().at) {
      return fail("time " + std::string(fields[0]) + " s is not after the row before (" +
                  format_seconds(steps.back().at) + " s)");
    }
    AnalogStep step;
    step.at = *at;
    for (size_t i = 0; i < channels.size(); ++i) {
      const auto counts = parse_analog_value(fields[i + 1], channels[i], &what);
      if (!counts) return fail(what);
      step.counts[channels[i]] = *counts;
    }
    steps.push_back(std::move(step));
  }
  if (!have_header) {
    line_number = 1;
    return fail("empty file (expected a header time_s,CHANNEL,... and rows)");
  }
  return steps;
}

std::optional<std::vector<AnalogStep>> read_analog_series(const std::string &path,
                                                          std::string *error) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    if (error != nullptr) {
      *error =
          printable(path + ": cannot open: " + (errno != 0 ? std::strerror(errno) : "unreadable"));
    }
    return std::nullopt;
  }
  return parse_analog_series(text, path, error);
}

}  // namespace vboard
