// The coverage the board recorded of an image, as an lcov tracefile (the format of
// `geninfo`, read by lcov, genhtml and most coverage tools): for each source file its
// functions (FN, FNDA, from the image's function symbols placed by the DWARF line table),
// its lines (DA, from the line table: a line counts the most often run of its instructions)
// and its branches (BRDA: every B<cond>, CBZ, CBNZ and instruction made conditional by an
// IT, in two entries: taken / condition passed, then not taken / failed; "-" for one that
// never ran or whose outcome the engine could not see).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "coverage_recorder.h"

namespace vboard {

struct TracefileOptions {
  std::string test_name;    // TN: letters, digits and '_' (others become '_')
  std::string source_root;  // files below it are written relative to it; relative names
                            // in the DWARF that the compile directory does not resolve
                            // are taken from it
  bool tree_only = false;   // leave out files outside the source root (the C library,
                            // libgcc, the toolchain's headers)
};

struct TracefileSummary {
  uint64_t lines = 0, lines_hit = 0;
  uint64_t functions = 0, functions_hit = 0;
  uint64_t branches = 0, branches_hit = 0;
  // Instructions under an IT that ran, none of whose outcomes the engine could see (see
  // coverage_feed.h): their BRDA say "-" (not evaluated) rather than "never taken".
  uint64_t unseen_sites = 0;
};

// The image file as it was read when the board loaded it: the tracefile maps the counts
// through these bytes' line table and symbols, whatever the file on disk holds by the time
// it is written (a rebuild during the run).
struct ImageFile {
  std::string path;         // names the image in messages
  std::vector<char> bytes;  // the whole ELF file
};

// Writes the tracefile of `coverage` for `image` to `out`. Fails with one line naming the
// file when it has no line information.
std::optional<TracefileSummary> write_lcov_tracefile(const ImageFile &image,
                                                     const CoverageData &coverage,
                                                     const TracefileOptions &options,
                                                     std::ostream &out, std::string *error);

// The same for the image file at `elf_path` as it is now; fails also when it cannot be read.
std::optional<TracefileSummary> write_lcov_tracefile(const std::string &elf_path,
                                                     const CoverageData &coverage,
                                                     const TracefileOptions &options,
                                                     std::ostream &out, std::string *error);

// The same into the file at `path`, which must not be the image itself (nor a directory).
std::optional<TracefileSummary> write_lcov_tracefile_file(const std::string &path,
                                                          const ImageFile &image,
                                                          const CoverageData &coverage,
                                                          const TracefileOptions &options,
                                                          std::string *error);

// "coverage: lines 610 of 669, functions 59 of 70, branches 161 of 302".
std::string summary_line(const TracefileSummary &sum);

}  // namespace vboard
