#include "run_options.h"

#include <cerrno>
#include <cstdlib>

namespace vboard {

const char kMainHelp[] =
    "usage: vboard COMMAND [ARGS]\n"
    "\n"
    "The virtual board: runs a firmware image for the STM32F103C8 on an emulated\n"
    "Cortex-M3 with models of the chip's peripherals, in deterministic virtual time.\n"
    "\n"
    "commands:\n"
    "  run FIRMWARE.elf [OPTIONS]   run the image and sample globals and registers\n"
    "                               (vboard run --help tells more)\n"
    "  gdb FIRMWARE.elf [OPTIONS]   serve the board to gdb over the remote protocol\n"
    "                               (vboard gdb --help tells more)\n"
    "  --help                       this text\n"
    "\n"
    "exit codes: 0 done, 1 image cannot be loaded, 2 bad command line,\n"
    "            3 the firmware stopped in a fault or an unhandled interrupt\n";

const char kRunHelp[] =
    "usage: vboard run FIRMWARE.elf [--for DURATION] [--every DURATION] [--watch EXPR,...]\n"
    "                  [--csv FILE|-] [--adc CHANNEL=COUNTS ...] [--no-hse] [--no-lse]\n"
    "                  [--awake DURATION]\n"
    "\n"
    "Powers the board on with FIRMWARE.elf in flash and runs it for a span of virtual\n"
    "time, in steps. Before the first step and after each one it samples the watched\n"
    "expressions and prints a row: the virtual time, the board's calendar (the RTC\n"
    "counter as days+hh:mm:ss, when the board models the RTC) and one column per\n"
    "expression.\n"
    "\n"
    "options (a value may also follow '=', as in --for=26h):\n"
    "  --for DURATION       how long to run (default 1s)\n"
    "  --every DURATION     length of one step (default: all of --for); not zero, not\n"
    "                       longer than --for; the last step may be shorter\n"
    "  --awake DURATION     in each step the core runs only this long, then stands halted\n"
    "                       for the rest of the step while the peripherals run on (long\n"
    "                       calendar spans run fast this way); not longer than --every\n"
    "  --watch EXPR,...     what to sample; repeatable. An expression names a global of the\n"
    "                       image's debug information, with struct members and array\n"
    "                       elements (day_of_year, hrtc.DateToUpdate.Year, adc_val[1]), or a\n"
    "                       peripheral register by its model's name (TIM3.CR1, RCC.CFGR)\n"
    "  --csv FILE|-         also write the samples as CSV to FILE, or to stdout with '-';\n"
    "                       the header is time_s followed by the expressions as given\n"
    "  --adc CHANNEL=COUNTS set analog input CHANNEL (0..17) to COUNTS (0..4095); repeatable\n"
    "  --no-hse             the board has no 8 MHz crystal\n"
    "  --no-lse             the board has no 32.768 kHz crystal\n"
    "  --help               this text\n"
    "\n"
    "DURATION is a number and a unit: us, ms, s, min, h or d, as in 500ms, 3s, 26h;\n"
    "decimals are allowed (1.5s) and are rounded down to the board's time step of\n"
    "1/4608000000 s.\n"
    "\n"
    "Values print as their type says: integers of every C type (uint8_t too) as decimal\n"
    "numbers, float with nine significant digits, double with seventeen, pointers and\n"
    "registers as 0x-prefixed hexadecimal, structs and arrays in braces.\n"
    "\n"
    "exit codes: 0 done, 1 image cannot be loaded, 2 bad command line or an expression\n"
    "            that does not resolve, 3 the firmware stopped in a fault or an unhandled\n"
    "            interrupt (the board's stop report goes to stderr)\n";

namespace {

bool parse_number(const std::string &text, long max, long *out) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v > max) return false;
  *out = v;
  return true;
}

