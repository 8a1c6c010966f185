// Analog inputs over time, stored compactly: the channels once, then per row its time and one
// count per channel in a flat array (a year at one row a second of two channels is 12 bytes a
// row). Each row holds from its time until the next row's; times strictly ascend. A row built
// from a step that leaves a channel out keeps that channel's value of the row before (or none,
// before the first row that gives one). The rows are kept in chunks (std::deque): a growing
// series never holds a copy of itself nor twice the room it needs, so that what it takes of
// the process stays near bytes_for() (a vector's doubling took up to three times that).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <optional>
#include <vector>

#include "ticks.h"

namespace vboard {

// Analog inputs from a given time on: channel -> counts 0..4095 (a convenient way to write a
// short series by hand; AnalogInputSeries stores it).
struct AnalogStep {
  Ticks at = 0;
  std::map<int, uint16_t> counts;
};

class AnalogInputSeries {
 public:
  AnalogInputSeries() = default;
  explicit AnalogInputSeries(std::vector<int> channels) : channels_(std::move(channels)) {}
  // Not explicit: a series is written as its steps (options.analog_series = steps).
  AnalogInputSeries(const std::vector<AnalogStep> &steps) {
    for (const AnalogStep &s : steps) push_back(s);
  }
  AnalogInputSeries(std::initializer_list<AnalogStep> steps) {
    for (const AnalogStep &s : steps) push_back(s);
  }

  const std::vector<int> &channels() const { return channels_; }
  size_t size() const { return times_.size(); }
  bool empty() const { return times_.empty(); }
  Ticks time(size_t row) const { return times_[row]; }
  // Bytes of storage a series of `rows` rows of `channels` channels takes.
  static uint64_t bytes_for(uint64_t rows, size_t channels) {
    return rows * (sizeof(Ticks) + channels * sizeof(uint16_t));
  }

  // A row of counts in the order of channels(); its time after the last row's (the caller
  // checks).
  void add_row(Ticks at, const uint16_t *counts) {
    times_.push_back(at);
    counts_.insert(counts_.end(), counts, counts + channels_.size());
  }

  // A step: a channel the series has not seen yet adds a column (no value in the rows
  // before); a channel the step leaves out keeps the row before's value.
  void push_back(const AnalogStep &step) {
    for (const auto &entry : step.counts) {
      if (column_of(entry.first) < 0) add_column(entry.first);
    }
    const size_t width = channels_.size();
    std::vector<uint16_t> row(width, kNone);
    if (!times_.empty()) {
      std::copy(counts_.end() - static_cast<std::ptrdiff_t>(width), counts_.end(), row.begin());
    }
    for (const auto &[channel, counts] : step.counts) row[column_of(channel)] = counts;
    add_row(step.at, row.data());
  }

  // The counts the series gives `channel` at time t: those of the last row at or before t;
  // nothing before the first row, for a channel the series does not name, or before the
  // first row that gives the channel a value. O(log rows).
  std::optional<uint16_t> counts_at(int channel, Ticks t) const {
    const int column = column_of(channel);
    if (column < 0) return std::nullopt;
    const auto after = std::upper_bound(times_.begin(), times_.end(), t);
    if (after == times_.begin()) return std::nullopt;
    const auto row = static_cast<size_t>(after - times_.begin()) - 1;
    const uint16_t counts = counts_[row * channels_.size() + static_cast<size_t>(column)];
    if (counts == kNone) return std::nullopt;
    return counts;
  }

  // How many rows start at or before t: a number that changes exactly when the inputs may.
  size_t rows_until(Ticks t) const {
    return static_cast<size_t>(std::upper_bound(times_.begin(), times_.end(), t) - times_.begin());
  }
  // The time of the first row after t, if any.
  std::optional<Ticks> next_row_after(Ticks t) const {
    const size_t row = rows_until(t);
    if (row == times_.size()) return std::nullopt;
    return times_[row];
  }

 private:
  static constexpr uint16_t kNone = 0xFFFF;  // no value in this row (counts are 12 bits)

  int column_of(int channel) const {
    const auto it = std::find(channels_.begin(), channels_.end(), channel);
    return it == channels_.end() ? -1 : static_cast<int>(it - channels_.begin());
  }

  void add_column(int channel) {
    const size_t width = channels_.size();
    std::deque<uint16_t> wider;
    for (size_t row = 0; row < times_.size(); ++row) {
      const auto first = counts_.begin() + static_cast<std::ptrdiff_t>(row * width);
      wider.insert(wider.end(), first, first + static_cast<std::ptrdiff_t>(width));
      wider.push_back(kNone);
    }
    counts_ = std::move(wider);
    channels_.push_back(channel);
  }

  std::vector<int> channels_;
  std::deque<Ticks> times_;
  std::deque<uint16_t> counts_;  // row after row, one count per channel
};

}  // namespace vboard
