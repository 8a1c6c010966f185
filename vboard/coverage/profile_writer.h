// A board's profile of an image (Board::profile()) written for the tools of the trade:
// - callgrind's format (KCachegrind, callgrind_annotate): events Instructions and Cycles
//   (the same under the board's timing), the self cost of each source line by function
//   (from the DWARF line table, so inlined code is charged to its own line, in its own
//   file), and for each call site the callee with its calls and inclusive cost;
// - folded stacks (flamegraph.pl, inferno, speedscope): one line per stack, the root
//   first, with the instructions run with it on top.
// C++ names are written demangled.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "lcov_tracefile.h"
#include "profile_recorder.h"

namespace vboard {

enum class ProfileFormat : uint8_t { Callgrind, Folded };

struct ProfileSummary {
  uint64_t instructions = 0;  // the profile's stretch
  uint64_t self_total = 0;    // the self costs written (the instructions run in flash)
  uint64_t functions = 0;     // with a cost
};

// Writes `profile` of `image` (the image file as it was loaded, so that a rebuild during the
// run cannot put another program's names on its counts) in `format`; source files below
// `source_root` are named relative to it. Fails with one line naming the image.
std::optional<ProfileSummary> write_profile(const ImageFile &image, const BoardProfile &profile,
                                            ProfileFormat format, const std::string &source_root,
                                            std::ostream &out, std::string *error);

// The same for the image file at `elf_path` as it is now; fails also when it cannot be read.
std::optional<ProfileSummary> write_profile(const std::string &elf_path,
                                            const BoardProfile &profile, ProfileFormat format,
                                            const std::string &source_root, std::ostream &out,
                                            std::string *error);

}  // namespace vboard
