// Checks of the files a command reads and writes, made before anything is opened for
// writing: each output must be a writable path, and no two of the image, the inputs and the
// outputs may name one file, however spelt (relative or absolute, through symbolic links,
// dangling ones too, or hard links).
#pragma once

#include <string>
#include <vector>

#include "run_options.h"

namespace vboard {

enum class FileUse { Input, Output };

struct NamedFile {
  std::string role;  // "--csv", or "the firmware image"
  std::string path;
  FileUse use;
  const char *kind = "";  // for an output: "CSV file", in "cannot write CSV file 'x'"
};

// The files of a run: the image, --adc-csv, --csv (unless stdout) and --vcd. A new input or
// output joins here, by one line.
std::vector<NamedFile> files_of(const RunOptions &options);

// Fails with one line: "--csv 'fw.elf' is the firmware image", "--adc-csv and --vcd name the
// same file 'out'", "--vcd 'dir' is a directory", "cannot write CSV file 'x' (REASON)".
bool check_files(const std::vector<NamedFile> &files, std::string *error);

// check_files(files_of(options), error).
bool check_output_files(const RunOptions &options, std::string *error);

}  // namespace vboard
