// The parts of `vboard run` that do not need the board: durations, options, the watch list,
// the output forms and the stepping loop, driven with a stand-in target.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analog_series.h"
#include "analog_value.h"
#include "duration.h"
#include "image_memory.h"
#include "nearest_names.h"
#include "output_files.h"
#include "run_options.h"
#include "run_session.h"
#include "sample_output.h"
#include "watch_list.h"

namespace vboard {
namespace {

// Exercises the command line's helper code through its public functions, mostly as tables of input
// beside the expected value or error message. The later half drives run_session against
// FakeTarget, which logs each run, halt and reset, moves its own clock and counts passes in the
// memory of a real test image. Rows, step order and exit codes can therefore be compared exactly,
// with no emulated core behind them. WithTestImage loads that image and its debug information and
// makes a new target for each test. The file tests use directories named with the process id, so
// that parallel runs do not collide, and remove them at the end.
constexpr DurationTicks kMs = kDurationTicksPerSecond / 1000;
// One second is 4608000000 ticks, so an hour is 16588800000000 ticks. That is far beyond 32 bits,
// which is why products in these tests have to start from a 64-bit operand.
constexpr DurationTicks kHour = kDurationTicksPerSecond * 3600;

// The tick count is exact for microseconds: 4608000000 / 1000000 = 4608. Units ignore case, a lone
// m means minutes, and parts with descending units add up, so "1h30m" is 90 minutes. The 0.1 ns
// case is 0.4608 of a tick and gives 0, which the parser accepts; refusing a zero length is left
// to the options that need a positive one.
TEST(Duration, ReadsNumberAndUnit) {
  const struct {
    const char *text;
    DurationTicks ticks;
  } cases[] = {
      {"500ms", 500 * kMs},
      {"3s", 3 * kDurationTicksPerSecond},
      {"26h", 26 * kHour},
      {"1us", 4608},
      {"2min", 120 * kDurationTicksPerSecond},
      {"1d", 86400 * kDurationTicksPerSecond},
      {"1.5s", 1500 * kMs},
      {".25s", 250 * kMs},
      {"0.0000000001s", 0},  // below one tick: rounded down
      {"0s", 0},
      {"1h30m", uint64_t{90} * 60 * kDurationTicksPerSecond},
      {"2d12h", 60 * kHour},
      {"1m30.5s", 90'500 * kMs},
      {"1h1s1us", kHour + kDurationTicksPerSecond + 4608},
      {"1H", kHour},
      {"10Sec", 10 * kDurationTicksPerSecond},
      {"5MS", 5 * kMs},
      {"3Min", 180 * kDurationTicksPerSecond},
  };
  // The input text is streamed into the failure message because one loop covers the whole table;
  // without it a failure would not say which entry broke.
  for (const auto &c : cases) {
    std::string error;
    EXPECT_EQ(parse_duration(c.text, &error), c.ticks) << c.text << ": " << error;
  }
}

// A duration is one or more number-and-unit parts with nothing between them. The list covers a
// missing number or unit, blanks, a sign, an exponent, a decimal comma and a point with no digit
// after it. In compound forms the units must strictly descend, so "30m1h" and "1h1h" fail, and the
// last part needs its unit too ("1h30").
TEST(Duration, RefusesMalformedText) {
  for (const char *text : {"", "5", "ms", "5 s", "5lightyears", "-1s", "1.s", "1e3s", "1,5s",
                           "1h30", "30m1h", "1h1h", "1h 30m", "h1"}) {
    std::string error;
    EXPECT_FALSE(parse_duration(text, &error)) << text;
    // rfind with position 0 can match only at the start, so this is a prefix test: the message
    // must begin with the quoted input, while the explanation after it may change without breaking
    // the test.
    EXPECT_EQ(error.rfind("malformed duration '" + std::string(text) + "'", 0), 0u) << error;
  }
  std::string error;
  EXPECT_FALSE(parse_duration("99999999999999d", &error));
  EXPECT_EQ(error, "duration is too long: '99999999999999d'");
  // Past the board's 64-bit time less an hour (126.9 years) a duration added to a time could
  // wrap: refused, in one part or summed over several. 126 years (the 8-bit year's span)
  // fit.
  EXPECT_EQ(parse_duration("46000d", &error), 46000ULL * 24 * kHour);
  // This is the largest whole second accepted. 2^64 ticks last about 4003199668.77 s, and less an
  // hour that is 4003196068.77 s; 46333d6h54m28s is 4003196068 s. One second more is refused
  // below. The ULL suffix keeps the expected product in 64 bits, which it nearly fills.
  EXPECT_EQ(parse_duration("46333d6h54m28s", &error),
            (((46333ULL * 24 + 6) * 60 + 54) * 60 + 28) * kDurationTicksPerSecond);
  // The first text would still fit in 64 bits and fails only because of the hour kept in reserve.
  // The second passes the limit with a single part, the third only once its parts are summed.
  for (const char *text : {"4003199668.773s", "46334d", "46333d6h54m29s"}) {
    EXPECT_FALSE(parse_duration(text, &error)) << text;
    EXPECT_EQ(error, "duration is too long: '" + std::string(text) + "'");
  }
}

// format_seconds drops trailing zeros and the point when nothing follows it. format_clock does not
// wrap at a day: 26 h plus 61.2 s reads 26:01:01.200, with hours above 23.
TEST(Duration, Formats) {
  EXPECT_EQ(format_seconds(26 * kHour), "93600");
  EXPECT_EQ(format_seconds(200 * kMs), "0.2");
  EXPECT_EQ(format_seconds(kDurationTicksPerSecond + 4608), "1.000001");
  EXPECT_EQ(format_seconds(0), "0");
  EXPECT_EQ(format_clock(26 * kHour + 61'200 * kMs), "26:01:01.200");
}

// A path without a slash comes back whole, because rfind then gives npos and npos + 1 wraps round
// to 0. A path that ends in a slash would give an empty name.
std::string base_name_of(const std::string &path) {
  return path.substr(path.rfind('/') + 1);
}

std::optional<RunOptions> parse(const std::vector<std::string> &args, std::string *error) {
  return parse_run_options(args, error);
}

// The comma-separated --watch list becomes one expression per name, in the order given, which is
// also the order of the output columns. Both oscillators count as present unless an option removes
// them.
TEST(RunOptions, TheMakeRunCommandLine) {
  std::string error;
  const auto o = parse({"fw.elf", "--for", "26h", "--every", "1h", "--awake", "200ms", "--watch",
                        "day_of_year,D,H,A,motor_rad_1,motor_rad_2"},
                       &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->firmware, "fw.elf");
  EXPECT_EQ(o->run_for, 26 * kHour);
  EXPECT_EQ(o->every, kHour);
  EXPECT_EQ(o->awake, 200 * kMs);
  EXPECT_EQ(o->watch,
            (std::vector<std::string>{"day_of_year", "D", "H", "A", "motor_rad_1", "motor_rad_2"}));
  EXPECT_TRUE(o->hse_present && o->lse_present);
  EXPECT_FALSE(o->csv);
}

TEST(RunOptions, EveryFormAndDefault) {
  std::string error;
  // Both spellings, "--opt value" and "--opt=value", are mixed here on purpose. Only the first '='
  // ends the option name, so "--adc=17=0" is channel 17 with value 0. Repeated --watch options
  // append to one list, and blanks around a comma are dropped.
  auto o = parse({"--for=3s", "--watch", "a, b", "--watch=c", "--csv", "-", "--adc", "1=4095",
                  "--adc=17=0", "--no-hse", "--no-lse", "fw.elf"},
                 &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->run_for, 3 * kDurationTicksPerSecond);
  EXPECT_EQ(o->every, o->run_for);  // one step by default
  EXPECT_FALSE(o->awake);
  EXPECT_EQ(o->watch, (std::vector<std::string>{"a", "b", "c"}));
  // A lone "-" is taken as a value even though it starts with a dash; words such as "--no-hse" in
  // that place are refused, as the table of bad input shows.
  EXPECT_EQ(o->csv, "-");
  EXPECT_EQ(o->analog_inputs, (std::map<int, uint16_t>{{1, 4095}, {17, 0}}));
  EXPECT_FALSE(o->hse_present || o->lse_present);

  o = parse({"fw.elf"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->run_for, kDurationTicksPerSecond);
  EXPECT_EQ(o->backup_domain, BackupDomainAtPowerOn::Fresh);
  EXPECT_FALSE(o->lse_startup || o->vcd || o->adc_csv);
  EXPECT_FALSE(o->stack || o->counted_engine_only);
  EXPECT_EQ(board_options_of(*o, {}).fast_engine, BoardOptions::FastEngineKind::Translator);
  EXPECT_TRUE(o->skip_repeated_halted_time);
  // --help wins over an unknown option before it, so a user who mistyped something still gets the
  // help instead of an error.
  o = parse({"fw.elf", "--bogus", "--help"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->help);
}

TEST(RunOptions, TheBoardsInputsAndOutputs) {
  std::string error;
  auto o = parse({"--for",
                  "1s",
                  "--for",
                  "2s",
                  "--reset-at",
                  "1.5s",
                  "--reset-at=250ms",
                  "--lse-start",
                  "0s",
                  "--backup-domain",
                  "foreign-rtc",
                  "--vcd",
                  "pins.vcd",
                  "--adc-csv",
                  "inputs.csv",
                  "--stack",
                  "--counted-engine-only",
                  "--engine",
                  "unicorn",
                  "--no-halt-skip",
                  "--",
                  "-fw.elf"},
                 &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->firmware, "-fw.elf");
  EXPECT_EQ(o->run_for, 2 * kDurationTicksPerSecond) << "the last --for counts";
  // Reset times come out sorted, although the command line gave 1.5 s first. The repeated option
  // collects its values, unlike --for, where a later value replaces the earlier one.
  EXPECT_EQ(o->reset_at, (std::vector<DurationTicks>{250 * kMs, 1500 * kMs}));
  // Zero is a real setting here and differs from an absent option: lse_startup is then empty, as
  // the defaults test checks. Code that reads it must test for presence, not for a nonzero value.
  EXPECT_EQ(o->lse_startup, 0U);
  EXPECT_EQ(o->backup_domain, BackupDomainAtPowerOn::ForeignRtc);
  EXPECT_EQ(o->vcd, "pins.vcd");
  EXPECT_EQ(o->adc_csv, "inputs.csv");
  EXPECT_TRUE(o->stack);
  EXPECT_TRUE(o->counted_engine_only);
  EXPECT_EQ(board_options_of(*o, {}).fast_engine, BoardOptions::FastEngineKind::Unicorn);
  EXPECT_FALSE(board_options_of(*o, {}).skip_repeated_halted_time);
  // After `--` a word is the image even when it reads like --help.
  o = parse({"--", "--help"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_FALSE(o->help);
  EXPECT_EQ(o->firmware, "--help");
}

// Volts read as an ideal 12-bit converter at 3.3 V reads them: floor(V * 4096 / 3.3),
// clamped; the step is 3.3 V / 4096 = 0.0008056640625 V exactly.
TEST(AnalogValue, CountsOrVoltsQuantisedAndClamped) {
  const struct {
    const char *text;
    uint16_t counts;
  } cases[] = {
      {"0", 0},
      {"4095", 4095},
      {"0007", 7},
      {"1.65V", 2048},
      {"3.3V", 4095},
      {"3.2999V", 4095},
      {"100V", 4095},
      {"0V", 0},
      {"-0.2V", 0},
      {".5V", 620},
      {"0.0008056640625V", 1},
      {"0.0008056640624V", 0},
      {"1.6500000000000000000001V", 2048},
      {"1.65v", 2048},
      {"1650mV", 2048},
      {"1650mv", 2048},
      {"0.8056640625mV", 1},
      {"3300mV", 4095},
      {"12000mV", 4095},
      {"-5mV", 0},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_EQ(parse_analog_value(c.text, 1, &error), c.counts) << c.text << ": " << error;
  }
  std::string error;
  bool malformed = false;
  // A count that is well formed but too large is refused, not clamped as volts are, and the
  // malformed flag stays false. A caller can thus tell a wrong number from text that is no number,
  // and print a different message for each.
  EXPECT_FALSE(parse_analog_value("4096", 5, &error, &malformed));
  EXPECT_FALSE(malformed);
  EXPECT_EQ(error, "ADC counts 4096 for channel 5 are out of range (0..4095)");
  // The unit V may be lower case and so may mV's second letter, but the prefix must be a small m:
  // "5MV" is refused, so that mega is not read as milli.
  for (const char *bad :
       {"", "V", "-V", "1e3V", "1.2.3V", "+1V", "1 V", "0x10", "-5", "mV", "5m", "5kV", "5MV"}) {
    EXPECT_FALSE(parse_analog_value(bad, 1, &error, &malformed)) << bad;
    EXPECT_TRUE(malformed) << bad;
  }
}

TEST(AnalogSeries, ReadsTheHeaderAndHeldRows) {
  std::string error;
  // A spreadsheet's "CSV UTF-8" starts with a byte order mark.
  for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
    // One text covers several tolerances at once: CRLF and LF endings mixed, blanks around a
    // channel number, an empty line between rows, and counts beside volts in the same row. Three
    // rows must remain, so the empty line is not taken as one.
    const auto series = parse_analog_series(
        mark + "time_s, 3 ,17\r\n0.1,100,1.65V\r\n\n0.5,4095,0\n2.25,0V,3.3V\n", "in.csv", &error);
    ASSERT_TRUE(series) << error;
    ASSERT_EQ(series->size(), 3U);
    EXPECT_EQ(series->channels(), (std::vector<int>{3, 17}));
    EXPECT_EQ(series->time(0), 100 * kMs);
    EXPECT_EQ(series->time(2), 2250 * kMs);
    const struct {
      DurationTicks at;
      std::optional<uint16_t> channel3, channel17;
    } held[] = {
        {0, std::nullopt, std::nullopt},  // before the first row: the --adc values hold
        {100 * kMs, 100, 2048},          {500 * kMs - 1, 100, 2048}, {500 * kMs, 4095, 0},
        {2250 * kMs, 0, 4095},           {kHour, 0, 4095},
    };
    for (const auto &h : held) {
      EXPECT_EQ(series->counts_at(3, h.at), h.channel3) << format_seconds(h.at);
      EXPECT_EQ(series->counts_at(17, h.at), h.channel17) << format_seconds(h.at);
      EXPECT_EQ(series->counts_at(4, h.at), std::nullopt) << "a channel the file does not name";
    }
  }
}

// Steps written by hand may each name some channels: the others keep their last value.
TEST(AnalogSeries, StepsThatLeaveChannelsOutKeepTheirValues) {
  const AnalogInputSeries series = {{10, {{1, 100}}}, {20, {{2, 200}}}, {30, {{1, 111}}}};
  EXPECT_EQ(series.counts_at(1, 15), 100);
  EXPECT_EQ(series.counts_at(2, 15), std::nullopt);
  EXPECT_EQ(series.counts_at(1, 25), 100);
  EXPECT_EQ(series.counts_at(2, 25), 200);
  EXPECT_EQ(series.counts_at(1, 35), 111);
  EXPECT_EQ(series.counts_at(2, 35), 200);
}

// The file streams through a bounded line and a bounded series: whatever it holds (a
// directory, /dev/zero, a valid series too long to keep) ends in one line, never an abort.
TEST(AnalogSeries, ReadingIsBoundedAndNeverThrows) {
  std::string error;
  EXPECT_FALSE(read_analog_series("/tmp", &error));
  EXPECT_EQ(error, "/tmp: is a directory");
  // /dev/zero never ends and never holds a newline, so a reader that waited for the end of the
  // line would grow without limit. The line limit is what stops it.
  EXPECT_FALSE(read_analog_series("/dev/zero", &error));
  EXPECT_EQ(error, "/dev/zero:1: a line is longer than 4096 bytes (is this a CSV file?)");
  const std::string rows = "time_s,1,2\n0,1,2\n1,1,2\n2,1,2\n";
  EXPECT_TRUE(parse_analog_series(rows, "in.csv", &error, 36));  // 3 rows of 12 bytes
  EXPECT_FALSE(parse_analog_series(rows, "in.csv", &error, 35));
  EXPECT_EQ(error.rfind("in.csv:4: the series outgrows the ", 0), 0U) << error;
  EXPECT_NE(error.find("(2 rows of 2 channels fit)"), std::string::npos) << error;
  // A file read in blocks gives what its text gives, lines across block ends included.
  const std::string path = testing::TempDir() + "vboard_series_" + std::to_string(getpid());
  std::string text = "time_s,5\n";
  // Each row's value follows from its number, so a row lost, doubled or cut while reading in
  // blocks would show up: row 12345 must hold 12345 % 4096 = 57. The row count alone would miss a
  // damaged value.
  for (int row = 0; row < 20000; ++row)
    text += std::to_string(row) + "," + std::to_string(row % 4096) + "\n";
  std::ofstream(path) << text;
  const auto read = read_analog_series(path, &error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->size(), 20000U);
  EXPECT_EQ(read->counts_at(5, 12345 * kDurationTicksPerSecond), 12345 % 4096);
  unlink(path.c_str());
}

TEST(AnalogSeries, EveryFaultNamesTheFileAndLine) {
  const struct {
    const char *text;
    const char *error;
  } cases[] = {
      {"", "in.csv:1: empty file"},
      {"\n\n", "in.csv:1: empty file"},
      {"time,1\n", "in.csv:1: the header must start with time_s"},
      {"time_s\n", "in.csv:1: the header names no ADC channel"},
      {"time_s,1,x\n", "in.csv:1: malformed ADC channel 'x'"},
      {"time_s,18\n", "in.csv:1: ADC channel 18 is out of range (0..17)"},
      {"time_s,2,2\n", "in.csv:1: ADC channel 2 is named twice"},
      {"time_s,1,2\n0,1\n", "in.csv:2: 2 fields, but the header has 3"},
      {"time_s,1\n0,1\n\n1,2,3\n", "in.csv:4: 3 fields, but the header has 2"},
      {"time_s,1\n-1,1\n", "in.csv:2: malformed time '-1' (expected seconds"},
      {"time_s,1\n1s,1\n", "in.csv:2: malformed time '1s'"},
      {"time_s,1\n.5,1\n", "in.csv:2: malformed time '.5'"},
      {"time_s,1\n99999999999999,1\n", "in.csv:2: time '99999999999999' is too long"},
      {"time_s,1\n1,1\n1,2\n", "in.csv:3: time 1 s is not after the row before (1 s)"},
      {"time_s,1\n1,1\n0.5,2\n", "in.csv:3: time 0.5 s is not after the row before (1 s)"},
      {"time_s,1\n0,4096\n", "in.csv:2: ADC counts 4096 for channel 1 are out of range"},
      {"time_s,1\n0,high\n", "in.csv:2: malformed ADC value 'high'"},
      {"time_s,1\n0,\x01\n", "in.csv:2: malformed ADC value '\\x01'"},
      {"time_s,1\r\r\n", "in.csv:1: malformed ADC channel '1\\r'"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFtime_s,1\n", "in.csv:1: the header must start with time_s"},
      {"time_s,1\n\xEF\xBB\xBF"
       "0,1\n",
       "in.csv:2: malformed time '\xEF\xBB\xBF"
       "0'"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(parse_analog_series(c.text, "in.csv", &error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0U) << "expected " << c.error << "\n got " << error;
    // A message must stay on one line whatever bytes the input holds, which is why control
    // characters appear escaped in the expected texts.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(read_analog_series("/nonexistent/in.csv", &error));
  EXPECT_EQ(error, "/nonexistent/in.csv: cannot open: No such file or directory");
}

// The limits between options are checked after defaults apply: "--every 2s" alone fails because
// --for is then 1 s. A reset must fall strictly before the end, and two spellings of one time, 1ms
// and 1000us, count as the same reset. A channel number too big for 64 bits is still reported as
// out of range, not as malformed. The 0.2 ns run is 0.92 of a tick, which rounds down to nothing.
TEST(RunOptions, BadInputSaysWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    const char *error;
  } cases[] = {
      {{}, "missing FIRMWARE.elf"},
      {{"fw.elf", "--bogus"}, "unknown option '--bogus'"},
      {{"fw.elf", "-x"}, "unknown option '-x'"},
      {{"fw.elf", "other.elf"}, "unexpected argument 'other.elf'"},
      {{"fw.elf", "--for"}, "option --for needs a value"},
      {{"fw.elf", "--watch="}, "option --watch needs a value"},
      {{"fw.elf", "--no-hse=1"}, "option --no-hse takes no value"},
      {{"fw.elf", "--stack=yes"}, "option --stack takes no value"},
      {{"fw.elf", "--for", "soon"}, "--for: malformed duration 'soon'"},
      {{"fw.elf", "--for", "0s"}, "--for 0s must be longer than zero"},
      {{"fw.elf", "--every", "0ms"}, "--every 0ms must be longer than zero"},
      {{"fw.elf", "--for", "1h", "--every", "2h"}, "--every 2h is longer than --for 1h"},
      {{"fw.elf", "--every", "2s"}, "--every 2s is longer than --for 1s"},
      {{"fw.elf", "--for", "2s", "--every", "1s", "--awake", "1.5s"},
       "--awake 1.5s is longer than --every 1s"},
      {{"fw.elf", "--watch", "a,,b"}, "--watch 'a,,b' has an empty expression"},
      {{"fw.elf", "--adc", "1"}, "malformed --adc '1' (expected CHANNEL=VALUE"},
      {{"fw.elf", "--adc", "x=1"}, "malformed --adc 'x=1'"},
      {{"fw.elf", "--adc", "1=-5"}, "malformed --adc '1=-5'"},
      {{"fw.elf", "--adc", "1=1.5u"}, "malformed --adc '1=1.5u'"},
      {{"fw.elf", "--adc", "1=1.V"}, "malformed --adc '1=1.V'"},
      {{"fw.elf", "--adc", "18=0"}, "ADC channel 18 is out of range (0..17)"},
      {{"fw.elf", "--adc", "99999999999999999999=0"},
       "ADC channel 99999999999999999999 is out of range (0..17)"},
      {{"fw.elf", "--adc", "2=4096"}, "ADC counts 4096 for channel 2 are out of range (0..4095)"},
      {{"fw.elf", "--adc", "1=1000001"},
       "ADC counts 1000001 for channel 1 are out of range (0..4095)"},
      {{"fw.elf", "--adc", "2=1", "--adc", "2=3V"}, "ADC channel 2 is given twice"},
      // A word that looks like an option is not a value; `--` ends the options.
      {{"fw.elf", "--csv", "--no-hse"}, "option --csv needs a value"},
      {{"fw.elf", "--for", "1s", "--for"}, "option --for needs a value"},
      {{"fw.elf", "--speed=2"}, "unknown option '--speed'"},
      {{"fw.elf", "--", "--for"}, "unexpected argument '--for'"},
      {{"fw.elf", "--for", "0.0000000002s"},
       "--for 0.0000000002s rounds to zero steps of the board's 1/4608000000 s"},
      // Control characters are refused in expressions and escaped in every message.
      {{"fw.elf", "--watch", "H\n"}, "--watch 'H\\n' holds a control character"},
      {{"fw.elf", "--for", "1\ts"}, "--for: malformed duration '1\\ts'"},
      {{"fw.elf", "-x\x1b"}, "unknown option '-x\\x1B'"},
      {{"fw.elf", "--lse-start", "soon"}, "--lse-start: malformed duration 'soon'"},
      {{"fw.elf", "--reset-at", "0s"}, "--reset-at 0s must be longer than zero"},
      {{"fw.elf", "--reset-at", "1s"}, "--reset-at 1s is not within --for 1s"},
      {{"fw.elf", "--reset-at", "1ms", "--reset-at", "1000us"}, "--reset-at 1000us is given twice"},
      {{"fw.elf", "--backup-domain", "stale"},
       "--backup-domain 'stale' is neither fresh nor foreign-rtc"},
      {{"fw.elf", "--engine", "qemu"}, "--engine 'qemu' is neither translator nor unicorn"},
      {{"fw.elf", "--vcd", "-"}, "--vcd needs a file"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(parse(c.args, &error)) << c.error;
    // Only the start of the message is compared, so table entries may stop before the explanatory
    // tail.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << "expected " << c.error << "\n got " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// A stand-in for the board: memory of the test image debug_vars, registers by name, a clock,
// and a log of what the loop asked for. Each run_for counts one pass of the main loop into
// `passes`, as the image itself does.
class FakeTarget : public Target {
 public:
  // The target keeps a reference to the image for symbol lookups, so the image must outlive it.
  explicit FakeTarget(const ElfImage &image) : memory_(image), image_(image) {}

  void run_for(DurationTicks span) override {
    log.push_back("run " + format_seconds(span));
    // A stop that falls within or exactly at the end of the span ends the run there, and the
    // interrupted pass is not counted. Only run_for looks at stop_at, so a test has to put the
    // time into a span in which the core runs.
    if (stop_at && now_ + span >= *stop_at) {
      now_ = *stop_at;
      stopped_ = true;
      return;
    }
    // The overshoot is added to the clock but not to the log, which records what the loop asked
    // for. Comparing the two shows whether the loop corrects for lateness.
    now_ += span + overshoot;
    uint32_t passes = 0;
    // The counter is found by its symbol and changed in the target's memory, so a watch list reads
    // it along the same path as any other variable. The symbol must exist in the test image, since
    // the lookup result is used without a test.
    const uint32_t at = image_.symbol("passes")->value;
    memory_.read(at, &passes, 4);
    ++passes;
    memory_.write(at, &passes, 4);
  }
  // A halt ends exactly on time and leaves `passes` alone, so the counter tells how many run spans
  // there were, not how many steps.
  void halt_for(DurationTicks span) override {
    log.push_back("halt " + format_seconds(span));
    now_ += span;
  }
  // A reset only adds a log entry with its time; clock, memory and stop state stay as they are.
  // The tests can thus check where resets fall without changes in the sampled values.
  void system_reset() override { log.push_back("reset at " + format_seconds(now_)); }
  DurationTicks now() const override { return now_; }
  bool stopped() const override { return stopped_; }
  std::string stop_report() const override { return "HardFault at pc 0x08000123"; }
  std::optional<uint32_t> read_register(std::string_view name) override {
    auto it = registers.find(std::string(name));
    if (it == registers.end()) return std::nullopt;
    return it->second;
  }
  // Whole seconds only: the division drops the fraction of the current second. The clock starts at
  // 0, so the counter starts at rtc_start.
  std::optional<uint32_t> rtc_counter() const override {
    if (!rtc_start) return std::nullopt;
    return static_cast<uint32_t>(*rtc_start + now_ / kDurationTicksPerSecond);
  }
  // The names come in the map's sorted order, which keeps the suggestions in error messages the
  // same from run to run.
  std::vector<std::string> register_names() const override {
    std::vector<std::string> names;
    for (const auto &entry : registers) names.push_back(entry.first);
    return names;
  }
  MemoryPort &memory() override { return memory_; }

  // Two registers differ only in their last digit and one in its timer number, which gives the
  // "did you mean" tests close candidates to choose from.
  std::map<std::string, uint32_t> registers{{"TIM3.CR1", 0x81}, {"TIM3.CR2", 0}, {"TIM4.CR1", 0}};
  std::vector<std::string> log;
  std::optional<DurationTicks> stop_at;
  std::optional<uint32_t> rtc_start;  // an RTC counting seconds from this value
  DurationTicks overshoot = 0;        // each run ends this late, as the board's at an instruction

 private:
  ImageMemory memory_;
  const ElfImage &image_;
  DurationTicks now_ = 0;
  bool stopped_ = false;
};

class WithTestImage : public testing::Test {
 protected:
  // The fatal assertions matter here: when one fails in SetUp, the test body does not run, so
  // tests may dereference these members without checks of their own.
  void SetUp() override {
    std::string error;
    image_ = ElfImage::load(DEBUG_VARS_ELF, &error);
    ASSERT_TRUE(image_) << error;
    info_ = DebugInfo::load(DEBUG_VARS_ELF, &error);
    ASSERT_TRUE(info_) << error;
    target_.emplace(*image_);
  }

  // The empty string is the reason for absent debug information; it has no use here because the
  // pointer given is not null.
  std::optional<WatchList> watch(const std::vector<std::string> &expressions, std::string *error) {
    return WatchList::resolve(expressions, &*info_, "", *target_, error);
  }

  // Keep image_ declared before target_: the target refers to the image, and members are destroyed
  // in reverse order, so the target goes first.
  std::optional<ElfImage> image_;
  std::optional<DebugInfo> info_;
  std::optional<FakeTarget> target_;
};

TEST_F(WithTestImage, WatchListReadsVariablesThenRegisters) {
  std::string error;
  const auto list = watch({"level", "hdev.Clock", "TIM3.CR1", "ratio"}, &error);
  ASSERT_TRUE(list) << error;
  // Each value is printed in the form its type asks for: an integer in decimal, a struct with its
  // member names, a register as eight hex digits. The float has nine significant digits, enough to
  // tell any two single-precision values apart.
  EXPECT_EQ(list->sample(*target_),
            (std::vector<std::string>{"200", "{Hours=14, Minutes=59, Seconds=20}", "0x00000081",
                                      "0.941999972"}));
}

// In the first entry "level" resolves and "foo" does not; the whole list is refused and the
// message names the one at fault. Names that exist but are used wrongly get the reason from the
// type, without any suggestion.
TEST_F(WithTestImage, WatchListRefusesWhatDoesNotResolve) {
  const struct {
    std::vector<std::string> expressions;
    const char *error;
  } cases[] = {
      {{"level", "foo"}, "no variable or register named 'foo'"},
      {{"TIM3.CR3"},
       "no variable or register named 'TIM3.CR3', did you mean 'TIM3.CR1' or 'TIM3.CR2'?"},
      {{"TIM3CR1"}, "no variable or register named 'TIM3CR1', did you mean 'TIM3.CR1'?"},
      {{"levle"}, "no variable or register named 'levle', did you mean 'level'?"},
      {{"samples[7]"}, "'samples' has 4 elements, index 7 is out of range"},
      {{"level.x"}, "'level' is not a struct (it is volatile uint8_t)"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(watch(c.expressions, &error));
    EXPECT_EQ(error, c.error);
  }
  // Without debug information only registers resolve, and the message says why.
  std::string error;
  // A null debug info pointer is a valid argument: the register still resolves. For the name that
  // does not, the reason passed in is appended in brackets, since the missing debug information
  // may be the real cause.
  EXPECT_TRUE(WatchList::resolve({"TIM3.CR1"}, nullptr, "x.elf: no debug info", *target_, &error));
  EXPECT_FALSE(WatchList::resolve({"level"}, nullptr, "x.elf: no debug info", *target_, &error));
  EXPECT_EQ(error, "no variable or register named 'level' (x.elf: no debug info)");
}

TEST(NearestNames, TheClosestFewOrNone) {
  const std::vector<std::string> known = {"TIM3.CR1", "TIM3.CR2", "TIM2.CR1", "RCC.CFGR",
                                          "ADC1.DR"};
  // Case is ignored in the comparison, and TIM2.CR1 is left out because it differs in two places
  // where the others differ in one. Equally close names keep the order of the known list, as
  // "TIM.CR1" below shows with TIM3 before TIM2.
  EXPECT_EQ(nearest_names("tim3.cr3", known), (std::vector<std::string>{"TIM3.CR1", "TIM3.CR2"}));
  EXPECT_EQ(nearest_names("RCC.CFG", known), (std::vector<std::string>{"RCC.CFGR"}));
  EXPECT_EQ(nearest_names("GPIOA.ODR", known), (std::vector<std::string>{}));
  // A name far longer than any known one must simply find nothing. Watch expressions come from the
  // command line, so their length has no natural limit.
  EXPECT_EQ(nearest_names(std::string(100000, 'x'), known), (std::vector<std::string>{}));
  EXPECT_EQ(did_you_mean("TIM.CR1", known), ", did you mean 'TIM3.CR1' or 'TIM2.CR1'?");
  EXPECT_EQ(did_you_mean("nothing", known), "");
}

TEST_F(WithTestImage, StepsRunAwakeThenHaltedAndSampleEachStep) {
  std::string error;
  auto options = parse({"x.elf", "--for", "3s", "--every", "1s", "--awake", "200ms"}, &error);
  ASSERT_TRUE(options) << error;
  // Three seconds before midnight, so the last of the three steps reaches 86400 and the calendar
  // column has to show its day prefix: 1d+00:00:00.
  target_->rtc_start = 86397;
  const auto list = watch({"passes", "hdev.Clock"}, &error);
  ASSERT_TRUE(list) << error;
  std::ostringstream table, csv, errors;
  EXPECT_EQ(run_session(*options, *target_, *list, &table, &csv, errors), kExitDone);
  // The halted part comes first in a step, 1 s - 0.2 s = 0.8 s, and the awake part ends on the
  // row's time. The sample is thus taken just after the core has run, not after a long halt.
  EXPECT_EQ(target_->log, (std::vector<std::string>{"halt 0.8", "run 0.2", "halt 0.8", "run 0.2",
                                                    "halt 0.8", "run 0.2"}));
  EXPECT_EQ(csv.str(),
            "time_s,passes,hdev.Clock\n"
            "0,0,\"{Hours=14, Minutes=59, Seconds=20}\"\n"
            "1,1,\"{Hours=14, Minutes=59, Seconds=20}\"\n"
            "2,2,\"{Hours=14, Minutes=59, Seconds=20}\"\n"
            "3,3,\"{Hours=14, Minutes=59, Seconds=20}\"\n");
  std::istringstream lines(table.str());
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // One header and four samples: at the start and after each of the three steps.
  ASSERT_EQ(rows.size(), 5u);
  // Right-aligned columns: time 14 wide, rtc 11, each expression at least 11.
  const std::string pad(10, ' ');
  EXPECT_EQ(rows[0], pad + "time" + "  " + std::string(8, ' ') + "rtc" + "  " +
                         std::string(5, ' ') + "passes" + "  " + std::string(1, ' ') +
                         "hdev.Clock");
  // 40 characters are the time, rtc and first expression columns with their gaps: 14 + 2 + 11 + 2
  // + 11. The struct column after them is wider than its heading and is left out of the
  // comparison.
  EXPECT_EQ(rows[1].substr(0, 40), "   0:00:00.000     23:59:57  " + pad + "0");
  EXPECT_EQ(rows[4].substr(0, 40), "   0:00:03.000  1d+00:00:00  " + pad + "3");
  EXPECT_TRUE(errors.str().empty());
}

// --stack puts its column after the expressions; a target that cannot measure shows '?'.
TEST_F(WithTestImage, StackColumnComesLast) {
  std::string error;
  auto options = parse({"x.elf", "--for", "1s", "--stack"}, &error);
  ASSERT_TRUE(options) << error;
  const auto list = watch({"passes"}, &error);
  ASSERT_TRUE(list) << error;
  std::ostringstream csv, errors;
  EXPECT_EQ(run_session(*options, *target_, *list, nullptr, &csv, errors), kExitDone);
  EXPECT_EQ(csv.str(), "time_s,passes,stack_bytes\n0,0,?\n1,1,?\n");
}

// --boot runs the core awake before the first row; the steps follow from there and the
// last one ends at --for.
TEST_F(WithTestImage, BootRunsAwakeBeforeTheFirstRow) {
  std::string error;
  auto options = parse(
      {"x.elf", "--for", "2.5s", "--every", "1s", "--awake", "100ms", "--boot", "300ms"}, &error);
  ASSERT_TRUE(options) << error;
  const auto list = watch({"passes"}, &error);
  ASSERT_TRUE(list) << error;
  std::ostringstream csv, errors;
  EXPECT_EQ(run_session(*options, *target_, *list, nullptr, &csv, errors), kExitDone);
  // After 0.3 s of boot the rows are due at 1.3, 2.3 and 2.5 s. The last step is only 0.2 s long,
  // so its halt shrinks to 0.1 s while the awake part keeps its full 100 ms.
  EXPECT_EQ(target_->log, (std::vector<std::string>{"run 0.3", "halt 0.9", "run 0.1", "halt 0.9",
                                                    "run 0.1", "halt 0.1", "run 0.1"}));
  EXPECT_EQ(csv.str(), "time_s,passes\n0.3,1\n1.3,2\n2.3,3\n2.5,4\n");  // a pass per run
  // The core must boot for some time but less than the whole run, and the first row may come
  // neither before the end of the boot nor at the end of the run. The last pair has no --for and
  // meets the default of 1 s.
  for (const auto &bad : {std::vector<std::string>{"x.elf", "--for", "1s", "--boot", "1s"},
                          std::vector<std::string>{"x.elf", "--boot", "0s"},
                          std::vector<std::string>{"x.elf", "--boot", "0.5s", "--start", "0.4s"},
                          std::vector<std::string>{"x.elf", "--start", "1s"}}) {
    EXPECT_FALSE(parse(bad, &error)) << bad.back();
    // The second to last word of each command line is the option at fault, so the message is
    // checked for naming it.
    EXPECT_NE(error.find(bad[bad.size() - 2]), std::string::npos) << error;
  }
  // --start puts the first row later: from the end of --boot the core runs as in a step.
  auto later = parse({"x.elf", "--for", "2s", "--every", "1s", "--awake", "100ms", "--boot",
                      "300ms", "--start", "700ms"},
                     &error);
  ASSERT_TRUE(later) << error;
  // A new target is needed because the clock and the pass counter of the first run would carry
  // over. The list can be used again, as sampling reads from the target that is passed in.
  FakeTarget target(*image_);
  std::ostringstream later_csv;
  EXPECT_EQ(run_session(*later, target, *list, nullptr, &later_csv, errors), kExitDone);
  // From 0.3 s to the first row at 0.7 s the loop does one short step: halted 0.3 s, awake 0.1 s.
  // The remaining rows count from 0.7 s, and the last step is cut to 0.3 s by --for.
  EXPECT_EQ(target.log, (std::vector<std::string>{"run 0.3", "halt 0.3", "run 0.1", "halt 0.9",
                                                  "run 0.1", "halt 0.2", "run 0.1"}));
  EXPECT_EQ(later_csv.str(), "time_s,passes\n0.7,2\n1.7,3\n2,4\n");
}

TEST_F(WithTestImage, LastStepIsShorterAndNoAwakeRunsWholeSteps) {
  std::string error;
  auto options = parse({"x.elf", "--for", "2.5s", "--every", "1s"}, &error);
  ASSERT_TRUE(options) << error;
  const auto list = watch({}, &error);
  ASSERT_TRUE(list) << error;
  std::ostringstream table, errors;
  EXPECT_EQ(run_session(*options, *target_, *list, &table, nullptr, errors), kExitDone);
  EXPECT_EQ(target_->log, (std::vector<std::string>{"run 1", "run 1", "run 0.5"}));
  EXPECT_EQ(table.str().find("rtc"), std::string::npos);  // no RTC model, no calendar column
}

TEST_F(WithTestImage, StoppedFirmwareEndsTheRunWithTheReport) {
  std::string error;
  auto options = parse({"x.elf", "--for", "10s", "--every", "1s", "--awake", "100ms"}, &error);
  ASSERT_TRUE(options) << error;
  // The third step is halted from 2 s to 2.9 s and awake from 2.9 s to 3 s, so 2.95 s lies inside
  // a run span, the only place where FakeTarget stops.
  target_->stop_at = 2 * kDurationTicksPerSecond + 950 * kMs;  // in the third step's awake part
  const auto list = watch({"passes"}, &error);
  ASSERT_TRUE(list) << error;
  std::ostringstream csv, errors;
  EXPECT_EQ(run_session(*options, *target_, *list, nullptr, &csv, errors), kExitFirmwareStopped);
  EXPECT_EQ(target_->log.back(), "run 0.1");  // no halt after the stop
  // The stopped step still gets its row, at the time of the stop and not at the planned 3 s. The
  // count stays at 2, as the interrupted run completes no pass.
  EXPECT_EQ(csv.str(), "time_s,passes\n0,0\n1,1\n2,2\n2.95,2\n");
  EXPECT_EQ(errors.str(), "vboard: the firmware stopped at 2.95 s\nHardFault at pc 0x08000123\n");
}

TEST_F(WithTestImage, StepsAimAtTheGridSoLatenessNeverAccumulates) {
  std::string error;
  auto options = parse({"x.elf", "--for", "1s", "--every", "300ms"}, &error);
  ASSERT_TRUE(options) << error;
  target_->overshoot = 7;  // every run ends 7 ticks (1.5 ns) late
  const auto list = watch({}, &error);
  ASSERT_TRUE(list) << error;
  std::ostringstream csv, errors;
  EXPECT_EQ(run_session(*options, *target_, *list, nullptr, &csv, errors), kExitDone);
  // With 7 ticks of lateness each run still aims at 0.3, 0.6, 0.9 and 1 s, so each row is 1.5 ns
  // late instead of 1.5, 3, 4.5 and 6 ns. The times show nine decimals cut off, not rounded, hence
  // a final 1.
  EXPECT_EQ(csv.str(), "time_s\n0\n0.300000001\n0.600000001\n0.900000001\n1.000000001\n");
  EXPECT_EQ(target_->log.size(), 4U);
}

TEST_F(WithTestImage, ResetsSplitTheStepsTheyFallIn) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> log;
  } cases[] = {
      {{"--every", "1s", "--reset-at", "250ms"}, {"run 0.25", "reset at 0.25", "run 0.75"}},
      // A reset on a row's time comes after that row; one in the halted part of a step
      // leaves the core halted.
      {{"--every", "400ms", "--awake", "100ms", "--reset-at", "500ms", "--reset-at", "400ms"},
       {"halt 0.3", "run 0.1", "reset at 0.4", "halt 0.1", "reset at 0.5", "halt 0.2", "run 0.1",
        "halt 0.1", "run 0.1"}},
  };
  // Each case needs its own target, because the log and clock of the previous case would otherwise
  // be compared as well.
  for (const auto &c : cases) {
    std::vector<std::string> args = {"x.elf", "--for", "1s", "--csv", "-"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string error;
    const auto options = parse(args, &error);
    ASSERT_TRUE(options) << error;
    FakeTarget target(*image_);
    const auto list = WatchList::resolve({}, &*info_, "", target, &error);
    std::ostringstream csv, errors;
    EXPECT_EQ(run_session(*options, target, *list, nullptr, &csv, errors), kExitDone);
    EXPECT_EQ(target.log, c.log);
    const std::string rows = c.args[1] == "1s" ? "time_s\n0\n1\n" : "time_s\n0\n0.4\n0.8\n1\n";
    EXPECT_EQ(csv.str(), rows) << "rows stay on the --every grid";
  }
}

// A stream that takes `room` bytes and fails every write after them, as a full device does.
class FullDevice : public std::streambuf {
 public:
  explicit FullDevice(size_t room) : room_(room) {}
  std::string taken;

 protected:
  int_type overflow(int_type c) override {
    if (taken.size() >= room_) return traits_type::eof();
    taken += traits_type::to_char_type(c);
    return c;
  }

 private:
  size_t room_;
};

TEST_F(WithTestImage, TheFirstFailedWriteStopsTheRun) {
  std::string error;
  // The file name is needed only for the expected message; the rows go to the stream handed to
  // run_session.
  auto options = parse({"x.elf", "--for", "10s", "--every", "1s", "--csv", "out.csv"}, &error);
  ASSERT_TRUE(options) << error;
  const auto list = watch({"passes"}, &error);
  ASSERT_TRUE(list) << error;
  // The sum is 14 bytes for "time_s,passes" with its newline and 4 for each of "0,0" and "1,1".
  // The row at 2 s is the first that finds no room.
  FullDevice full(22);  // the header and two rows
  std::ostream csv(&full);
  std::ostringstream errors;
  EXPECT_EQ(run_session(*options, *target_, *list, nullptr, &csv, errors), kExitWriteError);
  EXPECT_EQ(full.taken, "time_s,passes\n0,0\n1,1\n");
  EXPECT_EQ(target_->log.size(), 2U) << "no step after the failed row";
  EXPECT_EQ(errors.str(), "vboard: cannot write to CSV file 'out.csv'; the run stopped at 2 s\n");

  // A table that cannot take even its header: nothing runs.
  FakeTarget idle(*image_);
  FullDevice none(0);
  std::ostream table(&none);
  std::ostringstream said;
  // Without any room the header fails before the first step, so the log stays empty. The table
  // goes to standard output, and the message names that instead of the CSV file.
  EXPECT_EQ(run_session(*options, idle, *list, &table, nullptr, said), kExitWriteError);
  EXPECT_TRUE(idle.log.empty());
  EXPECT_EQ(said.str().rfind("vboard: cannot write to standard output", 0), 0U) << said.str();

  // The firmware stops in the step whose row cannot be written: the stop is reported too,
  // and its exit code wins.
  FakeTarget faulting(*image_);
  // The stop at 1.5 s falls in the second step, and its row is the third, for which the 22 bytes
  // leave no room. Both events therefore meet in the same step.
  faulting.stop_at = 1500 * kMs;
  FullDevice two_rows(22);
  std::ostream csv2(&two_rows);
  std::ostringstream told;
  EXPECT_EQ(run_session(*options, faulting, *list, nullptr, &csv2, told), kExitFirmwareStopped);
  EXPECT_EQ(told.str(),
            "vboard: cannot write to CSV file 'out.csv'; the run stopped at 1.5 s\n"
            "vboard: the firmware stopped at 1.5 s\nHardFault at pc 0x08000123\n");
}

// The rank does not depend on which event came first: the pair of stop and failed write gives the
// same code in both argument orders.
TEST(ExitCode, AFirmwareStopOutranksAFailedWriteWhichOutranksDone) {
  EXPECT_EQ(exit_code_with(kExitDone, kExitWriteError), kExitWriteError);
  EXPECT_EQ(exit_code_with(kExitWriteError, kExitFirmwareStopped), kExitFirmwareStopped);
  EXPECT_EQ(exit_code_with(kExitFirmwareStopped, kExitWriteError), kExitFirmwareStopped);
  EXPECT_EQ(exit_code_with(kExitFirmwareStopped, kExitDone), kExitFirmwareStopped);
}

// A symbolic link to the image must be refused like the image itself, because writing through it
// would overwrite the firmware. "-" stands for standard output and does not take part in the
// comparison of files.
TEST(OutputFiles, RefuseTheImageADirectoryAndOneFileTwice) {
  const std::string dir = testing::TempDir() + "vboard_outputs_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string image = dir + "/fw.elf", link = dir + "/link.elf";
  std::ofstream(image) << "image";
  ASSERT_EQ(symlink(image.c_str(), link.c_str()), 0);
  const struct {
    std::optional<std::string> csv, vcd;
    const char *error;  // nullptr: accepted
  } cases[] = {
      {image, std::nullopt, "--csv '"},
      {link, std::nullopt, "--csv '"},
      {std::nullopt, image, "--vcd '"},
      {dir, std::nullopt, "--csv '"},
      {dir + "/a.csv", dir + "/a.csv", "--csv and --vcd name the same file"},
      {"/nonexistent/dir/a.csv", std::nullopt, "cannot write CSV file '/nonexistent/dir/a.csv'"},
      {std::string("-"), dir + "/pins.vcd", nullptr},
      {dir + "/new.csv", dir + "/new.vcd", nullptr},
  };
  for (const auto &c : cases) {
    RunOptions o;
    o.firmware = image;
    o.csv = c.csv;
    o.vcd = c.vcd;
    std::string error;
    // The expected result comes from the table: a null error text stands for acceptance, so each
    // case checks the verdict and, if refused, the start of the message.
    EXPECT_EQ(check_output_files(o, &error), c.error == nullptr) << error;
    if (c.error != nullptr) {
      EXPECT_EQ(error.rfind(c.error, 0), 0U) << error;
    }
  }
  RunOptions o;
  o.firmware = image;
  o.csv = link;
  std::string error;
  check_output_files(o, &error);
  // The message quotes the path as the user typed it, here the link, not the file it leads to.
  EXPECT_EQ(error, "--csv '" + link + "' is the firmware image");
  o.csv = dir;
  check_output_files(o, &error);
  EXPECT_EQ(error, "--csv '" + dir + "' is a directory");
  for (const std::string &f : {image, link}) unlink(f.c_str());
  rmdir(dir.c_str());
}

// No two of the image, the inputs and the outputs may be one file, whether it exists yet or
// not, however the paths spell it: otherwise an output lands in another or replaces an input.
TEST(OutputFiles, OneFileUnderTwoNamesIsRefusedBeforeAnythingIsWritten) {
  const std::string dir = testing::TempDir() + "vboard_same_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string image = dir + "/fw.elf", series = dir + "/s.csv", fresh = dir + "/n.csv";
  const std::string dangling = dir + "/to_n.vcd", hard = dir + "/hard.csv";
  std::ofstream(image) << "image";
  std::ofstream(series) << "time_s,1\n";
  // A relative link target is resolved from the directory that holds the link, not from the
  // working directory. Since n.csv does not exist, comparing the identity of existing files cannot
  // reveal that both names mean one file; the path has to be resolved as well.
  ASSERT_EQ(symlink("n.csv", dangling.c_str()), 0);  // relative, to a file not there yet
  // A hard link has a different path and nothing to follow, so only the identity of the file
  // itself shows that both names are one.
  ASSERT_EQ(link(series.c_str(), hard.c_str()), 0);
  const std::string dotted = dir + "/./sub/../n.csv";
  // The directory must exist before the check: the path goes through sub/.., which the file system
  // can resolve only when sub is there.
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  const struct {
    std::optional<std::string> adc_csv, csv, vcd;
    std::string error;  // empty: accepted
  } cases[] = {
      {std::nullopt, fresh, dotted, "--csv and --vcd name the same file '" + dotted + "'"},
      {std::nullopt, fresh, dangling, "--csv and --vcd name the same file '" + dangling + "'"},
      {series, series, std::nullopt, "--adc-csv and --csv name the same file '" + series + "'"},
      {series, std::nullopt, hard, "--adc-csv and --vcd name the same file '" + hard + "'"},
      {image, std::nullopt, std::nullopt, "--adc-csv '" + image + "' is the firmware image"},
      {series, fresh, dir + "/n.vcd", ""},
      {series, std::string("-"), fresh, ""},
      {std::nullopt, std::string("/dev/null"), std::string("/dev/null"), ""},  // keeps nothing
  };
  // When two options clash, the expected message quotes the spelling given with the second one,
  // which is why the table builds its texts from `dotted`, `dangling` and `hard`.
  for (const auto &c : cases) {
    RunOptions o;
    o.firmware = image;
    o.adc_csv = c.adc_csv;
    o.csv = c.csv;
    o.vcd = c.vcd;
    std::string error;
    EXPECT_EQ(check_output_files(o, &error), c.error.empty()) << error;
    EXPECT_EQ(error, c.error);
  }
  // A new output joins the check by one line, and is held against all of the above.
  std::vector<NamedFile> files = files_of(RunOptions{});
  // The first entry of files_of is the firmware image, and this test relies on that order. The
  // added entry reaches the same file by going up from the directory and back down by its name.
  files.front().path = image;
  files.push_back({"--coverage", dir + "/../" + base_name_of(dir) + "/fw.elf", FileUse::Output,
                   "coverage file"});
  std::string error;
  EXPECT_FALSE(check_files(files, &error));
  EXPECT_EQ(error.rfind("--coverage '", 0), 0U) << error;
  EXPECT_NE(error.find("' is the firmware image"), std::string::npos) << error;
  // The checks above accepted this path several times, yet it must not exist. Creating it just to
  // test whether it can be written would leave an empty file behind after a refused command.
  EXPECT_FALSE(std::ifstream(fresh)) << "nothing was created";
  for (const std::string &f : {image, series, dangling, hard}) unlink(f.c_str());
  // rmdir takes only empty directories, so the files and then the inner directory have to go
  // first.
  rmdir((dir + "/sub").c_str());
  rmdir(dir.c_str());
}

// The warning needs both conditions: awake shorter than the step, so that the core begins halted,
// and no --boot. With --awake equal to --every there is no halted part, and without --awake the
// core runs throughout.
TEST(RunOptions, AwakeWithoutBootWarnsThatTheBringUpIsCutShort) {
  const struct {
    std::vector<std::string> args;
    bool warns;
  } cases[] = {
      {{"fw.elf", "--for", "26h", "--every", "1h", "--awake", "200ms"}, true},
      {{"fw.elf", "--for", "1d", "--every", "1d", "--awake", "1s"}, true},
      {{"fw.elf", "--for", "26h", "--every", "1h", "--awake", "200ms", "--boot", "5s"}, false},
      {{"fw.elf", "--for", "3s", "--every", "1s", "--awake", "1s"}, false},  // awake throughout
      {{"fw.elf", "--for", "26h", "--every", "1h"}, false},
  };
  for (const auto &c : cases) {
    std::string error;
    const auto o = parse(c.args, &error);
    ASSERT_TRUE(o) << error;
    const auto warning = awake_warning(*o);
    EXPECT_EQ(warning.has_value(), c.warns) << c.args[2] << " " << warning.value_or("");
    EXPECT_EQ(warning.value_or("").find('\n'), std::string::npos);
  }
  std::string error;
  const auto day = parse({"fw.elf", "--for", "1d", "--every", "1d", "--awake", "1s"}, &error);
  // The first step is 86400 s long and its awake part the last second of it, so the core first
  // runs at 86399 s.
  EXPECT_EQ(awake_warning(*day),
            "--awake without --boot: the core stands halted from power-on to 86399 s, so the "
            "firmware's bring-up misses the first second (--boot 5s runs it first)");
}

// Rows are the run time divided by the step, plus one for the row at the start: 36525 d * 86400 +
// 1 = 3155760001. With two expressions a table line has 14 + 3 * 13 characters and a newline, 54
// bytes, which makes about 170 GB. The run of 9999.999 s gives exactly ten million rows and no
// warning, so the limit itself is still accepted.
TEST(RunOptions, MoreRowsThanTenMillionAreAnnouncedWithTheirSize) {
  const struct {
    std::vector<std::string> args;
    std::string warning;  // empty: none
  } cases[] = {
      {{"fw.elf", "--for", "36525d", "--every", "1s", "--watch", "H,A"},
       "the run makes 3155760001 rows, about 170 GB of table on standard output; a longer "
       "--every makes fewer, --csv - prints the CSV alone"},
      {{"fw.elf", "--for", "10000s", "--every", "1ms", "--csv", "-"},
       "the run makes 10000001 rows, about 0.1 GB of CSV; a longer --every makes fewer"},
      {{"fw.elf", "--for", "10000s", "--every", "1ms", "--csv", "out.csv"},
       "the run makes 10000001 rows, about 0.3 GB of table on standard output (and as much "
       "CSV); a longer --every makes fewer, --csv - prints the CSV alone"},
      {{"fw.elf", "--for", "9999.999s", "--every", "1ms"}, ""},  // 10^7 rows
      {{"fw.elf", "--for", "26h", "--every", "1s"}, ""},
  };
  for (const auto &c : cases) {
    std::string error;
    const auto o = parse(c.args, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(large_output_warning(*o).value_or(""), c.warning) << c.args[2];
  }
}

// What a server writes on request must not block it: a FIFO is refused at once, whether a
// reader waits or not, and so is a directory; a regular file is replaced.
TEST(OutputFiles, ARegularFileIsWrittenAndAFifoRefusedWithoutWaiting) {
  const std::string dir = testing::TempDir() + "vboard_regular_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string file = dir + "/t.info", fifo = dir + "/fifo";
  // The old text is longer than the new one on purpose: if the file were not truncated, its tail
  // would remain after "new".
  std::ofstream(file) << "an older and longer text\n";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string error;
  EXPECT_TRUE(write_regular_file(file, "new\n", "tracefile", &error)) << error;
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "new\n");
  EXPECT_FALSE(write_regular_file(fifo, "x", "tracefile", &error));
  EXPECT_EQ(error, "cannot write tracefile '" + fifo + "' (not a regular file)");
  // The FIFO is tried again with a reader because the two cases differ: opening a FIFO for writing
  // waits when there is no reader but succeeds when there is one. O_NONBLOCK lets this open return
  // at once although no writer exists.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(write_regular_file(fifo, "x", "tracefile", &error));
  EXPECT_EQ(error, "cannot write tracefile '" + fifo + "' (not a regular file)");
  char byte = 0;
  // With no writer a read gives 0, and with one that has written nothing it gives -1; a positive
  // count would mean that a byte got through before the refusal.
  EXPECT_LE(read(reader, &byte, 1), 0) << "nothing reached the reader";
  close(reader);
  EXPECT_FALSE(write_regular_file(dir, "x", "tracefile", &error));
  EXPECT_EQ(error.rfind("cannot write tracefile '" + dir + "' (", 0), 0U) << error;
  for (const std::string &f : {file, fifo}) unlink(f.c_str());
  rmdir(dir.c_str());
}

// A comma or a quote forces quotes around the field, and a quote inside is doubled, as CSV readers
// expect. A plain number stays bare.
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(csv_field("12"), "12");
  EXPECT_EQ(csv_field("{1, 2}"), "\"{1, 2}\"");
  EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
}

}  // namespace
}  // namespace vboard
