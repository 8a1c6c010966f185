/*
 * Shows progress as one line rewritten in place on a terminal, or as spaced-out log lines
 * elsewhere.
 */
#include "progress.h"

namespace sunpath {

void ProgressLine::show(const std::string &text) {
  if (!terminal_) {
    const auto now = std::chrono::steady_clock::now();
    if (logged_ && now - *logged_ < kLogInterval) return;
    logged_ = now;
    out_ << text << '\n' << std::flush;
    return;
  }
  out_ << '\r' << text;
  // Spaces cover the tail of a longer previous text, which the carriage return alone would leave
  // visible.
  if (text.size() < shown_) out_ << std::string(shown_ - text.size(), ' ');
  out_ << std::flush;
  shown_ = text.size();
  open_ = true;
}

void ProgressLine::finish() {
  if (!open_) return;
  out_ << '\n' << std::flush;
  open_ = false;
  shown_ = 0;
}

}  // namespace sunpath
