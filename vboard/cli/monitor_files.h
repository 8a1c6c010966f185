// The files `vboard gdb` writes on the console's word: `monitor coverage FILE` (the tracefile
// of what ran so far) and `monitor profile FILE` (the profile so far, in callgrind's format).
// Both are written under the checks `vboard run`'s outputs get (not the image, not
// --adc-csv, not a standard stream, not a directory, a FIFO or a device: a server that
// waited on a FIFO would serve nobody), through the image file as the server loaded it, and
// only while the flash still holds that image (after gdb's `load` of another, its counts
// would land on the wrong sources). `monitor trace FILE` streams the register-access trace
// to FILE, under the same checks, until `monitor trace off`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "gdb_options.h"
#include "lcov_tracefile.h"
#include "register_trace_writer.h"

namespace vboard {

class MonitorFiles {
 public:
  // `board` holds `image` in flash as loaded; the options give the session's files.
  MonitorFiles(const GdbOptions &options, ImageFile image, Board &board);
  ~MonitorFiles();
  MonitorFiles(const MonitorFiles &) = delete;
  MonitorFiles &operator=(const MonitorFiles &) = delete;

  // Write the tracefile or the profile to `path`; the console line: the summary, or why not.
  std::string write_coverage(const std::string &path);
  std::string write_profile(const std::string &path);
  // `monitor trace FILE`: the register-access trace from now on streams to FILE (one going
  // on ends first); "off" ends it. The console line.
  std::string trace(const std::string &path);

 private:
  // Empty when `path` may be written for `what` (the command's name) from this image; else
  // the console line that says why not.
  std::string refusal(const std::string &what, const std::string &path, const char *kind);
  bool flash_unchanged();

  const GdbOptions &options_;
  ImageFile image_;
  Board &board_;
  std::vector<uint8_t> loaded_flash_;
  std::unique_ptr<RegisterTraceWriter> trace_;
  std::string trace_path_;
};

}  // namespace vboard
