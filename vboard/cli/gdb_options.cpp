/*
 * Splits the words after the command in two: a few are handled here, and the rest are collected in
 * their order and parsed by parse_run_options, so the board's options keep one parser. Options
 * that shape a run are refused by name before anything is forwarded. The first error in the scan
 * ends it, so a complaint from the forwarded words appears only when all the words here were
 * accepted. The results meet in one GdbOptions, whose board part is filled last and stays at its
 * defaults when help was asked for.
 */
#include "gdb_options.h"

#include <cerrno>
#include <cstdlib>

#include "message_text.h"

namespace vboard {

const char kGdbHelp[] =
    "usage: vboard gdb FIRMWARE.elf [--port N] [--adc CHANNEL=VALUE ...] [--adc-csv FILE]\n"
    "                  [--no-hse] [--no-lse] [--lse-start DURATION]\n"
    "                  [--backup-domain fresh|foreign-rtc] [--engine translator|unicorn]\n"
    "                  [--counted-engine-only] [--no-halt-skip]\n"
    "                  [--coverage-root DIR] [--coverage-tree-only] [--]\n"
    "\n"
    "Powers the board on with FIRMWARE.elf in flash, halted at the reset vector, and serves\n"
    "GDB's remote protocol on 127.0.0.1, one debugger at a time, as OpenOCD does for a real\n"
    "board:\n"
    "  gdb-multiarch FIRMWARE.elf -ex 'target extended-remote :3333'\n"
    "Virtual time runs only while gdb runs the core (continue, step); breakpoints and\n"
    "watchpoints stop it at exact instruction boundaries. detach leaves the board halted for\n"
    "the next debugger; kill ends the server.\n"
    "\n"
    "monitor commands (monitor help lists them):\n"
    "  monitor reset [run|halt]   system reset (RAM and the backup domain kept)\n"
    "  monitor power-cycle        power off and on, halted at the reset vector\n"
    "  monitor time               the virtual time and the RTC's calendar\n"
    "  monitor coverage FILE      write an lcov tracefile of what ran since the start (or\n"
    "                             since monitor coverage clear) to FILE, a regular file that\n"
    "                             is none of the image, --adc-csv or the standard streams;\n"
    "                             refused when the flash no longer holds FIRMWARE.elf (a load\n"
    "                             of another image), whose sources it names\n"
    "  monitor coverage clear     forget what ran so far\n"
    "  monitor trace FILE         from now on stream a CSV row to FILE for every register\n"
    "                             access of the core or a DMA channel (as vboard run\n"
    "                             --trace-registers), under the checks of monitor coverage\n"
    "  monitor trace off          end it\n"
    "\n"
    "options (a value may also follow '=', as in --port=4444):\n"
    "  --port N             TCP port (default 3333); 0 picks a free one. The port is printed\n"
    "  --adc, --adc-csv, --no-hse, --no-lse, --lse-start, --backup-domain\n"
    "                       the board, as for vboard run (vboard run --help tells more)\n"
    "  --engine translator|unicorn, --counted-engine-only, --no-halt-skip\n"
    "                       the CPU engine, as for vboard run\n"
    "  --coverage-root DIR, --coverage-tree-only\n"
    "                       the tracefiles of monitor coverage, as for vboard run's\n"
    "                       --coverage (which vboard gdb has not: monitor coverage writes)\n"
    "  --help               this text\n"
    "\n"
    "exit codes: 0 the debugger ended the server (kill), 1 the image cannot be loaded or the\n"
    "            port cannot be listened on, 2 bad command line or --adc-csv file\n";

namespace {

// Options of `vboard run` that have no meaning under a debugger.
constexpr const char *kRunOnly[] = {"--for",      "--every", "--awake",         "--boot",
                                    "--start",    "--watch", "--csv",           "--vcd",
                                    "--reset-at", "--stack", "--vcd-timescale", "--vcd-date"};

// Decimal only, 0 to 65535; *port is written only on success. The first character must be a digit
// because strtol itself would skip spaces and take a sign, so " 80" and "+80" are refused. "80x"
// fails because the scan stops at the x, and a number too long for a long fails through errno,
// which strtol sets but never clears.
bool parse_port(const std::string &text, uint16_t *port) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v > 65535) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

std::optional<GdbOptions> parse_gdb_options(const std::vector<std::string> &args,
                                            std::string *error) {
  GdbOptions o;
  const auto fail = [&](const std::string &what) -> std::optional<GdbOptions> {
    if (error != nullptr) *error = printable(what);
    return std::nullopt;
  };
  // --port is this command's own; every other word goes to the board options of `vboard run`.
  std::vector<std::string> rest;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &word = args[i];
    // The "--" itself is forwarded too, so parse_run_options also sees where the options end.
    // After it even "--port" is passed on as a plain word.
    if (options_ended || word == "--") {
      options_ended = true;
      rest.push_back(word);
      continue;
    }
    // Ends the scan at once, so help needs no firmware and later words go unchecked. An error in
    // an earlier word still wins.
    if (word == "--help" || word == "-h") {
      o.help = true;
      return o;
    }
    // The part before '=', or the whole word when there is none: "--for=10" and "--for" both give
    // "--for". Values of forwarded options pass through here as words of their own, so "3=2048"
    // after --adc gives "3", matches nothing and is forwarded whole.
    const std::string name = word.substr(0, word.find('='));
    for (const char *run_only : kRunOnly) {
      if (name == run_only) return fail("option " + name + " is for vboard run, not vboard gdb");
    }
    if (name == "--coverage") {
      return fail(
          "option --coverage is for vboard run, not vboard gdb (monitor coverage FILE "
          "writes the tracefile)");
    }
    // Compares the whole word, as this option takes no value: with "=x" attached it is forwarded
    // instead.
    if (word == "--coverage-tree-only") {
      o.coverage_tree_only = true;
      continue;
    }
    if (name != "--port" && name != "--coverage-root") {
      rest.push_back(word);
      continue;
    }
    std::string value;
    // A longer word has an '=': for "--port=4444" the name has 6 characters and the value starts
    // at index 7. Otherwise the next word is taken, unless it starts with "--", so "--port
    // --no-hse" reports a missing value instead of swallowing an option. "--port=" gives an empty
    // value and fails the same way.
    if (word.size() > name.size()) {
      value = word.substr(name.size() + 1);
    } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
      value = args[++i];
    }
    if (value.empty()) return fail("option " + name + " needs a value");
    if (name == "--coverage-root") {
      o.coverage_root = value;
    } else if (!parse_port(value, &o.port)) {
      return fail("--port '" + value + "' is no TCP port (0..65535)");
    }
  }
  std::string why;
  auto board = parse_run_options(rest, &why);
  if (!board) {
    const std::string run_hint = "(vboard run --help tells more)";
    // The forwarded parser's message may point to the other command's help; only that hint is
    // exchanged, and a message without it passes unchanged.
    if (const size_t at = why.find(run_hint); at != std::string::npos) {
      why.replace(at, run_hint.size(), "(vboard gdb --help tells more)");
    }
    return fail(why);
  }
  // The forwarded parser can report help by its own rules; the board options it returned are then
  // dropped.
  if (board->help) {
    o.help = true;
    return o;
  }
  o.board = std::move(*board);
  return o;
}

}  // namespace vboard
