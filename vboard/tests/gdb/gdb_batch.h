// Debian's gdb-multiarch in batch mode against a `vboard gdb` server: the commands a user
// types, each preceded by an echoed marker, and gdb's output cut at those markers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "server_process.h"

namespace vboard::gdb {

// What gdb printed (its errors and the target's console text among it, in order).
struct GdbTranscript {
  std::optional<int> exit_code;
  std::string out;

  // The output of the command run under `name`.
  std::string section(const std::string &name) const {
    const std::string marker = "@@" + name + "\n";
    const size_t at = out.find(marker);
    if (at == std::string::npos) return "<no section " + name + ">";
    const size_t begin = at + marker.size();
    return out.substr(begin, out.find("@@", begin) - begin);
  }
};

// Connects gdb (core dumps off) to the server on `port` and runs each (name, command).
inline GdbTranscript run_gdb_batch(int port, const std::string &elf,
                                   const std::vector<std::pair<std::string, std::string>> &steps) {
  std::vector<std::string> words = {"/bin/sh",
                                    "-c",
                                    "ulimit -c 0 && exec \"$0\" \"$@\"",
                                    GDB_MULTIARCH,
                                    "-batch",
                                    "-nx",
                                    "-q",
                                    elf,
                                    "-ex",
                                    "set pagination off",
                                    "-ex",
                                    "target extended-remote :" + std::to_string(port)};
  for (const auto &[name, command] : steps) {
    words.insert(words.end(), {"-ex", "echo @@" + name + "\\n", "-ex", command});
  }
  words.insert(words.end(), {"-ex", "echo @@end\\n"});
  ChildProcess gdb(words, "gdb", ChildProcess::Errors::WithOutput);
  GdbTranscript t;
  t.exit_code = gdb.wait(std::chrono::milliseconds(120000));
  t.out = gdb.out();
  return t;
}

}  // namespace vboard::gdb
