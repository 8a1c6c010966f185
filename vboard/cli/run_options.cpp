/*
 * Turns the words of `vboard run` into a checked RunOptions or one line of error.
 * parse_run_options lets CLI11 sort the words into raw strings, then converts and cross-checks
 * them with the small parsers above it, stopping at the first mistake. The functions after it read
 * a filled RunOptions: one picks the waveform's time unit, which the parser needs too, two phrase
 * optional warnings, and one copies the board's share. They rely on limits the parser has
 * enforced, such as an --every that is not zero.
 */
#include "run_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cstdio>

#include "analog_value.h"
#include "message_text.h"
#include "stm32f103_memory_map.h"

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
    "  serve FIRMWARE.elf [OPTIONS] run the image and show it live in a browser\n"
    "                               (vboard serve --help tells more)\n"
    "  --help                       this text\n"
    "\n"
    "exit codes: 0 done, 1 image cannot be loaded, 2 bad command line,\n"
    "            3 the firmware stopped in a fault or an unhandled interrupt,\n"
    "            4 an output could not be written; 3 wins over 4 when both happen\n";

// The defaults and limits told here are enforced by the code below, and nothing ties the two
// together. The 1s default of --for, for one, stands again as a literal in the parser's messages.
// Change the text and the checks together.
const char kRunHelp[] =
    "usage: vboard run FIRMWARE.elf [--for DURATION] [--every DURATION] [--watch EXPR,...]\n"
    "                  [--csv FILE|-] [--vcd FILE] [--vcd-timescale UNIT|auto]\n"
    "                  [--vcd-date now|image|none]\n"
    "                  [--adc CHANNEL=VALUE ...]\n"
    "                  [--adc-csv FILE] [--no-hse] [--no-lse] [--lse-start DURATION]\n"
    "                  [--reset-at DURATION ...] [--backup-domain fresh|foreign-rtc]\n"
    "                  [--awake DURATION] [--boot DURATION] [--start DURATION]\n"
    "                  [--stack] [--counted-engine-only] [--engine translator|unicorn]\n"
    "                  [--no-halt-skip] [--profile FILE] [--profile-format callgrind|folded]\n"
    "                  [--trace-registers FILE] [--trace-filter WINDOW,...]\n"
    "                  [--]\n"
    "\n"
    "Powers the board on with FIRMWARE.elf in flash and runs it for a span of virtual\n"
    "time, in steps. Before the first step and after each one it samples the watched\n"
    "expressions and prints a row: the virtual time, the board's calendar (the RTC\n"
    "counter as days+hh:mm:ss, when the board models the RTC) and one column per\n"
    "expression.\n"
    "\n"
    "Options may come before or after FIRMWARE.elf. A value follows its option as the\n"
    "next word or after '=' (--for=26h); a word that looks like an option (--name, -x)\n"
    "is never taken as a value (write --csv=-name for such a name); -- ends the\n"
    "options. Of an option given twice the last counts, except the repeatable ones.\n"
    "\n"
    "options:\n"
    "  --for DURATION       how long to run (default 1s)\n"
    "  --every DURATION     length of one step (default: all of --for); not zero, not\n"
    "                       longer than --for. Row n stands at n times --every, late by\n"
    "                       at most the instruction (or IT block) that spans that time;\n"
    "                       the last step may be shorter and ends at --for. A run of more\n"
    "                       than 10^7 rows says on stderr how many and about how large\n"
    "  --awake DURATION     in each step the core stands halted while the peripherals run\n"
    "                       on, and runs only for the last DURATION of the step, so that\n"
    "                       each row shows what the firmware made of its time (long\n"
    "                       calendar spans run fast this way); not longer than --every.\n"
    "                       Without --boot the core stands halted from power-on to the end\n"
    "                       of the first step's halt, and the bring-up runs late and short\n"
    "                       (a warning on stderr says so)\n"
    "  --boot DURATION      from power-on the core runs this long, whatever --awake says\n"
    "                       (the firmware's bring-up, which --awake would cut short)\n"
    "  --start DURATION     the first row stands at this time (default: the end of --boot;\n"
    "                       from there to it the core runs as in a step); the steps follow\n"
    "                       from it, row times still counted from power-on; not before\n"
    "                       --boot, before --for\n"
    "  --watch EXPR,...     what to sample; repeatable. An expression names a global of the\n"
    "                       image's debug information, with struct members and array\n"
    "                       elements (day_of_year, hrtc.DateToUpdate.Year, adc_val[1]), or a\n"
    "                       peripheral register by its model's name, in any case\n"
    "                       (TIM3.CR1, rcc.cfgr)\n"
    "  --csv FILE|-         also write the samples as CSV to FILE, or to stdout with '-';\n"
    "                       the header is time_s followed by the expressions as given\n"
    "  --vcd FILE           write the waveform of the chip's pins to FILE (Value Change\n"
    "                       Dump) after the run, for GTKWave, PulseView or sigrok-cli\n"
    "  --vcd-timescale UNIT|auto\n"
    "                       the dump's time unit: 1, 10 or 100 of ps, ns, us, ms or s (10us).\n"
    "                       A viewer that reads the dump as samples makes one per unit.\n"
    "                       auto (the default) takes the smallest unit in which --for is at\n"
    "                       most 10^7 units: 1us for 6s, 10ms for 26h. Times round to the\n"
    "                       nearest unit; an edge closer than one unit to the one before\n"
    "                       stands one unit after it, so no edge is lost or reordered\n"
    "  --vcd-date now|image|none\n"
    "                       the dump's $date: the time of writing (the default), the image\n"
    "                       file's modification time, or none at all; with image or none\n"
    "                       two runs of one image give dumps equal byte for byte\n"
    "                       (no two of the image, --adc-csv, --csv, --vcd, --coverage and\n"
    "                       the standard output and error may name one file, however spelt:\n"
    "                       links, relative paths, /dev/stdout and /proc/self/fd/N are\n"
    "                       followed)\n"
    "  --adc CHANNEL=VALUE  set analog input CHANNEL (0..17) to VALUE from power-on;\n"
    "                       repeatable, each channel once. VALUE is converter counts\n"
    "                       (0..4095), volts with a V or v suffix (1=1.65V) or millivolts\n"
    "                       with mV (1=1650mV): volts read as an\n"
    "                       ideal 12-bit converter at the 3.3 V reference reads them,\n"
    "                       floor(V * 4096 / 3.3) counts, clamped to 0..4095 (3.3V and\n"
    "                       more read 4095, below 0V read 0)\n"
    "  --adc-csv FILE       analog inputs over time: a header time_s,CHANNEL,... and rows\n"
    "                       of a time in seconds since power-on and one VALUE per channel\n"
    "                       (as for --adc); each row holds until the next, times ascend.\n"
    "                       Before its first row the --adc values hold (else 0):\n"
    "                         time_s,1,2\n"
    "                         0,2048,1.1V\n"
    "                         0.5,4095,1.2V\n"
    "  --no-hse             the board has no 8 MHz crystal\n"
    "  --no-lse             the board has no 32.768 kHz crystal\n"
    "  --lse-start DURATION the 32.768 kHz crystal is ready this long after it is enabled\n"
    "                       (default 3s, the datasheet's typical start-up time; 0s allowed)\n"
    "  --reset-at DURATION  a system reset at this virtual time since the start, as from\n"
    "                       the reset pin: RAM and the battery-backed domain keep their\n"
    "                       contents; repeatable; within --for. A step that spans it is\n"
    "                       split there, the rows stay on the --every grid\n"
    "  --backup-domain fresh|foreign-rtc\n"
    "                       the battery-backed domain at power-on: fresh (every register\n"
    "                       at its reset value; the default), or foreign-rtc (an earlier\n"
    "                       firmware left the RTC running from the LSI and filled the\n"
    "                       backup data registers)\n"
    "  --stack              add a column stack_bytes: the deepest use of the main stack\n"
    "                       since power-on, in bytes below the initial stack pointer, as the\n"
    "                       board measures it (power-on paints the RAM between the end of the\n"
    "                       image's static data and the stack pointer; the column shows how\n"
    "                       far down the paint is gone); '?' when the image names no end of\n"
    "                       its static data (symbols end or _ebss)\n"
    "  --coverage FILE      write an lcov tracefile of the run to FILE: which lines,\n"
    "                       functions and branches of the image ran, from its DWARF line\n"
    "                       table (for lcov --summary, genhtml); the run is the same\n"
    "  --coverage-root DIR  source files below DIR are named relative to it in the\n"
    "                       tracefile, relative names in the DWARF are looked up there\n"
    "                       (default: the current directory)\n"
    "  --coverage-tree-only leave out the files outside --coverage-root (the C library,\n"
    "                       libgcc, the toolchain's headers)\n"
    "  --profile FILE       write the run's profile to FILE: the instructions (and cycles,\n"
    "                       the same under the board's timing) of each source line and\n"
    "                       function, self and along the call graph (calls, returns, tail\n"
    "                       calls; each exception handler its own root); the run is the\n"
    "                       same. The board's own engine only\n"
    "  --profile-format callgrind|folded\n"
    "                       callgrind's format (default; KCachegrind, callgrind_annotate) or\n"
    "                       folded stacks (flamegraph, speedscope)\n"
    "  --trace-registers FILE\n"
    "                       write a CSV row to FILE for every access of the core or a DMA\n"
    "                       channel to a peripheral register or the System Control Space:\n"
    "                       time, master, PC and function (with what is inlined there),\n"
    "                       register, read or write, width, value, and the fields a write\n"
    "                       changed (\"HSEON 0->1\"); streamed, the run is the same\n"
    "  --trace-filter WINDOW,...\n"
    "                       trace only these windows (RCC, GPIOA, DMA1, ADC1, TIM3, ...,\n"
    "                       SCS for the System Control Space)\n"
    "  --counted-engine-only\n"
    "                       without the engine's fast part: every instruction on the own\n"
    "                       engine's interpreter (or Unicorn's counted engine): slower, the\n"
    "                       same results (for comparing the two)\n"
    "  --engine translator|unicorn\n"
    "                       the CPU engine: the board's own (default: flash code translated,\n"
    "                       the rest interpreted) or Unicorn 2, a reference that runs some\n"
    "                       encodings a Cortex-M3 does not have and has no CCR traps\n"
    "  --no-halt-skip       run every event of the halted stretches (--awake) one by one,\n"
    "                       instead of jumping over the periods in which the chip repeats\n"
    "                       itself: slower, the same results (for comparing the two)\n"
    "  --help               this text\n"
    "\n"
    "DURATION is a number and a unit: us, ms, s, min (or m), h or d, in any case, as in\n"
    "500ms, 3s, 26h, 10Sec; or several from the largest unit down, as in 1h30m, 2d12h;\n"
    "decimals are allowed (1.5s) and are rounded down to the board's time step of\n"
    "1/4608000000 s. No duration is longer than the board's time, 2^64 steps less an\n"
    "hour (about 126.9 years), and --for with --lse-start no longer than that together.\n"
    "\n"
    "Values print as their type says: integers of every C type (uint8_t too) as decimal\n"
    "numbers, float with nine significant digits, double with seventeen, pointers and\n"
    "registers as 0x-prefixed hexadecimal, structs and arrays in braces.\n"
    "\n"
    "exit codes: 0 done, 1 image cannot be loaded, 2 bad command line, an --adc-csv file\n"
    "            that does not parse or an expression that does not resolve, 3 the\n"
    "            firmware stopped in a fault or an unhandled interrupt (the board's stop\n"
    "            report goes to stderr), 4 an output could not be written (a full device,\n"
    "            a closed standard output): the run stops at the first failed write.\n"
    "            A firmware that stopped wins over a failed write: exit 3, both reported\n";

