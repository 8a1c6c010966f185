#include "progress.h"

namespace sunpath {

void ProgressLine::show(const std::string &text) {
  out_ << '\r' << text;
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
