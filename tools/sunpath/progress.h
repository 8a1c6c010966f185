// A progress line on a terminal stream: one line, rewritten in place with a carriage return,
// ended with a newline when the work is done.
#pragma once

#include <ostream>
#include <string>

namespace sunpath {

class ProgressLine {
 public:
  explicit ProgressLine(std::ostream &out) : out_(out) {}
  ~ProgressLine() { finish(); }
  ProgressLine(const ProgressLine &) = delete;
  ProgressLine &operator=(const ProgressLine &) = delete;

  // Replaces the line with `text` (a shorter text blanks what is left of the longer one).
  void show(const std::string &text);
  // Ends the line, once, if anything was shown.
  void finish();

 private:
  std::ostream &out_;
  size_t shown_ = 0;  // length of the text on the line
  bool open_ = false;
};

}  // namespace sunpath
