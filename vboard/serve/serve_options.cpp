/*
 * Turns the words after `serve` into ServeOptions. parse_serve_options deals with --help and
 * --listen itself, refuses the options in kNotForServe and gathers everything else, in order, for
 * parse_run_options, whose result becomes the board part. A failure found here writes its message
 * to *error, so that pointer must not be null.
 */
#include "serve_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "message_text.h"

namespace vboard::serve {
namespace {

// The run options that make no sense on a board that runs until the page closes it.
constexpr std::array<const char *, 16> kNotForServe = {"--for",
                                                       "--every",
                                                       "--awake",
                                                       "--csv",
                                                       "--vcd",
                                                       "--vcd-timescale",
                                                       "--coverage",
                                                       "--coverage-root",
                                                       "--stack",
                                                       "--reset-at",
                                                       "--coverage-tree-only",
                                                       "--vcd-date",
                                                       "--profile",
                                                       "--profile-format",
                                                       "--trace-registers",
                                                       "--trace-filter"};

// Matches the option alone or followed by '=': --vcd and --vcd=x both match "--vcd", but
// --vcd-timescale does not, so longer names need entries of their own.
bool names_option(const std::string &word, const char *option) {
  const std::string name(option);
  return word == name || word.rfind(name + "=", 0) == 0;
}

// Long enough for any session, within what --for may be.
constexpr const char *kServeRunLength = "--for=36500d";

}  // namespace

// Plain text, not tied to the parser: a change to the options in parse_serve_options has to be
// repeated here by hand.
const char kServeHelp[] =
    "usage: vboard serve FIRMWARE.elf [--listen HOST:PORT] [--adc CHANNEL=VALUE ...]\n"
    "                    [--adc-csv FILE] [--no-hse] [--no-lse] [--lse-start DURATION]\n"
    "                    [--backup-domain fresh|foreign-rtc] [--boot DURATION]\n"
    "                    [--start DURATION] [--watch EXPR,...] [--counted-engine-only]\n"
    "                    [--engine translator|unicorn] [--no-halt-skip] [--]\n"
    "\n"
    "Runs FIRMWARE.elf on the board and serves a page that shows it live: the virtual\n"
    "time and the RTC calendar with speed, pause, run-to and reset; the firmware's sun\n"
    "(H, A) against the reference sun (libnova) on a sky chart; the shaft angles\n"
    "(motor_rad_1, motor_rad_2) beside their analog inputs, with sliders that set those\n"
    "inputs; the pins' modes and levels and their recent edges; watched expressions and\n"
    "a peripheral's registers. Open the printed address in a browser; Ctrl-C ends it.\n"
    "\n"
    "options:\n"
    "  --listen HOST:PORT   where to serve (default 127.0.0.1:8080; port 0 picks a free\n"
    "                       one). Only the page and its socket are served, never a file\n"
    "  --boot, --start      the board runs to --start as `vboard run` does before its\n"
    "                       first row (--boot awake, then halted but for the last 1 ms)\n"
    "  --watch EXPR,...     the page's watch list to begin with\n"
    "  --no-halt-skip       begin with halted-time skipping off: the core runs all the\n"
    "                       time (the page turns it on and off)\n"
    "  the others           as for `vboard run` (vboard run --help)\n"
    "\n"
    "One page controls (the first to ask); others may watch. Every message from a page is\n"
    "checked: a bad one gets an error reply and leaves the board as it was.\n";

// Takes an IPv4 address or localhost; other host names are not looked up. *host and *port are
// written only once both parts have passed, so a refused address leaves them as they were.
bool parse_listen_address(const std::string &text, std::string *host, uint16_t *port,
                          std::string *error) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    *error = "--listen '" + printable(text) + "' is not HOST:PORT";
    return false;
  }
  std::string name = text.substr(0, colon);
  const std::string digits = text.substr(colon + 1);
  if (name == "localhost") name = "127.0.0.1";
  in_addr address{};
  if (inet_pton(AF_INET, name.c_str(), &address) != 1) {
    *error = "--listen '" + printable(text) + "': '" + printable(name) +
             "' is not an IPv4 address (or localhost)";
    return false;
  }
  // At most five digits keeps strtol within range, and digits alone shuts out the signs and spaces
  // it would take. 70000 gets past this test and fails the upper limit below; 080000 has six
  // digits and becomes -1.
  const bool all_digits =
      !digits.empty() && digits.size() <= 5 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  const long value = all_digits ? std::strtol(digits.c_str(), nullptr, 10) : -1;
  if (value < 0 || value > 65535) {
    *error = "--listen '" + printable(text) + "': the port is not 0..65535";
    return false;
  }
  *host = name;
  *port = static_cast<uint16_t>(value);
  return true;
}

std::optional<ServeOptions> parse_serve_options(const std::vector<std::string> &args,
                                                std::string *error) {
  ServeOptions o;
  // The run length goes in first; a --for among the words is refused below unless it follows "--".
  std::vector<std::string> run_args = {kServeRunLength};
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &word = args[i];
    if (!options_ended && word == "--") options_ended = true;
    // The "--" itself is passed on too, so parse_run_options also sees where it stood. After it,
    // --listen and --help are no longer recognised here.
    if (options_ended) {
      run_args.push_back(word);
      continue;
    }
    if (word == "--help" || word == "-h") {
      // Returns before the remaining words are looked at and with o.board not filled in, so the
      // caller has to test help before using the board.
      o.help = true;
      return o;
    }
    if (names_option(word, "--listen")) {
      std::string value;
      // "--listen" has 8 characters, so a longer word that matched has '=' at index 8 and its
      // value from 9. "--listen=" gives an empty value, which is then refused for lack of a colon.
      if (word.size() > 8) {
        value = word.substr(9);
      } else if (i + 1 < args.size() && args[i + 1].rfind('-', 0) != 0) {
        // Moves i past the value, or the loop would pass it on as a word of its own.
        value = args[++i];
      } else {
        *error = "--listen needs HOST:PORT";
        return std::nullopt;
      }
      if (!parse_listen_address(value, &o.host, &o.port, error)) return std::nullopt;
      continue;
    }
    for (const char *option : kNotForServe) {
      if (names_option(word, option)) {
        *error = std::string(option) + " does not apply to vboard serve (vboard serve --help)";
        return std::nullopt;
      }
    }
    run_args.push_back(word);
  }
  auto board = parse_run_options(run_args, error);
  if (!board) return std::nullopt;
  o.board = std::move(*board);
  return o;
}

}  // namespace vboard::serve
