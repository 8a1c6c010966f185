#include "gdb_options.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "duration.h"

namespace vboard {

const char kGdbHelp[] =
    "usage: vboard gdb FIRMWARE.elf [--port N] [--adc CHANNEL=COUNTS ...] [--adc-csv FILE]\n"
    "                  [--no-hse] [--no-lse] [--lse-start DURATION]\n"
    "                  [--backup-domain fresh|foreign-rtc]\n"
    "\n"
    "Powers the board on with FIRMWARE.elf in flash, halted at the reset vector, and serves\n"
    "GDB's remote protocol on 127.0.0.1, one debugger at a time, as OpenOCD does for a real\n"
    "board:\n"
    "  gdb-multiarch FIRMWARE.elf -ex 'target extended-remote :3333'\n"
    "Virtual time runs only while gdb runs the core (continue, step); breakpoints and\n"
    "watchpoints stop it at exact instruction boundaries. monitor help lists the board's\n"
    "commands (reset, reset halt, power-cycle, time). detach leaves the board halted for the\n"
    "next debugger; kill ends the server.\n"
    "\n"
    "options (a value may also follow '=', as in --port=4444):\n"
    "  --port N             TCP port (default 3333); 0 picks a free one. The port is printed\n"
    "  --adc CHANNEL=COUNTS set analog input CHANNEL (0..17) to COUNTS (0..4095); repeatable\n"
    "  --adc-csv FILE       analog inputs over time: a header time_s,CHANNEL,... and rows of\n"
    "                       a time in seconds since power-on and one count per channel; each\n"
    "                       row holds until the next, times ascend\n"
    "  --no-hse             the board has no 8 MHz crystal\n"
    "  --no-lse             the board has no 32.768 kHz crystal\n"
    "  --lse-start DURATION the 32.768 kHz crystal is ready this long after it is enabled\n"
    "                       (default 3s)\n"
    "  --backup-domain fresh|foreign-rtc\n"
    "                       the battery-backed domain at power-on: every register at its\n"
    "                       reset value (fresh, the default), or left by an earlier firmware\n"
    "                       with the RTC running from the LSI (foreign-rtc)\n"
    "  --help               this text\n"
    "\n"
    "exit codes: 0 the debugger ended the server (kill), 1 the image cannot be loaded or the\n"
    "            port cannot be listened on, 2 bad command line or --adc-csv file\n";

namespace {

bool parse_number(std::string_view text, long max, long *out) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  const std::string copy(text);
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(copy.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v > max) return false;
  *out = v;
  return true;
}

bool parse_counts(std::string_view text, uint16_t *counts) {
  long v = 0;
  if (!parse_number(text, 4095, &v)) return false;
  *counts = static_cast<uint16_t>(v);
  return true;
}

bool add_analog_input(const std::string &text, BoardOptions *board, std::string *error) {
  const size_t eq = text.find('=');
  long channel = 0;
  uint16_t counts = 0;
  if (eq == std::string::npos || !parse_number(text.substr(0, eq), 17, &channel) ||
      !parse_counts(text.substr(eq + 1), &counts)) {
    *error = "malformed --adc '" + text + "' (expected CHANNEL=COUNTS, 0..17 and 0..4095)";
    return false;
  }
  if (!board->analog_inputs.emplace(static_cast<int>(channel), counts).second) {
    *error = "ADC channel " + std::to_string(channel) + " is given twice";
    return false;
  }
  return true;
}

std::vector<std::string> split(const std::string &line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, separator);) fields.push_back(f);
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

}  // namespace

