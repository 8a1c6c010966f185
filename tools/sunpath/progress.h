// A progress line: on a terminal one line, rewritten in place with a carriage return and
// ended with a newline when the work is done; on anything else (a log file, a pipe) a line of
// its own now and then (the first, then one each kLogInterval), so that a log holds lines.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

namespace sunpath {

class ProgressLine {
 public:
  ProgressLine(std::ostream &out, bool terminal) : out_(out), terminal_(terminal) {}
  ~ProgressLine() { finish(); }
  ProgressLine(const ProgressLine &) = delete;
  ProgressLine &operator=(const ProgressLine &) = delete;

  // Replaces the line with `text` (a shorter text blanks what is left of the longer one).
  void show(const std::string &text);
  // Ends the line, once, if anything was shown.
  void finish();

 private:
  static constexpr std::chrono::seconds kLogInterval{10};

  std::ostream &out_;
  bool terminal_;
  size_t shown_ = 0;  // length of the text on the line
  bool open_ = false;
  std::optional<std::chrono::steady_clock::time_point> logged_;  // off a terminal: last line
};

}  // namespace sunpath