bool add_analog_input(const std::string &text, RunOptions *o, std::string *error) {
  const size_t eq = text.find('=');
  long channel = 0, counts = 0;
  if (eq == std::string::npos || !parse_number(text.substr(0, eq), 1'000'000, &channel) ||
      !parse_number(text.substr(eq + 1), 1'000'000, &counts)) {
    *error = "malformed --adc '" + text + "' (expected CHANNEL=COUNTS, as in 1=2048)";
    return false;
  }
  if (channel > 17) {
    *error = "ADC channel " + std::to_string(channel) + " is out of range (0..17)";
    return false;
  }
  if (counts > 4095) {
    *error = "ADC counts " + std::to_string(counts) + " for channel " + std::to_string(channel) +
             " are out of range (0..4095)";
    return false;
  }
  if (!o->analog_inputs.emplace(static_cast<int>(channel), static_cast<uint16_t>(counts)).second) {
    *error = "ADC channel " + std::to_string(channel) + " is given twice";
    return false;
  }
  return true;
}

bool add_watch(const std::string &list, RunOptions *o, std::string *error) {
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    std::string expr =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t first = expr.find_first_not_of(" \t");
    const size_t last = expr.find_last_not_of(" \t");
    if (first == std::string::npos) {
      *error = "--watch '" + list + "' has an empty expression";
      return false;
    }
    o->watch.push_back(expr.substr(first, last - first + 1));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

std::optional<RunOptions> parse_run_options(const std::vector<std::string> &args,
                                            std::string *error) {
  RunOptions o;
  std::string err;
  auto fail = [&](const std::string &what) -> std::optional<RunOptions> {
    if (error != nullptr) *error = what;
    return std::nullopt;
  };
  std::optional<std::string> for_text, every_text, awake_text;
  for (const std::string &word : args) {
    if (word == "--help" || word == "-h") {  // wins over any mistake around it
      o.help = true;
      return o;
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    std::string word = args[i];
    if (word.size() < 2 || word.compare(0, 2, "--") != 0 || word == "-") {
      if (!word.empty() && word[0] == '-' && word != "-")
        return fail("unknown option '" + word + "'");
      if (!o.firmware.empty()) return fail("unexpected argument '" + word + "'");
      o.firmware = word;
      continue;
    }
    std::optional<std::string> inline_value;
    if (const size_t eq = word.find('='); eq != std::string::npos) {
      inline_value = word.substr(eq + 1);
      word.resize(eq);
    }
    if (word == "--no-hse" || word == "--no-lse") {
      if (inline_value) return fail("option " + word + " takes no value");
      (word == "--no-hse" ? o.hse_present : o.lse_present) = false;
      continue;
    }
    const bool takes_value = word == "--for" || word == "--every" || word == "--awake" ||
                             word == "--watch" || word == "--csv" || word == "--adc";
    if (!takes_value) return fail("unknown option '" + word + "'");
    std::string value;
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return fail("option " + word + " needs a value");
    }
    if (value.empty()) return fail("option " + word + " needs a value");

    if (word == "--for") {
      for_text = value;
    } else if (word == "--every") {
      every_text = value;
    } else if (word == "--awake") {
      awake_text = value;
    } else if (word == "--csv") {
      o.csv = value;
    } else if (word == "--watch") {
      if (!add_watch(value, &o, &err)) return fail(err);
    } else if (!add_analog_input(value, &o, &err)) {
      return fail(err);
    }
  }
  if (o.firmware.empty()) return fail("missing FIRMWARE.elf (vboard run --help tells more)");

  auto duration = [&](const std::optional<std::string> &text, const char *option,
                      DurationTicks *out) {
    if (!text) return true;
    const auto ticks = parse_duration(*text, &err);
    if (!ticks) {
      err = std::string(option) + ": " + err;
      return false;
    }
    if (*ticks == 0) {
      err = std::string(option) + " " + *text + " must be longer than zero";
      return false;
    }
    *out = *ticks;
    return true;
  };
  DurationTicks awake = 0;
  if (!duration(for_text, "--for", &o.run_for) || !duration(every_text, "--every", &o.every) ||
      !duration(awake_text, "--awake", &awake)) {
    return fail(err);
  }
  if (!every_text) o.every = o.run_for;
  if (o.every > o.run_for) {
    return fail("--every " + *every_text + " is longer than --for " + for_text.value_or("1s"));
  }
  if (awake_text) {
    if (awake > o.every) {
      return fail("--awake " + *awake_text + " is longer than --every " +
                  every_text.value_or(for_text.value_or("1s")));
    }
    o.awake = awake;
  }
  return o;
}

}  // namespace vboard