namespace {

// Splits at the first '=' and records the pair: "1=2048" gives the channel text "1" and the value
// text "2048". Where a parser sets bad_form, the general message with the expected form replaces
// its own; otherwise its more exact reason stays in `error`.
bool add_analog_input(const std::string &text, RunOptions *o, std::string *error) {
  const std::string malformed =
      "malformed --adc '" + text + "' (expected CHANNEL=VALUE, as in 1=2048 or 1=1.65V)";
  const size_t eq = text.find('=');
  if (eq == std::string::npos) {
    *error = malformed;
    return false;
  }
  bool bad_form = false;
  const auto channel = parse_analog_channel(std::string_view(text).substr(0, eq), error, &bad_form);
  if (!channel) {
    if (bad_form) *error = malformed;
    return false;
  }
  // The channel is an argument here, so it has to be parsed first. Both calls get views into
  // `text`, which copy nothing.
  const auto counts =
      parse_analog_value(std::string_view(text).substr(eq + 1), *channel, error, &bad_form);
  if (!counts) {
    if (bad_form) *error = malformed;
    return false;
  }
  // emplace leaves an existing entry alone and reports false, so "--adc 1=0 --adc 1=5" fails here
  // instead of one value winning in silence.
  if (!o->analog_inputs.emplace(*channel, *counts).second) {
    *error = "ADC channel " + std::to_string(*channel) + " is given twice";
    return false;
  }
  return true;
}

// Cuts one --watch list at its commas and appends the trimmed expressions to o->watch, so repeated
// options add up in the order given: "a, b" appends a and b. Whether the image has such names is
// not looked up here. On failure the expressions before the bad one are already appended;
// parse_run_options then drops the whole RunOptions.
bool add_watch(const std::string &list, RunOptions *o, std::string *error) {
  if (!is_printable_line(list)) {
    *error = "--watch '" + list + "' holds a control character";
    return false;
  }
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    std::string expr =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t first = expr.find_first_not_of(" \t");
    const size_t last = expr.find_last_not_of(" \t");
    // Blanks alone between two commas or at either end of the list are an error: "a,,b" fails, and
    // so does "a,".
    if (first == std::string::npos) {
      *error = "--watch '" + list + "' has an empty expression";
      return false;
    }
    o->watch.push_back(expr.substr(first, last - first + 1));
    if (comma == std::string::npos) return true;
    // After a trailing comma this equals the list's size, a position that find and substr still
    // accept; the next round then sees an empty expression and refuses it.
    start = comma + 1;
  }
}

