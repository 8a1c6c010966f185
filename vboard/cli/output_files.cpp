#include "output_files.h"

#include <fcntl.h>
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

// What a path names: an existing file by device and inode (whatever links lead to it), or
// the file a write would create, by its absolute path with the directories' links resolved.
// A character device (/dev/null, /dev/full) keeps nothing that one use could spoil for
// another: it is never the same file as anything, unless both name one of the process's
// standard streams (/dev/stdout, /proc/self/fd/1 and the stream itself are one output, a
// terminal too).
struct FileIdentity {
  bool exists = false;
  bool character_device = false;
  dev_t device = 0;
  ino_t inode = 0;
  int stream = -1;      // the standard stream (1, 2) the path is spelt as, or the entry is
  std::string created;  // when !exists; empty when it cannot be told
  bool operator==(const FileIdentity &o) const {
    if (stream >= 0 && stream == o.stream) return true;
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

// Where the symbolic link at `path` points, relative targets taken from its directory;
// nothing when `path` is no link.
std::optional<std::string> link_target(const std::string &path) {
  char target[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0) return std::nullopt;
  const std::string to(target, static_cast<size_t>(n));
  return to[0] == '/' ? to : parent_directory(path) + "/" + to;
}

// Whether `path`, a name of one of the process's descriptors, names the standard stream 1
// or 2 (/dev/stdout, /dev/fd/2, /proc/self/fd/1, /proc/PID/fd/1, /proc/thread-self/fd/1).
int stream_spelt(const std::string &path) {
  const std::string name = base_name(path);
  if (name != "1" && name != "2") return -1;
  char *dir = realpath(parent_directory(path).c_str(), nullptr);
  if (dir == nullptr) return -1;
  const std::string resolved = dir;
  std::free(dir);
  const std::string own = "/proc/" + std::to_string(getpid());
  const bool own_fds =
      resolved == own + "/fd" || (resolved.rfind(own + "/task/", 0) == 0 &&
                                  resolved.compare(resolved.size() - 3, 3, "/fd") == 0);
  return own_fds ? name[0] - '0' : -1;
}

// The standard stream that `path` or a link on the way from it names, else -1. The last
// link (/proc/self/fd/1 itself) leads to what the stream is open on, which may be no path.
int stream_named_by(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    const int stream = stream_spelt(path);
    if (stream >= 0) return stream;
    auto next = link_target(path);
    if (!next) return -1;
    path = std::move(*next);
  }
  return -1;
}

FileIdentity identity_of_stream(int fd) {
  FileIdentity id;
  id.stream = fd;
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    id.exists = true;
    id.character_device = S_ISCHR(st.st_mode);
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  return id;
}

FileIdentity identity_of(std::string path) {
  FileIdentity id;
  // A dangling link names the file a write through it would create: follow it by hand.
  id.stream = stream_named_by(path);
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
    auto next = link_target(path);
    if (!next) break;
    path = std::move(*next);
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
  // What the command prints goes there: a file that is one of them would take its rows.
  files.push_back({kStandardOutputRole, "", FileUse::Stream, "", STDOUT_FILENO});
  files.push_back({kStandardErrorRole, "", FileUse::Stream, "", STDERR_FILENO});
  if (options.adc_csv) files.push_back({"--adc-csv", *options.adc_csv, FileUse::Input});
  if (options.csv && *options.csv != "-") {
    files.push_back({"--csv", *options.csv, FileUse::Output, "CSV file"});
  }
  if (options.vcd) files.push_back({"--vcd", *options.vcd, FileUse::Output, "VCD file"});
  if (options.coverage) {
    files.push_back({"--coverage", *options.coverage, FileUse::Output, "tracefile"});
  }
  if (options.profile) files.push_back({"--profile", *options.profile, FileUse::Output, "profile"});
  if (options.trace_registers) {
    files.push_back(
        {"--trace-registers", *options.trace_registers, FileUse::Output, "register trace"});
  }
  return files;
}

bool check_files(const std::vector<NamedFile> &files, std::string *error) {
  std::vector<FileIdentity> ids;
  ids.reserve(files.size());
  for (const NamedFile &f : files) {
    ids.push_back(f.use == FileUse::Stream ? identity_of_stream(f.fd) : identity_of(f.path));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      // The streams may well be one file (2>&1): only a named file is held against them.
      if (files[i].use == FileUse::Stream && files[j].use == FileUse::Stream) continue;
      const bool same_name = files[i].use != FileUse::Stream && files[i].path == files[j].path;
      if (!(ids[i] == ids[j]) && (!same_name || ids[i].character_device)) continue;
      const NamedFile &first = files[j], &second = files[i];
      if (first.role == kImageRole || first.use == FileUse::Stream) {
        *error = printable(second.role + " '" + second.path + "' is " + first.role);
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

bool write_regular_file(const std::string &path, const std::string &text, const char *kind,
                        std::string *error) {
  const auto fail = [&](const std::string &reason) {
    *error = printable(std::string("cannot write ") + kind + " '" + path + "' (" + reason + ")");
    return false;
  };
  // O_NONBLOCK: opening a FIFO without a reader fails at once instead of waiting for one.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno == ENXIO ? "not a regular file" : std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail("not a regular file");
  }
  // Truncated only once it is known to be a regular file.
  if (ftruncate(fd, 0) != 0) {
    const int err = errno;
    close(fd);
    return fail(std::strerror(err));
  }
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      close(fd);
      return fail(std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) return fail(std::strerror(errno));
  return true;
}

}  // namespace vboard
