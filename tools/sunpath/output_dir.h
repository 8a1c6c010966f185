// The report's output directory, made ready before the run: a year's simulation must not be
// lost to a folder that cannot take its files.
#pragma once

#include <string>

namespace sunpath {

// Creates `dir` (and its parents) when missing and checks that a file can be created in it.
// On failure returns false and sets `error` to one line naming the folder and the reason.
bool prepare_output_dir(const std::string &dir, std::string *error);

}  // namespace sunpath