// --trace-filter's list: window names of the chip ("TIM3", "rcc") or SCS, upper-cased.
bool parse_trace_filter(const std::string &list, std::vector<std::string> *windows,
                        std::string *error) {
  // Names are cut at the commas without trimming, unlike those of --watch: "rcc,tim3" gives RCC
  // and TIM3, but "rcc, tim3" fails on " TIM3". A name given twice is stored twice.
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    std::string name =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // toupper is defined for values of unsigned char and EOF; without the inner cast a byte above
    // 0x7F could arrive as a negative number.
    for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool known =
        name == "SCS" ||
        std::any_of(std::begin(kChipPeripheralWindows), std::end(kChipPeripheralWindows),
                    [&](const ChipPeripheralWindow &w) { return name == w.name; });
    if (!known) {
      *error = ("--trace-filter: '" + name +
                "' is no peripheral window of the chip (RCC, GPIOA, DMA1, ADC1, TIM3, "
                "..., or SCS)");
      return false;
    }
    windows->push_back(name);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// A duration option's value; zero only where `allow_zero`.
bool read_duration(const std::string &text, const std::string &option, bool allow_zero,
                   DurationTicks *out, std::string *error) {
  // The parser's reason gets the option's name in front, since several options share this
  // function. `out` is written on success alone, so a caller's default survives a failure.
  const auto ticks = parse_duration(text, error);
  if (!ticks) {
    *error = option + ": " + *error;
    return false;
  }
  if (*ticks == 0 && !allow_zero) {
    // Zero ticks have two causes that deserve different messages. "0s" has no digit from 1 to 9
    // and was meant as zero; "0.0001us" is about 0.46 of a step and became zero by rounding down.
    const bool said_zero = text.find_first_of("123456789") == std::string::npos;
    *error = option + " " + text +
             (said_zero ? " must be longer than zero"
                        : " rounds to zero steps of the board's 1/4608000000 s");
    return false;
  }
  *out = *ticks;
  return true;
}

// "1us", "10ms", "100ps", "1s": a VCD timescale in picoseconds.
std::optional<uint64_t> parse_vcd_unit(const std::string &text) {
  // Picoseconds in one of each unit. The result is the count times this value: "10ms" gives 10 *
  // 1'000'000'000, and the largest, "100s", gives 10^14, well within 64 bits.
  static constexpr struct {
    const char *name;
    uint64_t ps;
  } kUnits[] = {
      {"ps", 1}, {"ns", 1'000}, {"us", 1'000'000}, {"ms", 1'000'000'000}, {"s", 1'000'000'000'000}};
  // The count has to be a prefix and the rest has to equal a unit's name exactly. For "10ms" the
  // count "100" does not fit and "10" leaves "ms". "20us" starts with none of the counts, and
  // "1000ns" leaves "0ns", "00ns" and "000ns", so both give nothing. Case counts: "1MS" is
  // refused.
  for (const char *count : {"100", "10", "1"}) {
    const std::string digits(count);
    if (text.rfind(digits, 0) != 0) continue;
    for (const auto &unit : kUnits) {
      if (text.substr(digits.size()) == unit.name) {
        return static_cast<uint64_t>(std::stoul(digits)) * unit.ps;
      }
    }
  }
  return std::nullopt;
}

// A lone "-" is no option, as it is the usual spelling of standard output.
bool looks_like_option(const std::string &word) {
  return word.size() > 1 && word[0] == '-';
}

}  // namespace

