// The command line of `vboard gdb`: its port, and the board's options as `vboard run` takes
// them; the options that shape a run's samples are refused.
#include "gdb_options.h"

#include <gtest/gtest.h>

namespace vboard {
namespace {

TEST(GdbOptions, TakeThePortAndTheBoardOptionsOfRun) {
  std::string error;
  // Mixes the two ways to give a value, after "=" and as the next word, and repeats --adc for two
  // channels.
  const auto o = parse_gdb_options(
      {"fw.elf", "--port=0", "--adc", "1=2048", "--adc", "2=1.65V", "--no-lse", "--lse-start",
       "10ms", "--backup-domain", "foreign-rtc", "--adc-csv", "in.csv"},
      &error);
  // Must be an ASSERT, because the lines after it dereference the result.
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->board.firmware, "fw.elf");
  EXPECT_EQ(o->port, 0);
  const BoardOptions board = board_options_of(o->board, {});
  // The count and the voltage end up in the same unit: 1.65V on channel 2 gives the 2048 that
  // channel 1 was given directly.
  EXPECT_EQ(board.analog_inputs, (std::map<int, uint16_t>{{1, 2048}, {2, 2048}}));
  // Only the LSE was switched off, so the HSE must keep its default.
  EXPECT_TRUE(board.hse_present);
  EXPECT_FALSE(board.lse_present);
  EXPECT_EQ(board.lse_startup, 10 * kTicksPerMillisecond);
  EXPECT_EQ(board.backup_domain, BackupDomainAtPowerOn::ForeignRtc);
  EXPECT_EQ(o->board.adc_csv, "in.csv");
  EXPECT_EQ(parse_gdb_options({"fw.elf"}, &error)->port, 3333);
  // Options may also stand before the firmware's name.
  EXPECT_EQ(parse_gdb_options({"--port", "4444", "fw.elf"}, &error)->port, 4444);
  // A request for help wins over the unknown option before it and needs no firmware file.
  EXPECT_TRUE(parse_gdb_options({"--bad", "--help"}, &error)->help);
  // The engine as for run; the tracefiles of monitor coverage as run's --coverage.
  const auto engine = parse_gdb_options(
      {"fw.elf", "--engine", "unicorn", "--coverage-root=/src", "--coverage-tree-only"}, &error);
  ASSERT_TRUE(engine) << error;
  EXPECT_EQ(engine->board.fast_engine, BoardOptions::FastEngineKind::Unicorn);
  EXPECT_EQ(engine->coverage_root, "/src");
  EXPECT_TRUE(engine->coverage_tree_only);
  EXPECT_EQ(parse_gdb_options({"fw.elf"}, &error)->coverage_root, ".");
  // Ties the help text to the parser and the monitor commands: a name changed in one place only is
  // noticed here.
  for (const char *word : {"--engine", "--counted-engine-only", "--no-halt-skip", "--coverage-root",
                           "--coverage-tree-only", "monitor coverage FILE",
                           "monitor coverage clear", "monitor reset", "monitor time"}) {
    EXPECT_NE(std::string(kGdbHelp).find(word), std::string::npos) << word;
  }
}

TEST(GdbOptions, RefuseWhatDoesNotFitWithOneLine) {
  // Each row is a command line and the whole message it must give. Among the edge cases, a word
  // that begins with "--" is not taken as the value of --port, and a line break inside a value is
  // printed as \n, so that the message stays on one line.
  const struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"fw.elf", "--adc", "1=1", "--adc", "1=2"}, "ADC channel 1 is given twice"},
      {{"fw.elf", "other.elf"}, "unexpected argument 'other.elf'"},
      {{"fw.elf", "--no-hse=1"}, "option --no-hse takes no value"},
      {{"fw.elf", "--port", "70000"}, "--port '70000' is no TCP port (0..65535)"},
      {{"fw.elf", "--port"}, "option --port needs a value"},
      {{"fw.elf", "--port", "--no-hse"}, "option --port needs a value"},
      {{"fw.elf", "--watch", "H"}, "option --watch is for vboard run, not vboard gdb"},
      {{"fw.elf", "--for=1s"}, "option --for is for vboard run, not vboard gdb"},
      {{"fw.elf", "--coverage", "x.info"},
       "option --coverage is for vboard run, not vboard gdb (monitor coverage FILE writes the "
       "tracefile)"},
      {{"fw.elf", "--coverage-root"}, "option --coverage-root needs a value"},
      {{}, "missing FIRMWARE.elf (vboard gdb --help tells more)"},
      {{"fw.elf", "--port", "1\n2"}, "--port '1\\n2' is no TCP port (0..65535)"},
  };
  for (const auto &c : cases) {
    // A new string for each case keeps a message left by an earlier one from passing for this
    // one's.
    std::string error;
    EXPECT_FALSE(parse_gdb_options(c.args, &error)) << c.message;
    // Compares the complete text, so added words or a second line fail as well.
    EXPECT_EQ(error, c.message);
  }
}

}  // namespace
}  // namespace vboard
