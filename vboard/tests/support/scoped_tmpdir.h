// Points TMPDIR (where the board keeps its temporary files) elsewhere for the life of the
// object, and puts it back as it was.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vboard {

class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const char *dir) {
    if (const char *was = std::getenv("TMPDIR")) was_ = was;
    setenv("TMPDIR", dir, 1);
  }
  ~ScopedTmpdir() {
    if (was_) {
      setenv("TMPDIR", was_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  ScopedTmpdir(const ScopedTmpdir &) = delete;
  ScopedTmpdir &operator=(const ScopedTmpdir &) = delete;

 private:
  std::optional<std::string> was_;
};

}  // namespace vboard
