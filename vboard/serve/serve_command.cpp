#include "serve_command.h"

#include <csignal>

#include <atomic>
#include <iostream>

#include "board_driver.h"
#include "message_text.h"
#include "run_session.h"
#include "serve_loop.h"
#include "serve_options.h"
#include "web_server.h"

namespace vboard::serve {
namespace {

// Set by SIGINT and SIGTERM; the loop ends at its next pass and everything is shut down in
// order (a lock-free atomic is what a signal handler may touch).
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void request_stop(int /*signal*/) {
  g_stop.store(true);
}

int fail_with(int code, const std::string &what) {
  std::cerr << "vboard serve: " << printable(what) << '\n';
  return code;
}

}  // namespace

int serve_command(const std::vector<std::string> &args) {
  std::string error;
  const auto options = parse_serve_options(args, &error);
  if (!options) return fail_with(kExitUsage, error);
  if (options->help) {
    std::cout << kServeHelp << std::flush;
    return std::cout ? kExitDone : kExitWriteError;
  }
  auto driver = BoardDriver::open(*options, &error);
  if (!driver) return fail_with(kExitImageError, error);

  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A page that goes away mid-write must not end the server.
  signal(SIGPIPE, SIG_IGN);

  WebServer server;
  if (!server.start(options->host, options->port, &error)) return fail_with(kExitUsage, error);
  std::cout << "vboard serve: http://" << options->host << ':' << server.port() << "/ ("
            << printable(options->board.firmware) << "); Ctrl-C ends it\n"
            << std::flush;
  ServeLoop loop(*driver, server);
  loop.run(g_stop);
  server.stop();
  std::cout << "vboard serve: stopped\n" << std::flush;
  return kExitDone;
}

}  // namespace vboard::serve