// The stages build on one another: help, the sorting by CLI11, the firmware's name, then the
// values. --for is read before the other times because they are checked against it. The first
// mistake ends the parse with an empty result and its reason in `error`, which may be null.
std::optional<RunOptions> parse_run_options(const std::vector<std::string> &args,
                                            std::string *error) {
  RunOptions o;
  // The helpers write through their error pointer without a test, so they get this string and not
  // the caller's pointer, which may be null.
  std::string err;
  auto fail = [&](const std::string &what) -> std::optional<RunOptions> {
    // Messages quote words from the command line; escaping their control characters keeps the
    // message on one line.
    if (error != nullptr) *error = printable(what);
    return std::nullopt;
  };
  // `--` ends the options: CLI11 reads the words before it, the words after it are
  // arguments (CLI11 would also let it end the values of one option).
  const auto separator = std::find(args.begin(), args.end(), std::string("--"));
  const std::vector<std::string> option_words(args.begin(), separator);
  // Without a separator both ends are args.end() and the list is empty; stepping one past the end
  // would be undefined. With "-- -odd.elf" the name arrives here and is not taken for an option.
  const std::vector<std::string> plain_words(separator == args.end() ? args.end() : separator + 1,
                                             args.end());
  // --help wins over any mistake around it, and a flag takes no value.
  for (const std::string &word : option_words) {
    // The result carries no firmware name and no checked values, so a caller has to look at `help`
    // before the rest. A "--help" after `--` is not among these words and counts as a file name.
    if (word == "--help" || word == "-h") {
      o.help = true;
      return o;
    }
    for (const char *flag :
         {"--no-hse", "--no-lse", "--stack", "--counted-engine-only", "--no-halt-skip"}) {
      // Matches the flag's name with '=' directly behind it: "--stack=1" is refused with this
      // message, while a bare "--stack" goes on to CLI11.
      if (word.rfind(std::string(flag) + "=", 0) == 0) {
        return fail("option " + std::string(flag) + " takes no value");
      }
    }
  }

  // Every option collects its raw values (an option without one records ""), so that the
  // checks and their messages below are this command's own.
  CLI::App app;
  // Called without arguments, this removes CLI11's built-in help flag; --help has been dealt with
  // above.
  app.set_help_flag();
  // Words that CLI11 cannot place then gather in remaining() instead of raising its own error, and
  // the loop after the parse reports them in this command's wording.
  app.allow_extras();
  std::string firmware;
  // A plain string takes one positional word, wherever it stands among the options; a second one
  // ends up in remaining().
  app.add_option("firmware", firmware);
  struct ValueOption {
    const char *name;
    CLI::Option *option;
  };
  // The Option pointers belong to `app`. This list, and the references that `all` hands out from
  // it, are good as long as `app` lives, which is to the end of this function.
  std::vector<ValueOption> values;
  for (const char *name : {"--for",
                           "--every",
                           "--awake",
                           "--boot",
                           "--start",
                           "--watch",
                           "--csv",
                           "--vcd",
                           "--adc",
                           "--adc-csv",
                           "--coverage",
                           "--coverage-root",
                           "--lse-start",
                           "--reset-at",
                           "--backup-domain",
                           "--vcd-timescale",
                           "--vcd-date",
                           "--engine",
                           "--profile",
                           "--profile-format",
                           "--trace-registers",
                           "--trace-filter"}) {
    // expected(0, 1) lets an option stand without a value, so that the check below reports it and
    // not CLI11. TakeAll keeps the values of all occurrences, which --watch, --adc and --reset-at
    // need; for the others `last` picks the final one. A new option with a value needs its name in
    // this list.
    values.push_back({name, app.add_option(name)->expected(0, 1)->multi_option_policy(
                                CLI::MultiOptionPolicy::TakeAll)});
  }
  CLI::Option *no_hse = app.add_flag("--no-hse");
  CLI::Option *no_lse = app.add_flag("--no-lse");
  CLI::Option *stack = app.add_flag("--stack");
  CLI::Option *counted_engine_only = app.add_flag("--counted-engine-only");
  CLI::Option *no_halt_skip = app.add_flag("--no-halt-skip");
  CLI::Option *coverage_tree_only = app.add_flag("--coverage-tree-only");
  try {
    // This overload of parse expects the words last first and consumes them from the back, hence
    // the reversed copy; in their natural order the command line would be read backwards.
    std::vector<std::string> reversed(option_words.rbegin(), option_words.rend());
    app.parse(reversed);
  } catch (const CLI::Error &e) {
    return fail(e.what());
  }

  // What CLI11 did not take, in order, then the words after `--`.
  for (const std::string &word : app.remaining()) {
    if (looks_like_option(word)) {
      // The value is cut off, so "--foo=3" is reported as '--foo'. Without a '=' find returns npos
      // and substr keeps the whole word.
      return fail("unknown option '" + word.substr(0, word.find('=')) + "'");
    }
    return fail("unexpected argument '" + word + "'");
  }
  for (const std::string &word : plain_words) {
    // The firmware may stand on either side of `--`, but once: with "a.elf -- b.elf" CLI11 has
    // already filled `firmware`, and b.elf is refused.
    if (!firmware.empty()) return fail("unexpected argument '" + word + "'");
    firmware = word;
  }

  // Gives an option's raw values in the order of the command line. The name must be spelt as in
  // the list above: an unknown one yields the empty list, just like an option that was not used,
  // and nothing complains.
  auto all = [&](const char *name) -> const std::vector<std::string> & {
    for (const ValueOption &v : values) {
      if (std::string(v.name) == name) return v.option->results();
    }
    // Static because a reference to it leaves the lambda; a plain local would be gone by then.
    static const std::vector<std::string> none;
    return none;
  };
  // An option given twice takes its last value: "--for 1s --for 2s" runs for 2s, and the "1s" is
  // not even parsed.
  auto last = [&](const char *name) -> std::optional<std::string> {
    const auto &given = all(name);
    if (given.empty()) return std::nullopt;
    return given.back();
  };
  // Comes before the values are interpreted, so the code below can count on nonempty strings. An
  // empty value fails even where a later one of the same option would have won.
  for (const ValueOption &v : values) {
    for (const std::string &value : v.option->results()) {
      if (value.empty()) return fail("option " + std::string(v.name) + " needs a value");
    }
  }
  for (const std::string &list : all("--watch")) {
    if (!add_watch(list, &o, &err)) return fail(err);
  }
  for (const std::string &input : all("--adc")) {
    if (!add_analog_input(input, &o, &err)) return fail(err);
  }
  if (firmware.empty()) return fail("missing FIRMWARE.elf (vboard run --help tells more)");
  o.firmware = firmware;
  // The --no- flags are stored as their positive counterparts, so a count of zero means that the
  // crystal is there; skip_repeated_halted_time below is turned round in the same way.
  o.hse_present = no_hse->count() == 0;
  o.lse_present = no_lse->count() == 0;
  o.stack = stack->count() != 0;
  o.counted_engine_only = counted_engine_only->count() != 0;
  o.skip_repeated_halted_time = no_halt_skip->count() == 0;
  o.csv = last("--csv");
  o.vcd = last("--vcd");
  o.coverage = last("--coverage");
  o.coverage_root = last("--coverage-root").value_or(".");
  o.coverage_tree_only = coverage_tree_only->count() != 0;
  if (o.coverage && *o.coverage == "-") {
    return fail("--coverage needs a file: standard output carries the table");
  }
  if (o.coverage_tree_only && !o.coverage) return fail("--coverage-tree-only needs --coverage");
  o.adc_csv = last("--adc-csv");

  // The texts are kept beside the parsed ticks so that messages can quote a duration as it was
  // typed. The "1s" in those messages stands for the default of o.run_for when --for is absent,
  // and has to follow it if that default changes.
  const auto for_text = last("--for"), every_text = last("--every"), awake_text = last("--awake");
  DurationTicks awake = 0;
  // An absent option leaves its field alone. The chain stops at the first one that fails, so `err`
  // holds the reason for that one.
  if ((for_text && !read_duration(*for_text, "--for", false, &o.run_for, &err)) ||
      (every_text && !read_duration(*every_text, "--every", false, &o.every, &err)) ||
      (awake_text && !read_duration(*awake_text, "--awake", false, &awake, &err))) {
    return fail(err);
  }
  // Without --every the run is a single step. This also guards the message below: o.every can
  // exceed o.run_for only when --every was given, so *every_text exists there.
  if (!every_text) o.every = o.run_for;
  if (o.every > o.run_for) {
    return fail("--every " + *every_text + " is longer than --for " + for_text.value_or("1s"));
  }
  if (awake_text) {
    // o.every is final by now. Without --every the limit is therefore --for: "--for 1s --awake 2s"
    // fails and names 1s. Equal values pass.
    if (awake > o.every) {
      return fail("--awake " + *awake_text + " is longer than --every " +
                  every_text.value_or(for_text.value_or("1s")));
    }
    o.awake = awake;
  }
  const auto boot_text = last("--boot");
  if (boot_text) {
    if (!read_duration(*boot_text, "--boot", false, &o.boot, &err)) return fail(err);
    // A boot as long as the run is refused too: "--for 5s --boot 5s" would leave no time for a
    // step.
    if (o.boot >= o.run_for) {
      return fail("--boot " + *boot_text + " is not shorter than --for " + for_text.value_or("1s"));
    }
  }
  if (const auto text = last("--start")) {
    // Zero is allowed here, a first row at power-on. The start must lie before the end of the run
    // and not before the end of --boot: with "--for 10s --boot 5s", 5s and 9s pass, while 4s and
    // 10s fail.
    DurationTicks start = 0;
    if (!read_duration(*text, "--start", true, &start, &err)) return fail(err);
    if (start >= o.run_for) {
      return fail("--start " + *text + " is not before --for " + for_text.value_or("1s"));
    }
    if (start < o.boot)
      return fail("--start " + *text + " is before the end of --boot " + *boot_text);
    o.start = start;
  }
  if (const auto text = last("--lse-start")) {
    // The limit is tested by subtracting --for from the maximum, not by adding the two durations:
    // the sum of two long ones could wrap past 64 bits and look small. Zero is allowed and means a
    // crystal that is ready at once.
    DurationTicks ticks = 0;
    if (!read_duration(*text, "--lse-start", true, &ticks, &err)) return fail(err);
    // The crystal may be enabled at any time of the run: its ready time must stay a time.
    if (ticks > kMaxDurationTicks - o.run_for) {
      return fail("--lse-start " + *text + " with --for " + for_text.value_or("1s") +
                  " passes the end of the board's time (about 126.9 years)");
    }
    o.lse_startup = ticks;
  }
  // Unlike most times this one is repeatable, so the list is read from `all` and not from `last`.
  // Zero and anything from the end of --for on are refused.
  for (const std::string &text : all("--reset-at")) {
    DurationTicks at = 0;
    if (!read_duration(text, "--reset-at", false, &at, &err)) return fail(err);
    if (at >= o.run_for) {
      return fail("--reset-at " + text + " is not within --for " + for_text.value_or("1s"));
    }
    // Ticks are compared, not texts, so "60s" and "1min" count as the same reset given twice.
    if (std::find(o.reset_at.begin(), o.reset_at.end(), at) != o.reset_at.end()) {
      return fail("--reset-at " + text + " is given twice");
    }
    o.reset_at.push_back(at);
  }
  // The list leaves here in ascending order however it was typed: "--reset-at 3s --reset-at 1s"
  // becomes 1s, 3s.
  std::sort(o.reset_at.begin(), o.reset_at.end());
  if (const auto text = last("--backup-domain")) {
    // The words are matched exactly, case included, as for --engine and --vcd-date below. Without
    // the option the field keeps the default from RunOptions.
    if (*text == "fresh") {
      o.backup_domain = BackupDomainAtPowerOn::Fresh;
    } else if (*text == "foreign-rtc") {
      o.backup_domain = BackupDomainAtPowerOn::ForeignRtc;
    } else {
      return fail("--backup-domain '" + *text + "' is neither fresh nor foreign-rtc");
    }
  }
  if (const auto text = last("--engine")) {
    if (*text == "translator") {
      o.fast_engine = BoardOptions::FastEngineKind::Translator;
    } else if (*text == "unicorn") {
      o.fast_engine = BoardOptions::FastEngineKind::Unicorn;
    } else {
      return fail("--engine '" + *text + "' is neither translator nor unicorn");
    }
  }
  if (o.vcd && *o.vcd == "-") return fail("--vcd needs a file: standard output carries the table");
  if (const auto text = last("--vcd-date")) {
    if (*text == "now") {
      o.vcd_date = VcdDate::Now;
    } else if (*text == "image") {
      o.vcd_date = VcdDate::Image;
    } else if (*text == "none") {
      o.vcd_date = VcdDate::None;
    } else {
      return fail("--vcd-date '" + *text + "' is none of now, image and none");
    }
  }
  o.profile = last("--profile");
  if (o.profile && *o.profile == "-") {
    return fail("--profile needs a file: standard output carries the table");
  }
  if (const auto text = last("--profile-format")) {
    // A format without a profile is refused, so a forgotten --profile does not go unnoticed;
    // --trace-filter is treated the same way. o.profile has to be set before this test.
    if (!o.profile) return fail("--profile-format needs --profile");
    if (*text != "callgrind" && *text != "folded") {
      return fail("--profile-format '" + *text + "' is neither callgrind nor folded");
    }
    // The check above leaves two names, so one flag can carry the choice, with false for
    // callgrind. A third format would need more than this flag.
    o.profile_folded = *text == "folded";
  }
  o.trace_registers = last("--trace-registers");
  if (o.trace_registers && *o.trace_registers == "-") {
    return fail("--trace-registers needs a file: standard output carries the table");
  }
  if (const auto text = last("--trace-filter")) {
    if (!o.trace_registers) return fail("--trace-filter needs --trace-registers");
    if (!parse_trace_filter(*text, &o.trace_filter, &err)) return fail(err);
  }
  // Stands after the reading of both --engine and --profile, so the conflict is found whatever
  // their order on the command line.
  if (o.profile && o.fast_engine == BoardOptions::FastEngineKind::Unicorn) {
    return fail("--profile needs the board's own engine (not --engine unicorn)");
  }
  // Both "auto" and an absent option leave vcd_unit_ps empty, and vcd_unit_of then derives the
  // unit from --for.
  if (const auto text = last("--vcd-timescale"); text && *text != "auto") {
    o.vcd_unit_ps = parse_vcd_unit(*text);
    if (!o.vcd_unit_ps) {
      return fail("--vcd-timescale '" + *text +
                  "' is no VCD timescale (1, 10 or 100 of ps, ns, us, ms or s, or auto)");
    }
  }
  // The dump's time stamps count --for in the unit: they must fit in 63 bits.
  if (const unsigned __int128 units = static_cast<unsigned __int128>(o.run_for) * 15625U /
                                      (72U * static_cast<unsigned __int128>(vcd_unit_of(o)));
      units >> 63 != 0) {
    // With a unit of 1ps the limit of 2^63 is about 106.75 days: "--for 106d" makes about 9.16 *
    // 10^18 units and passes, "--for 107d" makes about 9.24 * 10^18 and fails.
    return fail("--vcd-timescale " + last("--vcd-timescale").value_or("auto") +
                " cannot count --for " + for_text.value_or("1s") + " (more than 2^63 units)");
  }
  return o;
}

