/*
 * Turns the CSV text of analog inputs into an AnalogInputSeries, from a string in memory or from a
 * file read in blocks. Both entry points cut their input at '\n' and feed one SeriesParser line by
 * line. Its first line that is not blank must be the header, which creates the series, and the
 * later ones append rows to it. The first failure ends the parse: line() returns false and error()
 * holds the message. Otherwise finish() hands the series over, once, after the last line.
 */
#include "analog_series.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "analog_value.h"
#include "duration.h"
#include "message_text.h"

namespace vboard {
namespace {

// Strips spaces and tabs only, so a '\r' stays. The result is a view into `text`; blank text gives
// an empty view.
std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Returns at least one field even for an empty line, so fields[0] exists. Empty fields are kept:
// "1,,2" gives three and "1," gives two. The views point into `line` and last only as long as its
// buffer.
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
  // With no dot, find and rfind both give npos, and npos + 1 wraps to 0, so "12" passes. "1.2.3"
  // fails because the first and last dot differ; ".5" and "5." fail the two edge tests.
  const bool shape_ok = !text.empty() && text.find_first_not_of("0123456789.") == text.npos &&
                        dot == text.rfind('.') && dot != 0 && dot + 1 != text.size();
  if (!shape_ok) {
    *error = "malformed time '" + std::string(text) + "' (expected seconds, as in 0.5)";
    return std::nullopt;
  }
  std::string duration_error;
  // The shape test let through only digits and a dot, so the "s" added here is the only unit
  // parse_duration sees. Its own message is dropped for one that quotes the time.
  const auto ticks = parse_duration(std::string(text) + "s", &duration_error);
  if (!ticks) *error = "time '" + std::string(text) + "' is too long";
  return ticks;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The series line by line: the header, then the rows.
class SeriesParser {
 public:
  SeriesParser(std::string name, uint64_t max_bytes) : name_(std::move(name)), max_(max_bytes) {}

  // One line without its '\n'; false with error() set when it is wrong.
  bool line(std::string_view line) {
    ++line_number_;
    // The mark is taken off before the blank test and the split; otherwise it would stick to
    // time_s and the header would not match.
    if (line_number_ == 1 && line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      line.remove_prefix(kByteOrderMark.size());
    }
    // This must precede the blank test: trimmed() keeps '\r', so an empty line of a CR LF file
    // would otherwise count as a row.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Skipped lines are already counted, so the numbers in messages match those of a text editor.
    if (trimmed(line).empty()) return true;
    const std::vector<std::string_view> fields = split_fields(line);
    return series_ ? row(fields) : header(fields);
  }

  // For a line the reader gave up on before line() saw it, so it is counted here to make the
  // message name the right one.
  bool too_long_line() {
    ++line_number_;
    return fail("a line is longer than " + std::to_string(kMaxSeriesLineBytes) +
                " bytes (is this a CSV file?)");
  }

  std::optional<AnalogInputSeries> finish() {
    if (!series_) {
      line_number_ = 1;
      fail("empty file (expected a header time_s,CHANNEL,... and rows)");
      return std::nullopt;
    }
    return std::move(series_);
  }

  const std::string &error() const { return error_; }

 private:
  // Returns false so that a caller can record the message and leave in one statement.
  bool fail(const std::string &what) {
    error_ = printable(name_ + ":" + std::to_string(line_number_) + ": " + what);
    return false;
  }

  bool header(const std::vector<std::string_view> &fields) {
    if (fields[0] != "time_s") {
      return fail("the header must start with time_s, as in time_s,1,2 (found '" +
                  std::string(fields[0]) + "')");
    }
    if (fields.size() < 2) return fail("the header names no ADC channel");
    // Holds parsed numbers, not text, so "1" and "01" count as the same channel.
    std::set<int> seen;
    std::vector<int> channels;
    std::string what;
    for (size_t i = 1; i < fields.size(); ++i) {
      const auto channel = parse_analog_channel(fields[i], &what);
      if (!channel) return fail(what);
      if (!seen.insert(*channel).second) {
        return fail("ADC channel " + std::to_string(*channel) + " is named twice");
      }
      channels.push_back(*channel);
    }
    // The channels keep the order of the columns; row() relies on this to pair field i + 1 with
    // channel i.
    series_.emplace(std::move(channels));
    row_.resize(series_->channels().size());
    return true;
  }

