// What every fuzz target asserts of the code under test beyond "no crash": a failed check
// prints what was wrong and aborts, which libFuzzer reports as a crash and saves the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "message_text.h"

namespace vboard::fuzz {

[[noreturn]] inline void fail(const std::string &what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

inline void check(bool ok, const std::string &what) {
  if (!ok) fail(what);
}

inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// An error message of the debug access: not empty, one line of printable text.
inline void check_message(std::string_view message) {
  check(!message.empty(), "empty error message");
  check(is_printable_line(message), "error message with control characters: " + printable(message));
}

// A loader's error: a message that names the file `name` first and gives a reason ("no
// error" is what libelf and libdw say when they have none).
inline void check_load_message(std::string_view message, std::string_view name) {
  check_message(message);
  check(starts_with(message, std::string(name) + ": "),
        "error does not name the file: " + std::string(message));
  check(message.find("no error") == std::string_view::npos,
        "error without a reason: " + std::string(message));
}

}  // namespace vboard::fuzz