// A tick is 10^12 / 4608000000 ps, which reduces to 15625 / 72, so a run of 1s comes out as
// exactly 10^12 ps. The product needs 128 bits, because a long run's ticks times 15625 pass 64.
// run_for must be final before the call, as the automatic unit depends on it.
uint64_t vcd_unit_of(const RunOptions &options) {
  if (options.vcd_unit_ps) return *options.vcd_unit_ps;
  // --for in picoseconds: ticks * 15625 / 72.
  const unsigned __int128 ps = static_cast<unsigned __int128>(options.run_for) * 15625U / 72U;
  constexpr uint64_t kLargest = 100'000'000'000'000;  // 100 s
  // Grows tenfold until the run fits into kVcdAutoUnits units or the cap is reached. With 10^7
  // units, 6s is 6 * 10^12 ps: at 10^5 ps it still makes 6 * 10^7 units, at 10^6 ps it makes 6 *
  // 10^6, so the unit is 1us. Steps of ten from 1 keep to the values that --vcd-timescale accepts.
  uint64_t unit = 1;
  while (unit < kLargest && ps / unit > kVcdAutoUnits) unit *= 10;
  return unit;
}

// Returns a text when --awake would keep the core halted from power-on, and nothing when --awake
// is absent or --boot runs the bring-up first. "--every 1h --awake 5s" halts the core for the
// first 3595 s.
std::optional<std::string> awake_warning(const RunOptions &options) {
  if (!options.awake || options.boot != 0) return std::nullopt;
  const DurationTicks first_row = options.start.value_or(0);
  // The first stretch ends at --start if that is given and not zero, else at the end of the first
  // step. With "--every 1h --start 10s --awake 4s" it lasts 10s, of which the core is halted for
  // 6s.
  const DurationTicks first_step =
      first_row != 0 ? first_row : std::min(options.every, options.run_for);
  if (*options.awake >= first_step) return std::nullopt;  // awake from power-on
  const DurationTicks halted = first_step - *options.awake;
  if (halted == 0) return std::nullopt;
  return "--awake without --boot: the core stands halted from power-on to " +
         format_seconds(halted) +
         " s, so the firmware's bring-up misses the first second (--boot 5s runs it first)";
}

