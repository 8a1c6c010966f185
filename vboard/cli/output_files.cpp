#include "output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "message_text.h"

namespace vboard {
namespace {

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId &o) const { return device == o.device && inode == o.inode; }
};

std::optional<FileId> file_id(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

std::string parent_directory(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// One output file: `option` is "--csv", `kind` "CSV file".
bool check_output(const std::string &path, const char *option, const char *kind,
                  const std::optional<FileId> &image, std::string *error) {
  const auto fail = [&](const std::string &what) {
    *error = printable(what);
    return false;
  };
  const auto cannot_write = [&](int err) {
    return fail(std::string("cannot write ") + kind + " '" + path + "' (" + std::strerror(err) +
                ")");
  };
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (image && FileId{st.st_dev, st.st_ino} == *image) {
      return fail(std::string(option) + " '" + path + "' is the firmware image");
    }
    if (S_ISDIR(st.st_mode)) return fail(std::string(option) + " '" + path + "' is a directory");
    if (access(path.c_str(), W_OK) != 0) return cannot_write(errno);
    return true;
  }
  if (errno != ENOENT) return cannot_write(errno);
  const std::string dir = parent_directory(path);
  if (access(dir.c_str(), W_OK | X_OK) != 0) return cannot_write(errno);
  return true;
}

}  // namespace

bool check_output_files(const RunOptions &options, std::string *error) {
  const auto image = file_id(options.firmware);
  const bool csv_file = options.csv && *options.csv != "-";
  if (csv_file && !check_output(*options.csv, "--csv", "CSV file", image, error)) return false;
  if (options.vcd && !check_output(*options.vcd, "--vcd", "VCD file", image, error)) return false;
  if (options.coverage &&
      !check_output(*options.coverage, "--coverage", "tracefile", image, error)) {
    return false;
  }
  // The tracefile is none of the other files.
  if (options.coverage) {
    const auto coverage = file_id(*options.coverage);
    for (const auto &[other, name] :
         {std::pair{csv_file ? options.csv : std::nullopt, "--csv"},
          std::pair{options.vcd, "--vcd"}, std::pair{options.adc_csv, "--adc-csv"}}) {
      if (!other) continue;
      const auto id = file_id(*other);
      if (*other == *options.coverage || (coverage && id && *coverage == *id)) {
        *error = printable(std::string(name) + " and --coverage name the same file '" +
                           *options.coverage + "'");
        return false;
      }
    }
  }
  if (csv_file && options.vcd) {
    const auto csv = file_id(*options.csv), vcd = file_id(*options.vcd);
    if (*options.csv == *options.vcd || (csv && vcd && *csv == *vcd)) {
      *error = printable("--csv and --vcd name the same file '" + *options.vcd + "'");
      return false;
    }
  }
  return true;
}

}  // namespace vboard
