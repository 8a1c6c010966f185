// The expressions `vboard run --watch` samples: each is a global of the image's debug
// information (with members and elements) or, failing that, a peripheral register of the
// board by its model's name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "debug_info.h"
#include "target.h"

namespace vboard {

class WatchList {
 public:
  // Resolves all of `expressions` before anything runs. `info` may be null when the image has
  // no debug information; `info_error` then says why, for the message. On failure `error`
  // names the first expression that does not resolve, in one line: "no variable or register
  // named 'foo'", the parser's reason for a malformed one ("malformed expression 'hrtc.':
  // expected a member name after '.'"), or the reason a variable's member or element does
  // not exist.
  static std::optional<WatchList> resolve(const std::vector<std::string> &expressions,
                                          const DebugInfo *info, const std::string &info_error,
                                          Target &target, std::string *error);

  const std::vector<std::string> &expressions() const { return expressions_; }

  // The current value of every expression, printed as its type says; "?" where the memory or
  // the register cannot be read.
  std::vector<std::string> sample(Target &target) const;

 private:
  struct Entry {
    std::optional<Variable> variable;  // else a register named like the expression
  };
  std::vector<std::string> expressions_;
  std::vector<Entry> entries_;
};

// The board's calendar as its RTC counter holds it (seconds): "hh:mm:ss", with
// "Nd+" in front once it has counted past a day. Nothing when the board has no RTC model.
std::optional<std::string> read_calendar(const Target &target);

}  // namespace vboard
