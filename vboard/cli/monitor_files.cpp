/*
 * Writes the files asked for on the gdb console and answers with the line to print, a summary or a
 * reason. Coverage and profile are one-shot: refusal() checks the path and the flash, the text is
 * built in memory, and the file is replaced at the end. The register trace is a stream instead,
 * whose writer trace_ owns while the board holds a plain pointer to it, so attaching and detaching
 * must keep step with trace_.
 */
#include "monitor_files.h"

#include <sys/stat.h>

#include <sstream>

#include "message_text.h"
#include "output_files.h"
#include "profile_writer.h"
#include "stm32f103_memory_map.h"

namespace vboard {

// The options and the board are kept by reference and must outlive this object; the image is its
// own.
MonitorFiles::MonitorFiles(const GdbOptions &options, ImageFile image, Board &board)
    : options_(options), image_(std::move(image)), board_(board), loaded_flash_(FLASH_SIZE) {
  board_.debug_read(FLASH_BASE, loaded_flash_.data(), loaded_flash_.size());
}

MonitorFiles::~MonitorFiles() {
  // The board would otherwise keep a pointer to the writer that trace_ is about to destroy.
  if (trace_) board_.set_register_trace(nullptr);
}

bool MonitorFiles::flash_unchanged() {
  std::vector<uint8_t> now(FLASH_SIZE);
  return board_.debug_read(FLASH_BASE, now.data(), now.size()) && now == loaded_flash_;
}

std::string MonitorFiles::refusal(const std::string &what, const std::string &path,
                                  const char *kind) {
  std::string error;
  std::vector<NamedFile> files = files_of(options_.board);
  files.push_back({what, path, FileUse::Output, kind});
  // The new path is held against the files of the session as well, so a tracefile cannot replace
  // the CSV that --csv writes.
  if (!check_files(files, &error)) return "vboard: " + error;
  if (!flash_unchanged()) {
    return printable("vboard: " + what + ": the flash no longer holds " + image_.path +
                     " as loaded (a load or a write changed it), whose sources the " + kind +
                     " would name; load it again and " + what + " clear");
  }
  return {};
}

std::string MonitorFiles::write_coverage(const std::string &path) {
  std::string error = refusal("monitor coverage", path, "tracefile");
  if (!error.empty()) return error;
  std::ostringstream text;
  const TracefileOptions tracefile{"gdb", options_.coverage_root, options_.coverage_tree_only};
  // Without coverage data from the board the tracefile is made from an empty set.
  const auto sum = write_lcov_tracefile(image_, board_.coverage().value_or(CoverageData{}),
                                        tracefile, text, &error);
  if (!sum || !write_regular_file(path, text.str(), "tracefile", &error)) {
    return "vboard: " + error;
  }
  return summary_line(*sum) + " -> " + printable(path);
}

std::string MonitorFiles::write_profile(const std::string &path) {
  std::string error = refusal("monitor profile", path, "profile");
  if (!error.empty()) return error;
  const auto profile = board_.profile();
  if (!profile) return "vboard: no profile on --engine unicorn";
  std::ostringstream text;
  // The qualification is needed: inside the class the plain name finds the member function, which
  // hides the free one.
  const auto sum = vboard::write_profile(image_, *profile, ProfileFormat::Callgrind,
                                         options_.coverage_root, text, &error);
  if (!sum || !write_regular_file(path, text.str(), "profile", &error)) return "vboard: " + error;
  return "profile: " + std::to_string(sum->instructions) + " instructions, " +
         std::to_string(sum->functions) + " functions -> " + printable(path);
}

}  // namespace vboard

namespace vboard {

std::string MonitorFiles::trace(const std::string &path) {
  std::string ended;
  if (trace_) {
    // Detached before finish(), so that no access reaches a writer that is closing. This happens
    // before the new path is checked: a refused path still ends the old trace.
    board_.set_register_trace(nullptr);
    const uint64_t rows = trace_->rows();
    const bool written = trace_->finish();
    trace_.reset();
    ended = written ? "trace: " + std::to_string(rows) + " accesses -> " + printable(trace_path_)
                    : "vboard: cannot write to register trace '" + printable(trace_path_) + "'";
  }
  if (path == "off") return ended.empty() ? "trace: none going on" : ended;
  std::string error = refusal("monitor trace", path, "register trace");
  if (error.empty()) {
    // Never wait on a FIFO or a device for a reader: a regular file only.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      error = "vboard: cannot write register trace '" + printable(path) + "' (not a regular file)";
    }
  }
  if (error.empty()) {
    auto writer = std::make_unique<RegisterTraceWriter>(path, image_);
    if (!writer->good()) {
      error = "vboard: cannot write register trace '" + printable(path) + "'";
    } else {
      // trace_ is set once the writer is known to be good, so a non-null trace_ means one attached
      // to the board.
      trace_ = std::move(writer);
      trace_path_ = path;
      board_.set_register_trace(trace_.get());
    }
  }
  const std::string now = error.empty() ? "trace -> " + printable(path) : error;
  return ended.empty() ? now : ended + "\n" + now;
}

}  // namespace vboard
