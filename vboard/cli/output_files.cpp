#include "output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "message_text.h"

namespace vboard {
namespace {

constexpr const char kImageRole[] = "the firmware image";

// What a path names: an existing file by device and inode (whatever links lead to it), or
// the file a write would create, by its absolute path with the directories' links resolved.
// A character device (/dev/null, /dev/full) keeps nothing that one use could spoil for
// another: it is never the same file as anything.
struct FileIdentity {
  bool exists = false;
  bool character_device = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string created;  // when !exists; empty when it cannot be told
  bool operator==(const FileIdentity &o) const {
    if (exists != o.exists || character_device || o.character_device) return false;
    if (exists) return device == o.device && inode == o.inode;
    return !created.empty() && created == o.created;
  }
};

std::string parent_directory(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileIdentity identity_of(std::string path) {
  FileIdentity id;
  // A dangling link names the file a write through it would create: follow it by hand.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
      id.exists = true;
      id.character_device = S_ISCHR(st.st_mode);
      id.device = st.st_dev;
      id.inode = st.st_ino;
      return id;
    }
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    const std::string to(target, static_cast<size_t>(n));
    if (to[0] == '/') {
      path = to;
    } else {
      std::string relative = parent_directory(path);
      relative += '/';
      relative += to;
      path = std::move(relative);
    }
  }
  char *dir = realpath(parent_directory(path).c_str(), nullptr);
  if (dir != nullptr) {
    const std::string name = base_name(path);
    if (!name.empty() && name != "." && name != "..") id.created = std::string(dir) + "/" + name;
    std::free(dir);
  }
  return id;
}

// An output must be a file that can be written, or one that can be created.
bool check_writable(const NamedFile &f, std::string *error) {
  const auto fail = [&](const std::string &what) {
    *error = printable(what);
    return false;
  };
  const auto cannot_write = [&](int err) {
    return fail(std::string("cannot write ") + f.kind + " '" + f.path + "' (" + std::strerror(err) +
                ")");
  };
  struct stat st {};
  if (stat(f.path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(f.role + " '" + f.path + "' is a directory");
    if (access(f.path.c_str(), W_OK) != 0) return cannot_write(errno);
    return true;
  }
  if (errno != ENOENT) return cannot_write(errno);
  const std::string dir = parent_directory(f.path);
  if (access(dir.c_str(), W_OK | X_OK) != 0) return cannot_write(errno);
  return true;
}

}  // namespace

std::vector<NamedFile> files_of(const RunOptions &options) {
  std::vector<NamedFile> files{{kImageRole, options.firmware, FileUse::Input}};
  if (options.adc_csv) files.push_back({"--adc-csv", *options.adc_csv, FileUse::Input});
  if (options.csv && *options.csv != "-") {
    files.push_back({"--csv", *options.csv, FileUse::Output, "CSV file"});
  }
  if (options.vcd) files.push_back({"--vcd", *options.vcd, FileUse::Output, "VCD file"});
  if (options.coverage) {
    files.push_back({"--coverage", *options.coverage, FileUse::Output, "tracefile"});
  }
  if (options.profile) files.push_back({"--profile", *options.profile, FileUse::Output, "profile"});
  return files;
}

bool check_files(const std::vector<NamedFile> &files, std::string *error) {
  std::vector<FileIdentity> ids;
  ids.reserve(files.size());
  for (const NamedFile &f : files) ids.push_back(identity_of(f.path));
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (!(ids[i] == ids[j]) && (files[i].path != files[j].path || ids[i].character_device)) {
        continue;
      }
      const NamedFile &first = files[j], &second = files[i];
      if (first.role == kImageRole) {
        *error = printable(second.role + " '" + second.path + "' is the firmware image");
      } else {
        *error = printable(first.role + " and " + second.role + " name the same file '" +
                           second.path + "'");
      }
      return false;
    }
  }
  for (const NamedFile &f : files) {
    if (f.use == FileUse::Output && !check_writable(f, error)) return false;
  }
  return true;
}

bool check_output_files(const RunOptions &options, std::string *error) {
  return check_files(files_of(options), error);
}

}  // namespace vboard