// Estimates the output before the run and returns a text when it has more than kLargeOutputRows
// rows, else nothing. The size is a rough figure from assumed column widths, not a bound.
std::optional<std::string> large_output_warning(const RunOptions &options) {
  const DurationTicks first_row = options.start.value_or(options.boot);
  // Rounds up, since a shorter last step makes a row too: from 0 to 10s by 3s there are four
  // steps, ending at 3, 6, 9 and 10s, and the row at the start makes five. The division needs a
  // nonzero --every and a first row before the end of the run, both of which parse_run_options
  // checks.
  const uint64_t steps = (options.run_for - first_row + options.every - 1) / options.every;
  const uint64_t rows = steps + 1;
  if (rows <= kLargeOutputRows) return std::nullopt;
  // With --csv - the CSV takes the table's place on standard output; a CSV to a file comes on top
  // of the table.
  const bool table = !(options.csv && *options.csv == "-");
  // A table row: the time, the calendar and each column at its width; a CSV row: the time in
  // seconds and a short value per column.
  uint64_t row_bytes = table ? 15 + 13 : 12;
  // A copy, because stack_bytes is added as one more column and the options are not to change.
  std::vector<std::string> columns = options.watch;
  if (options.stack) columns.emplace_back("stack_bytes");
  for (const std::string &c : columns)
    row_bytes += table ? 2 + std::max<uint64_t>(c.size(), 11) : 9;
  // With "--for 20000s --every 1ms --watch TIM3.CR1" there are 20000001 rows. A table row counts
  // 28 + 2 + 11 = 41 bytes, which makes about 0.8 GB; as CSV alone it is 12 + 9 = 21 bytes and
  // about 0.4 GB. Floating point keeps the product from overflowing.
  const double gigabytes = static_cast<double>(rows) * static_cast<double>(row_bytes) / 1e9;
  char size[32];
  // One decimal below 10 GB and none from there on: 0.82 prints as "0.8", 12.6 as "13".
  std::snprintf(size, sizeof size, gigabytes < 10 ? "%.1f" : "%.0f", gigabytes);
  return "the run makes " + std::to_string(rows) + " rows, about " + size + " GB of " +
         (table ? "table on standard output" : "CSV") +
         (options.csv && table ? " (and as much CSV)" : "") + "; a longer --every makes fewer" +
         (table ? ", --csv - prints the CSV alone" : "");
}

// Copies what configures the board itself. The times of the run, the reset times, the watch list
// and the output paths are not passed on. The analog series comes as its own argument, already
// parsed, and is moved in; options.adc_csv holds no more than the file's name.
BoardOptions board_options_of(const RunOptions &options, AnalogInputSeries series) {
  BoardOptions board_options;
  board_options.hse_present = options.hse_present;
  board_options.lse_present = options.lse_present;
  // Assigned only when --lse-start was given, so that BoardOptions keeps its own default
  // otherwise. An explicit 0s is a value and is passed on.
  if (options.lse_startup) board_options.lse_startup = *options.lse_startup;
  board_options.analog_inputs = options.analog_inputs;
  board_options.analog_series = std::move(series);
  board_options.backup_domain = options.backup_domain;
  board_options.counted_engine_only = options.counted_engine_only;
  board_options.fast_engine = options.fast_engine;
  board_options.skip_repeated_halted_time = options.skip_repeated_halted_time;
  // The board learns whether to record, not where the result goes: a path becomes a plain yes or
  // no, here and for the profile.
  board_options.coverage = options.coverage.has_value();
  board_options.profile = options.profile.has_value();
  return board_options;
}

}  // namespace vboard
