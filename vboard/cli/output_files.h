// Checks of the files a command reads and writes, made before anything is opened for
// writing: each output must be a writable path, and no two of the image, the inputs and the
// outputs may name one file, however spelt (relative or absolute, through symbolic links,
// dangling ones too, or hard links).
#pragma once

#include <string>
#include <vector>

#include "run_options.h"

namespace vboard {

// Stream: one of the process's standard streams (by its descriptor, not a path), which
// carry the table, the CSV of --csv - and the messages.
enum class FileUse { Input, Output, Stream };

struct NamedFile {
  std::string role;  // "--csv", "the firmware image", "the standard output"
  std::string path;  // empty for a stream
  FileUse use;
  const char *kind = "";  // for an output: "CSV file", in "cannot write CSV file 'x'"
  int fd = -1;            // for a stream
};

constexpr const char kImageRole[] = "the firmware image";
constexpr const char kStandardOutputRole[] = "the standard output";
constexpr const char kStandardErrorRole[] = "the standard error";

// The files of a run: the image, the standard output and error, --adc-csv, --csv (unless
// stdout) and --vcd. A new input or output joins here, by one line. A path that names a
// standard stream (/dev/stdout, /proc/self/fd/2, or the file or pipe it is open on) is
// refused: "--csv '/dev/stdout' is the standard output".
std::vector<NamedFile> files_of(const RunOptions &options);

// Fails with one line: "--csv 'fw.elf' is the firmware image", "--adc-csv and --vcd name the
// same file 'out'", "--vcd 'dir' is a directory", "cannot write CSV file 'x' (REASON)".
bool check_files(const std::vector<NamedFile> &files, std::string *error);

// check_files(files_of(options), error).
bool check_output_files(const RunOptions &options, std::string *error);

// Writes `text` to the regular file at `path`, created or replaced, for a command that must
// not block: a FIFO, a device or anything else but a regular file is refused without
// waiting for a reader ("cannot write tracefile 'p' (not a regular file)").
bool write_regular_file(const std::string &path, const std::string &text, const char *kind,
                        std::string *error);

}  // namespace vboard
