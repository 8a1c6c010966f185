/*
 * Turns the coverage gathered so far into an lcov tracefile, on request from the gdb console. The
 * constructor copies the flash as it stands; write() checks the path, compares the flash with that
 * copy and then maps the counts to sources through image_. The text is built in memory first, so a
 * failed conversion leaves an existing file untouched.
 */
#include "monitor_coverage.h"

#include <sstream>

#include "message_text.h"
#include "output_files.h"
#include "stm32f103_memory_map.h"

namespace vboard {

MonitorCoverage::MonitorCoverage(const GdbOptions &options, ImageFile image, Board &board)
    : options_(options), image_(std::move(image)), board_(board), loaded_flash_(FLASH_SIZE) {
  board_.debug_read(FLASH_BASE, loaded_flash_.data(), loaded_flash_.size());
}

bool MonitorCoverage::flash_unchanged() {
  std::vector<uint8_t> now(FLASH_SIZE);
  // A failed read counts as a change, so write() then refuses instead of naming sources it cannot
  // vouch for.
  return board_.debug_read(FLASH_BASE, now.data(), now.size()) && now == loaded_flash_;
}

std::string MonitorCoverage::write(const std::string &path) {
  std::string error;
  std::vector<NamedFile> files = files_of(options_.board);
  files.push_back({"monitor coverage", path, FileUse::Output, "tracefile"});
  if (!check_files(files, &error)) return "vboard: " + error;
  if (!flash_unchanged()) {
    return printable("vboard: monitor coverage: the flash no longer holds " + image_.path +
                     " as loaded (a load or a write changed it), whose sources the tracefile "
                     "would name; load it again and monitor coverage clear");
  }
  std::ostringstream text;
  const TracefileOptions tracefile{"gdb", options_.coverage_root, options_.coverage_tree_only};
  const auto sum = write_lcov_tracefile(image_, board_.coverage().value_or(CoverageData{}),
                                        tracefile, text, &error);
  if (!sum || !write_regular_file(path, text.str(), "tracefile", &error)) {
    return "vboard: " + error;
  }
  return summary_line(*sum) + " -> " + printable(path);
}

}  // namespace vboard
