#include "output_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace sunpath {

bool prepare_output_dir(const std::string &dir, std::string *error) {
  namespace fs = std::filesystem;
  const std::string what = "output directory '" + dir + "'";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    *error = what + " cannot be created: " + ec.message();
    return false;
  }
  if (!fs::is_directory(dir, ec)) {
    *error = what + " is not a directory";
    return false;
  }
  // A probe file, made and removed at once: the one sure test of writing (permissions alone
  // do not tell a read-only mount or a special file system).
  std::string probe = (fs::path(dir) / ".sunpath-report-XXXXXX").string();
  std::vector<char> name(probe.begin(), probe.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = what + " cannot be written: " + std::strerror(errno);
    return false;
  }
  close(fd);
  unlink(name.data());
  return true;
}

}  // namespace sunpath
