// The options of `vboard serve`: the run options that describe the board and its start
// (inputs, crystals, --boot, --start, --watch, the engine, ...) as `vboard run` parses them,
// and --listen, the address the page is served on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run_options.h"

namespace vboard::serve {

struct ServeOptions {
  RunOptions board;                // --for, --every and the outputs do not apply
  std::string host = "127.0.0.1";  // --listen HOST:PORT; loopback unless named
  uint16_t port = 8080;            // 0: any free port (the command prints the one it got)
  bool help = false;
};

// `args` are the words after `serve`. Fails with a one-line reason: a malformed --listen, an
// option of `vboard run` that does not apply to a live board (--for, --every, --awake,
// --csv, --vcd, --coverage, --stack, --reset-at), or what parse_run_options says.
std::optional<ServeOptions> parse_serve_options(const std::vector<std::string> &args,
                                                std::string *error);

// "HOST:PORT" with HOST a dotted IPv4 address or "localhost" (127.0.0.1), PORT 0..65535.
bool parse_listen_address(const std::string &text, std::string *host, uint16_t *port,
                          std::string *error);

extern const char kServeHelp[];

}  // namespace vboard::serve