  bool row(const std::vector<std::string_view> &fields) {
    const std::vector<int> &channels = series_->channels();
    // Checked before any value is read, since the loop below indexes fields[i + 1] for each
    // channel.
    if (fields.size() != channels.size() + 1) {
      return fail(std::to_string(fields.size()) + " fields, but the header has " +
                  std::to_string(channels.size() + 1));
    }
    std::string what;
    const auto at = parse_time(fields[0], &what);
    if (!at) return fail(what);
    // Equal times are refused as well as earlier ones. The first row has nothing to be compared
    // with and may start at any time.
    if (!series_->empty() && *at <= series_->time(series_->size() - 1)) {
      return fail("time " + std::string(fields[0]) + " s is not after the row before (" +
                  format_seconds(series_->time(series_->size() - 1)) + " s)");
    }
    for (size_t i = 0; i < channels.size(); ++i) {
      const auto counts = parse_analog_value(fields[i + 1], channels[i], &what);
      if (!counts) return fail(what);
      row_[i] = *counts;
    }
    // Asks for the storage with this row included, before it is added, so the series stays within
    // max_. The shift turns bytes into MiB: the default limit prints as 1024.
    if (AnalogInputSeries::bytes_for(series_->size() + 1, channels.size()) > max_) {
      return fail("the series outgrows the " + std::to_string(max_ >> 20) +
                  " MiB the board keeps for one (" + std::to_string(series_->size()) + " rows of " +
                  std::to_string(channels.size()) + " channels fit)");
    }
    series_->add_row(*at, row_.data());
    return true;
  }

  std::string name_;
  uint64_t max_;
  size_t line_number_ = 0;
  std::optional<AnalogInputSeries> series_;  // once the header is read
  // The values of the current row, reused from row to row; add_row gets them only once all have
  // parsed.
  std::vector<uint16_t> row_;
  std::string error_;
};

void set_error(std::string *error, const std::string &what) {
  if (error != nullptr) *error = printable(what);
}

}  // namespace

std::optional<AnalogInputSeries> parse_analog_series(std::string_view text, const std::string &name,
                                                     std::string *error, uint64_t max_bytes) {
  SeriesParser parser(name, max_bytes);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (!parser.line(text.substr(0, end))) {
      set_error(error, parser.error());
      return std::nullopt;
    }
    // Without a '\n' the rest of the text was the last line and all of it goes. Text that ends in
    // '\n' leaves nothing over, so no extra empty line is counted.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  auto series = parser.finish();
  if (!series) set_error(error, parser.error());
  return series;
}

std::optional<AnalogInputSeries> read_analog_series(const std::string &path, std::string *error,
                                                    uint64_t max_bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    set_error(error, path + ": cannot open: " + std::strerror(errno));
    return std::nullopt;
  }
  struct stat st {};
  // Opening a directory for reading succeeds, so it is caught here for a plain message rather than
  // at the first read. If fstat itself fails, reading goes on.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    set_error(error, path + ": is a directory");
    return std::nullopt;
  }
  SeriesParser parser(path, max_bytes);
  std::string pending;  // the line read so far
  std::vector<char> block(size_t{64} * 1024);
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close() may change errno.
      const int err = errno;
      close(fd);
      set_error(error, path + ": cannot read: " + std::strerror(err));
      return std::nullopt;
    }
    if (n == 0) break;
    std::string_view chunk(block.data(), static_cast<size_t>(n));
    while (ok && !chunk.empty()) {
      const size_t end = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, end);
      // Tested before the append, so `pending` cannot grow past the limit even on input without
      // any '\n'. A line of exactly 4096 bytes passes, its '\r' included and its '\n' not.
      if (pending.size() + piece.size() > kMaxSeriesLineBytes) {
        ok = parser.too_long_line();
        break;
      }
      if (end == std::string_view::npos) {
        pending.append(piece);
        break;
      }
      // A line that lies whole within the block is parsed in place; only one that began in an
      // earlier block is joined in `pending`.
      if (pending.empty()) {
        ok = parser.line(piece);
      } else {
        pending.append(piece);
        ok = parser.line(pending);
        pending.clear();
      }
      chunk.remove_prefix(end + 1);
    }
    if (!ok) break;
  }
  close(fd);
  // The last line may lack its '\n' and is then still waiting here.
  if (ok && !pending.empty()) ok = parser.line(pending);
  if (!ok) {
    set_error(error, parser.error());
    return std::nullopt;
  }
  auto series = parser.finish();
  if (!series) set_error(error, parser.error());
  return series;
}

}  // namespace vboard