std::optional<std::vector<AnalogStep>> parse_adc_csv(std::string_view text, std::string *error) {
  const auto fail = [error](int line, const std::string &what) {
    *error = "--adc-csv line " + std::to_string(line) + ": " + what;
    return std::nullopt;
  };
  std::istringstream in{std::string(text)};
  std::vector<int> channels;
  std::vector<AnalogStep> steps;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::vector<std::string> fields = split(line, ',');
    if (channels.empty()) {
      if (fields.size() < 2 || fields[0] != "time_s") {
        return fail(number, "expected a header time_s,CHANNEL,...");
      }
      for (size_t i = 1; i < fields.size(); ++i) {
        long channel = 0;
        if (!parse_number(fields[i], 17, &channel)) {
          return fail(number, "'" + fields[i] + "' is no ADC channel (0..17)");
        }
        channels.push_back(static_cast<int>(channel));
      }
      continue;
    }
    if (fields.size() != channels.size() + 1) {
      return fail(number, "expected " + std::to_string(channels.size() + 1) + " fields");
    }
    std::string ignored;
    const auto at = parse_duration(fields[0] + "s", &ignored);
    if (!at) return fail(number, "'" + fields[0] + "' is no time in seconds");
    if (!steps.empty() && *at <= steps.back().at) return fail(number, "times must ascend");
    AnalogStep step{*at, {}};
    for (size_t i = 0; i < channels.size(); ++i) {
      uint16_t counts = 0;
      if (!parse_counts(fields[i + 1], &counts)) {
        return fail(number, "'" + fields[i + 1] + "' is no count (0..4095)");
      }
      step.counts[channels[i]] = counts;
    }
    steps.push_back(std::move(step));
  }
  if (channels.empty()) return fail(number, "the file is empty");
  return steps;
}

std::optional<GdbOptions> parse_gdb_options(const std::vector<std::string> &args,
                                            std::string *error) {
  GdbOptions o;
  std::string err;
  const auto fail = [&](const std::string &what) -> std::optional<GdbOptions> {
    if (error != nullptr) *error = what;
    return std::nullopt;
  };
  for (const std::string &word : args) {
    if (word == "--help" || word == "-h") {
      o.help = true;
      return o;
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    std::string word = args[i];
    if (word.empty() || word[0] != '-') {
      if (!o.firmware.empty()) return fail("unexpected argument '" + word + "'");
      o.firmware = word;
      continue;
    }
    std::optional<std::string> value;
    if (const size_t eq = word.find('='); eq != std::string::npos) {
      value = word.substr(eq + 1);
      word.resize(eq);
    }
    if (word == "--no-hse" || word == "--no-lse") {
      if (value) return fail("option " + word + " takes no value");
      (word == "--no-hse" ? o.board.hse_present : o.board.lse_present) = false;
      continue;
    }
    if (word != "--port" && word != "--adc" && word != "--adc-csv" && word != "--lse-start" &&
        word != "--backup-domain") {
      return fail("unknown option '" + word + "'");
    }
    if (!value && i + 1 < args.size()) value = args[++i];
    if (!value || value->empty()) return fail("option " + word + " needs a value");

    if (word == "--port") {
      long port = 0;
      if (!parse_number(*value, 65535, &port)) {
        return fail("--port '" + *value + "' is no TCP port (0..65535)");
      }
      o.port = static_cast<uint16_t>(port);
    } else if (word == "--adc") {
      if (!add_analog_input(*value, &o.board, &err)) return fail(err);
    } else if (word == "--adc-csv") {
      o.adc_csv = *value;
    } else if (word == "--lse-start") {
      const auto ticks = parse_duration(*value, &err);
      if (!ticks) return fail("--lse-start: " + err);
      o.board.lse_startup = *ticks;
    } else if (*value == "fresh" || *value == "foreign-rtc") {
      o.board.backup_domain =
          *value == "fresh" ? BackupDomainAtPowerOn::Fresh : BackupDomainAtPowerOn::ForeignRtc;
    } else {
      return fail("--backup-domain '" + *value + "' is neither fresh nor foreign-rtc");
    }
  }
  if (o.firmware.empty()) return fail("missing FIRMWARE.elf (vboard gdb --help tells more)");
  return o;
}

}  // namespace vboard
