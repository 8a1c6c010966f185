// `monitor coverage FILE` of vboard gdb: the tracefile of what ran so far, written under the
// checks `vboard run --coverage` makes (not the image, not --adc-csv, not a standard stream,
// not a directory, a FIFO or a device: a server that waited on a FIFO would serve nobody),
// through the image file as the server loaded it, and only while the flash still holds that
// image (after gdb's `load` of another, its counts would land on the wrong sources).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"
#include "gdb_options.h"
#include "lcov_tracefile.h"

namespace vboard {

class MonitorCoverage {
 public:
  // `board` holds `image` in flash as loaded; the options give the session's files.
  MonitorCoverage(const GdbOptions &options, ImageFile image, Board &board);

  // Writes the tracefile to `path`; the console line: the summary, or why not.
  std::string write(const std::string &path);

 private:
  bool flash_unchanged();

  const GdbOptions &options_;
  ImageFile image_;
  Board &board_;
  std::vector<uint8_t> loaded_flash_;
};

}  // namespace vboard
