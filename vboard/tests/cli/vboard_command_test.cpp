// The built `vboard` command, run as a process on the real firmware.elf and the test images.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Result {
  int exit_code = -1;
  std::string out, err;
};

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Per process: ctest runs the tests of this file side by side.
std::string temp_path(const std::string &name) {
  return testing::TempDir() + "vboard_" + std::to_string(getpid()) + "_" + name;
}

// Standard output goes to a file that the result holds, to `stdout_path` instead, or nowhere
// (closed) when `stdout_path` is empty. `tmpdir`: the command's TMPDIR, if not this one's.
Result vboard(const std::vector<std::string> &args,
              const std::optional<std::string> &stdout_path = std::nullopt,
              const char *tmpdir = nullptr) {
  const std::string out = temp_path("stdout"), err = temp_path("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdout_path) {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (stdout_path->empty()) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path->c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words{VBOARD_BIN};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  argv.reserve(words.size() + 1);
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_words;
  for (char **e = environ; *e != nullptr; ++e) {
    if (tmpdir == nullptr || std::strncmp(*e, "TMPDIR=", 7) != 0) env_words.emplace_back(*e);
  }
  if (tmpdir != nullptr) env_words.push_back(std::string("TMPDIR=") + tmpdir);
  std::vector<char *> envp;
  envp.reserve(env_words.size() + 1);
  for (std::string &w : env_words) envp.push_back(w.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  Result r;
  if (posix_spawn(&pid, VBOARD_BIN, &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = stdout_path ? "" : slurp(out);
  r.err = slurp(err);
  return r;
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::vector<std::string> fields(const std::string &csv_line) {
  std::vector<std::string> result;
  std::istringstream in(csv_line);
  for (std::string f; std::getline(in, f, ',');) result.push_back(f);
  return result;
}

std::string write_file(const std::string &name, const std::string &bytes) {
  std::string path = temp_path(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(VboardCommand, HelpDescribesEverything) {
  const Result main_help = vboard({"--help"});
  EXPECT_EQ(main_help.exit_code, 0);
  EXPECT_NE(main_help.out.find("run FIRMWARE.elf"), std::string::npos) << main_help.out;

  const Result run_help = vboard({"run", "--help"});
  EXPECT_EQ(run_help.exit_code, 0);
  for (const char *word : {"--for",
                           "--every",
                           "--watch",
                           "--csv",
                           "--vcd",
                           "--adc",
                           "--adc-csv",
                           "--no-hse",
                           "--no-lse",
                           "--lse-start",
                           "--reset-at",
                           "--backup-domain",
                           "foreign-rtc",
                           "--awake",
                           "--boot",
                           "--start",
                           "--help",
                           "500ms",
                           "1.5s",
                           "min",
                           "time_s",
                           "1.65V",
                           "floor(V * 4096 / 3.3)",
                           "clamped",
                           "exit codes",
                           "4 an output could not be written",
                           "--stack",
                           "stack_bytes",
                           "--counted-engine-only",
                           " -- "}) {
    EXPECT_NE(run_help.out.find(word), std::string::npos) << word;
  }
  EXPECT_TRUE(run_help.err.empty());
  EXPECT_NE(main_help.out.find("4 an output could not be written"), std::string::npos);
}

// ELF32 program headers: the load address (p_paddr) of the segment that fills RAM (.data).
std::string with_data_loaded_at(std::string image, uint32_t load_address) {
  uint32_t phoff = 0;
  uint16_t phentsize = 0, phnum = 0;
  std::memcpy(&phoff, &image[28], 4);
  std::memcpy(&phentsize, &image[42], 2);
  std::memcpy(&phnum, &image[44], 2);
  for (uint16_t i = 0; i < phnum; ++i) {
    char *ph = &image[phoff + i * phentsize];
    uint32_t type = 0, vaddr = 0, filesz = 0;
    std::memcpy(&type, ph, 4);
    std::memcpy(&vaddr, ph + 8, 4);
    std::memcpy(&filesz, ph + 16, 4);
    if (type == 1 && vaddr >= 0x20000000 && filesz > 0) std::memcpy(ph + 12, &load_address, 4);
  }
  return image;
}

TEST(VboardCommand, BadInputGivesOneLineAndItsExitCode) {
  std::string image = slurp(DEBUG_VARS_ELF);
  ASSERT_FALSE(image.empty());
  image[image.rfind(".isr_vector") + 1] = 'X';  // the section-name table comes last
  const std::string no_vectors = write_file("no_vectors.elf", image);
  const std::string text = write_file("notes.txt", "not firmware\n");
  const std::string fw = VBOARD_FIRMWARE_ELF;
  const std::string outside_flash =
      write_file("outside_flash.elf", with_data_loaded_at(slurp(DEBUG_VARS_ELF), 0x08100000));
  const std::string fifo = temp_path("fifo.elf");
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string bad_series = write_file("series.csv", "time_s,1\n0,1\n0,2\n");
  const std::string dir = testing::TempDir();

  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  } cases[] = {
      {{}, 2, "missing command"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"run"}, 2, "missing FIRMWARE.elf"},
      {{"run", fw, "--speed", "2"}, 2, "unknown option '--speed'"},
      {{"run", fw, "--for"}, 2, "option --for needs a value"},
      {{"run", fw, "--for", "3 hours"}, 2, "--for: malformed duration '3 hours'"},
      {{"run", fw, "--for", "1s", "--every", "2s"}, 2, "--every 2s is longer than --for 1s"},
      {{"run", fw, "--every", "0s"}, 2, "--every 0s must be longer than zero"},
      {{"run", fw, "--adc", "3=5000"}, 2, "ADC counts 5000 for channel 3 are out of range"},
      {{"run", "/nonexistent/fw.elf"}, 1, "/nonexistent/fw.elf: cannot open"},
      {{"run", text}, 1, text + ": not an ELF file"},
      {{"run", "/bin/true"}, 1, "/bin/true: not a 32-bit little-endian ARM executable"},
      {{"run", no_vectors}, 1, no_vectors + ": has no vector table (.isr_vector)"},
      {{"run", fw, "--watch", "H,foo"}, 2, "no variable or register named 'foo'"},
      {{"run", fw, "--watch", "adc_val[7]"},
       2,
       "'adc_val' has 4 elements, index 7 is out of range"},
      {{"run", fw, "--watch", "hour.x"}, 2, "'hour' is not a struct"},
      {{"run", fw, "--csv", "/nonexistent/dir/out.csv"}, 2, "cannot write CSV file"},
      {{"run", fw, "--adc", "1=1000001"}, 2, "ADC counts 1000001 for channel 1 are out of range"},
      {{"run", fw, "--csv", "--no-hse"}, 2, "option --csv needs a value"},
      {{"run", fw, "--watch", "H\n"}, 2, "--watch 'H\\n' holds a control character"},
      {{"run", fw, "--for", "0.0000000002s"},
       2,
       "--for 0.0000000002s rounds to zero steps of the board's 1/4608000000 s"},
      {{"run", fw, "--adc-csv", bad_series},
       2,
       "--adc-csv: " + bad_series + ":3: time 0 s is not after the row before (0 s)"},
      {{"run", "/nonexistent/fw\n.elf"}, 1, "/nonexistent/fw\\n.elf: cannot open"},
      {{"run", fifo}, 1, fifo + ": not a regular file"},
      {{"run", outside_flash}, 1, outside_flash + ": segment at 0x08100000 ("},
      // Hostile inputs: each ends in one line and its exit code, in both commands.
      {{"run", fw, "--adc-csv", dir}, 2, "--adc-csv: " + dir + ": is a directory"},
      {{"gdb", fw, "--adc-csv", dir}, 2, "--adc-csv: " + dir + ": is a directory"},
      {{"run", fw, "--adc-csv", "/dev/zero"},
       2,
       "--adc-csv: /dev/zero:1: a line is longer than 4096 bytes"},
      {{"gdb", fw, "--adc-csv", "/dev/zero"},
       2,
       "--adc-csv: /dev/zero:1: a line is longer than 4096 bytes"},
      {{"gdb", fw, "--adc-csv", fw}, 2, "--adc-csv '" + fw + "' is the firmware image"},
      {{"run", fw, "--lse-start", "4003199668.773s"},
       2,
       "--lse-start: duration is too long: '4003199668.773s'"},
      {{"run", fw, "--for", "46000d", "--lse-start", "1000d"},
       2,
       "--lse-start 1000d with --for 46000d passes the end of the board's time (about 126.9 "
       "years)"},
      {{"run", fw, "--watch", "TIM3.CR9"},
       2,
       "no variable or register named 'TIM3.CR9', did you mean 'TIM3.CR1' or 'TIM3.CR2'?"},
      {{"run", fw, "--vcd-timescale", "3us"}, 2, "--vcd-timescale '3us' is no VCD timescale"},
      {{"run", fw, "--for", "300d", "--vcd-timescale", "1ps"},
       2,
       "--vcd-timescale 1ps cannot count --for 300d (more than 2^63 units)"},
  };
  for (const auto &c : cases) {
    const Result r = vboard(c.args);
    const std::string label = c.message;
    EXPECT_EQ(r.exit_code, c.exit_code) << label << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("vboard: " + c.message, 0), 0u) << label << "\n" << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << label << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << label << "\n" << r.out;
  }
  // The image is named once, however deep the loader found the fault.
  const Result r = vboard({"run", outside_flash});
  EXPECT_EQ(r.err.find(outside_flash), r.err.rfind(outside_flash)) << r.err;
  unlink(fifo.c_str());
}

TEST(VboardCommand, OutputsNeverOverwriteTheImage) {
  const std::string image = write_file("own_image.elf", slurp(DEBUG_VARS_ELF));
  for (const char *option : {"--csv", "--vcd", "--coverage"}) {
    const Result r = vboard({"run", image, "--for", "1ms", option, image});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err, "vboard: " + std::string(option) + " '" + image + "' is the firmware image\n");
    EXPECT_EQ(slurp(image), slurp(DEBUG_VARS_ELF)) << "the image is untouched";
  }
}

// Every write that fails ends the run at once with exit code 4: a CSV file or the table on
// a full device, a closed standard output; and a closed stdout never sends the table into
// the CSV file, which would take its descriptor.
TEST(VboardCommand, WriteErrorsStopTheRunWithTheirOwnExitCode) {
  const std::string csv = temp_path("with_closed_stdout.csv");
  const struct {
    std::vector<std::string> options;
    std::optional<std::string> stdout_path;
    std::string message;
  } cases[] = {
      {{"--csv", "/dev/full"}, std::nullopt, "cannot write to CSV file '/dev/full'"},
      {{}, std::string("/dev/full"), "cannot write to standard output"},
      {{"--csv", "-"}, std::string("/dev/full"), "cannot write to standard output"},
      {{}, std::string(), "cannot write to standard output"},
      {{"--csv", csv}, std::string(), "cannot write to standard output"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"run",     DEBUG_VARS_ELF, "--for",   "1s",
                                     "--every", "1ms",          "--watch", "passes"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = vboard(args, c.stdout_path);
    EXPECT_EQ(r.exit_code, 4) << c.message << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("vboard: " + c.message, 0), 0U) << r.err;
    EXPECT_NE(r.err.find("; the run stopped at 0 s"), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1U) << r.err;
  }
  EXPECT_EQ(slurp(csv).rfind("time_s,passes\n", 0), 0U) << slurp(csv);
}

// Nanoseconds since the start of a CSV row's time in seconds ("0.000012345").
uint64_t nanoseconds(const std::string &seconds) {
  const size_t dot = seconds.find('.');
  std::string fraction = dot == std::string::npos ? "" : seconds.substr(dot + 1);
  fraction.resize(9, '0');
  return std::stoull(seconds.substr(0, dot)) * 1'000'000'000 + std::stoull(fraction);
}

TEST(VboardCommand, RowsStandOnTheGridAndTheRunEndsAtFor) {
  // Soft-float code full of IT blocks; at 8 MHz an instruction takes 125 ns, an IT block
  // with its four instructions 625 ns.
  const struct {
    const char *run_for, *every;
    uint64_t for_ns, every_ns, slack_ns;
    bool awake;
  } cases[] = {
      {"20ms", "1us", 20'000'000, 1'000, 625, false},
      {"1s", "100ms", 1'000'000'000, 100'000'000, 625, false},
      {"1s", "300ms", 1'000'000'000, 300'000'000, 625, false},
      {"10ms", "1ms", 10'000'000, 1'000'000, 625, true},  // halted, then awake to its end
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("--every ") + c.every);
    std::vector<std::string> args = {"run",   ENGINES_ELF, "--csv",   "-",
                                     "--for", c.run_for,   "--every", c.every};
    if (c.awake) args.insert(args.end(), {"--awake", "300us"});
    const Result r = vboard(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto rows = lines(r.out);
    const uint64_t steps = (c.for_ns + c.every_ns - 1) / c.every_ns;
    ASSERT_EQ(rows.size(), steps + 2);  // the header, t = 0, one row per step
    for (uint64_t n = 0; n <= steps; ++n) {
      const uint64_t at = nanoseconds(rows[n + 1]);
      const uint64_t grid = std::min(n * c.every_ns, c.for_ns);
      ASSERT_GE(at, grid) << "row " << n;
      ASSERT_LE(at - grid, c.slack_ns) << "row " << n << ": " << rows[n + 1];
    }
  }
}

TEST(VboardCommand, ResetAtRestartsTheFirmwareAndKeepsTheGrid) {
  const Result r = vboard({"run", DEBUG_VARS_ELF, "--for", "20ms", "--every", "10ms", "--awake",
                           "10ms", "--reset-at", "15ms", "--watch", "passes", "--csv", "-"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto rows = lines(r.out);
  ASSERT_EQ(rows.size(), 4U) << r.out;
  EXPECT_EQ(fields(rows[2])[0], "0.01");
  EXPECT_EQ(fields(rows[3])[0], "0.02");
  const unsigned long before = std::stoul(fields(rows[2])[1]),
                      after = std::stoul(fields(rows[3])[1]);
  EXPECT_GT(after, 0U);
  EXPECT_LT(after, before) << "the reset at 15 ms cleared the counter; 5 ms of passes since";
}

TEST(VboardCommand, RunsTheFirmwareAndSamplesItsGlobals) {
  const std::string csv = temp_path("firmware.csv");
  const Result r =
      vboard({"run", VBOARD_FIRMWARE_ELF, "--for", "4s", "--every", "2s", "--watch",
              "day_of_year,W,hrtc.DateToUpdate.Year,adc_val[1],hrtc.Instance", "--csv", csv});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Every peripheral the firmware touches has a model: no line about unmodelled accesses.
  EXPECT_EQ(r.err, "");

  const auto rows = lines(slurp(csv));
  ASSERT_EQ(rows.size(), 4u) << slurp(csv);  // header, then t = 0, 2 and 4 s
  EXPECT_EQ(rows[0], "time_s,day_of_year,W,hrtc.DateToUpdate.Year,adc_val[1],hrtc.Instance");
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto f = fields(rows[i]);
    ASSERT_EQ(f.size(), 6u) << rows[i];
    EXPECT_EQ(f[0], std::to_string(2 * (i - 1)));
    // W holds its start value once the start-up code has copied the initialised data.
    if (i > 1) {
      EXPECT_EQ(f[2], "0.941999972");
    }
    EXPECT_EQ(f[5].rfind("0x", 0), 0u) << "pointers print in hexadecimal: " << f[5];
    EXPECT_EQ(f[5].size(), 10u);
  }

  const auto table = lines(r.out);
  ASSERT_EQ(table.size(), 4u) << r.out;
  EXPECT_NE(table[0].find("time"), std::string::npos);
  EXPECT_NE(table[0].find("hrtc.DateToUpdate.Year"), std::string::npos);
  // The board models the RTC, so the table has its calendar column.
  std::istringstream header(table[0]);
  std::vector<std::string> columns;
  for (std::string column; header >> column;) columns.push_back(column);
  ASSERT_GE(columns.size(), 2u) << table[0];
  EXPECT_EQ(columns[1], "rtc") << table[0];
  EXPECT_NE(table[3].find("0:00:04.000"), std::string::npos) << table[3];
  // Bring-up waits about 3 s for the watch crystal; then the loop runs on the preset calendar.
  EXPECT_NE(table[3].find("14:59:2"), std::string::npos) << table[3];
  EXPECT_EQ(fields(rows[3])[1], "214") << rows[3];
  EXPECT_EQ(fields(rows[3])[3], "18") << rows[3];
  EXPECT_NE(table[3].find("0.941999972"), std::string::npos) << table[3];
}

// --stack adds the board's stack depth as the last column: nothing used before the first
// instruction, then a depth that only grows and stays within the image's stack reserve. The
// counted engine alone gives the same table.
TEST(VboardCommand, StackColumnAndTheCountedEngineAlone) {
  const std::vector<std::string> run = {"run", VBOARD_FIRMWARE_ELF, "--for",  "4s",      "--every",
                                        "1s",  "--watch",           "uwTick", "--stack", "--csv=-"};
  const Result fast = vboard(run);
  ASSERT_EQ(fast.exit_code, 0) << fast.err;
  const auto rows = lines(fast.out);
  ASSERT_EQ(rows.size(), 6u) << fast.out;
  EXPECT_EQ(rows[0], "time_s,uwTick,stack_bytes");
  EXPECT_EQ(fields(rows[1])[2], "0");
  unsigned long deepest = 0;
  for (size_t i = 2; i < rows.size(); ++i) {
    const unsigned long depth = std::stoul(fields(rows[i])[2]);
    EXPECT_GE(depth, deepest) << rows[i];
    deepest = depth;
  }
  EXPECT_GT(deepest, 32U);
  EXPECT_LE(deepest, 0x400U) << "within _Min_Stack_Size";

  std::vector<std::string> counted = run;
  counted.emplace_back("--counted-engine-only");
  const Result slow = vboard(counted);
  ASSERT_EQ(slow.exit_code, 0) << slow.err;
  EXPECT_EQ(slow.out, fast.out);
}

TEST(VboardCommand, CsvOnStdoutAndValuesThatMove) {
  const Result r = vboard({"run", DEBUG_VARS_ELF, "--for=20ms", "--every=10ms", "--awake=5ms",
                           "--watch=passes,level,hdev.Clock", "--csv=-"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto rows = lines(r.out);  // the CSV alone: no table in between
  ASSERT_EQ(rows.size(), 4u) << r.out;
  EXPECT_EQ(rows[0], "time_s,passes,level,hdev.Clock");
  EXPECT_EQ(rows[1].rfind("0,", 0), 0u) << rows[1];  // before the start-up code has run
  const auto at_10ms = fields(rows[2]), at_20ms = fields(rows[3]);
  EXPECT_EQ(at_10ms[0], "0.01");
  EXPECT_EQ(at_20ms[0], "0.02");
  EXPECT_GT(std::stoul(at_10ms[1]), 0u) << "the main loop ran";
  EXPECT_GT(std::stoul(at_20ms[1]), std::stoul(at_10ms[1]));
  EXPECT_EQ(at_20ms[2], "200");
  EXPECT_NE(rows[3].find(",\"{Hours=14, Minutes=59, Seconds="), std::string::npos) << rows[3];
}

// No output may land in another output or replace an input, however the paths name them:
// refused before anything is written, and the files stay as they were.
TEST(VboardCommand, OneFileUnderTwoNamesIsRefusedAndLeftAlone) {
  const std::string fresh = temp_path("fresh.csv"), link = temp_path("to_fresh.vcd");
  unlink(fresh.c_str());
  unlink(link.c_str());
  ASSERT_EQ(symlink(fresh.c_str(), link.c_str()), 0);  // dangling until fresh.csv exists
  const std::string series = write_file("in.csv", "time_s,1\n0,2048\n");
  const std::string dot_fresh =
      fresh.substr(0, fresh.rfind('/')) + "/./" + fresh.substr(fresh.rfind('/') + 1);
  const struct {
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {{"--csv", fresh, "--vcd", dot_fresh}, "--csv and --vcd name the same file"},
      {{"--csv", fresh, "--vcd", link}, "--csv and --vcd name the same file"},
      {{"--adc-csv", series, "--csv", series}, "--adc-csv and --csv name the same file"},
      {{"--adc-csv", series, "--vcd", series}, "--adc-csv and --vcd name the same file"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"run", DEBUG_VARS_ELF, "--for", "1ms"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = vboard(args);
    EXPECT_EQ(r.exit_code, 2) << c.message << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("vboard: " + c.message, 0), 0U) << r.err;
    EXPECT_FALSE(std::ifstream(fresh)) << c.message << ": an output was created";
    EXPECT_EQ(slurp(series), "time_s,1\n0,2048\n") << c.message;
  }
  unlink(link.c_str());
}

// The forms people type: compound durations and units in any case, millivolts, register
// names in any case, a spreadsheet's byte order mark; and a warning when --awake without
// --boot keeps the core halted from power-on.
TEST(VboardCommand, EverydayFormsAreUnderstood) {
  const std::string series = write_file("bom.csv", "\xEF\xBB\xBFtime_s,1\r\n0,1650mV\r\n");
  const Result r =
      vboard({"run", VBOARD_FIRMWARE_ELF, "--for", "1S", "--every", "0h0m0.5Sec", "--adc",
              "2=1.65v", "--adc-csv", series, "--watch", "tim3.cr1,TIM3.CR1", "--csv", "-"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no warning without --awake";
  const auto rows = lines(r.out);
  ASSERT_EQ(rows.size(), 4U) << r.out;
  EXPECT_EQ(rows[0], "time_s,tim3.cr1,TIM3.CR1");
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto f = fields(rows[i]);
    ASSERT_EQ(f.size(), 3U) << rows[i];
    EXPECT_EQ(f[1], f[2]) << "one register under two spellings: " << rows[i];
  }

  const Result halted = vboard(
      {"run", DEBUG_VARS_ELF, "--for", "2s", "--every", "1s", "--awake", "100ms", "--csv", "-"});
  EXPECT_EQ(halted.exit_code, 0) << halted.err;
  EXPECT_EQ(halted.err,
            "vboard: --awake without --boot: the core stands halted from power-on to 0.9 s, so "
            "the firmware's bring-up misses the first second (--boot 5s runs it first)\n");
}

// A firmware fault wins over an output that fails after it, whichever output: a script that
// checks for 3 sees the fault; the failed write is reported too.
TEST(VboardCommand, AFaultOutranksAFailedWrite) {
  for (const auto &[option, message] :
       {std::pair{"--vcd", "vboard: cannot write VCD file '/dev/full'"},
        std::pair{"--coverage", "vboard: cannot write tracefile '/dev/full'"}}) {
    const Result r = vboard({"run", CLI_FAULT_ELF, "--for", "1s", option, "/dev/full"});
    EXPECT_EQ(r.exit_code, 3) << option << "\n" << r.err;
    EXPECT_NE(r.err.find("vboard: the firmware stopped at "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

// The table (or the CSV of --csv -) and the messages go to the standard streams: a path that
// is one of them, by name or as the same file, is refused before the run, as one file named
// twice is, and the rows stay where they are.
TEST(VboardCommand, AnOutputThatIsAStandardStreamIsRefused) {
  const std::string table = temp_path("stdout_table.txt");
  const std::string pid_fd = "/proc/self/fd/1";
  const struct {
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {{"--coverage", "/dev/stdout"}, "--coverage '/dev/stdout' is the standard output"},
      {{"--csv", pid_fd}, "--csv '" + pid_fd + "' is the standard output"},
      {{"--csv", "-", "--coverage", "/dev/fd/1"}, "--coverage '/dev/fd/1' is the standard output"},
      {{"--csv", table}, "--csv '" + table + "' is the standard output"},
      {{"--vcd", "/dev/stderr"}, "--vcd '/dev/stderr' is the standard error"},
  };
  for (const auto &c : cases) {
    std::ofstream(table) << "kept\n";
    std::vector<std::string> args = {"run", DEBUG_VARS_ELF, "--for", "2ms", "--every", "1ms"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = vboard(args, table);
    EXPECT_EQ(r.exit_code, 2) << c.message << "\n" << r.err;
    EXPECT_EQ(r.err, "vboard: " + c.message + "\n");
    EXPECT_EQ(slurp(table), "kept\n") << c.message;
  }
  // /dev/null keeps nothing: as stdout and as an output too, the run goes on.
  const Result r = vboard({"run", DEBUG_VARS_ELF, "--for", "1ms", "--csv", "/dev/null"},
                          std::string("/dev/null"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  unlink(table.c_str());
}

// The tracefile names the sources of the image that ran, also when the file is replaced by
// another image (a rebuild) while the run goes on.
TEST(VboardCommand, CoverageNamesTheImageThatRanWhenTheFileIsReplaced) {
  const std::string image = write_file("replaced.elf", slurp(DEBUG_VARS_ELF));
  const std::string other = write_file("other.elf", slurp(ENGINES_ELF));
  const std::string info = temp_path("replaced.info");
  const std::string command = std::string(VBOARD_BIN) + " run " + image +
                              " --for 3ms --every 1ms --coverage " + info + " 2>/dev/null";
  FILE *rows = popen(command.c_str(), "r");
  ASSERT_NE(rows, nullptr);
  // The table's header comes once the image is loaded; the run then waits for its reader.
  char header[512];
  ASSERT_NE(fgets(header, sizeof header, rows), nullptr);
  ASSERT_EQ(rename(other.c_str(), image.c_str()), 0);
  while (fgets(header, sizeof header, rows) != nullptr) {
  }
  EXPECT_EQ(pclose(rows), 0);
  const std::string tracefile = slurp(info);
  EXPECT_NE(tracefile.find("debug_vars.cpp\n"), std::string::npos) << tracefile.substr(0, 300);
  EXPECT_EQ(tracefile.find("engines.cpp\n"), std::string::npos);
  unlink(image.c_str());
  unlink(info.c_str());
}

// Far more rows than anyone reads are said before the run, with their size (the closed
// standard output ends this one at its header).
TEST(VboardCommand, AHugeTableIsAnnouncedWithItsSize) {
  const Result r =
      vboard({"run", DEBUG_VARS_ELF, "--for", "100d", "--every", "100ms"}, std::string());
  EXPECT_EQ(r.exit_code, 4) << r.err;
  EXPECT_EQ(r.err.rfind("vboard: the run makes 86400001 rows, about ", 0), 0U) << r.err;
  const Result small = vboard({"run", DEBUG_VARS_ELF, "--for", "10ms", "--every", "1ms"});
  EXPECT_TRUE(small.err.empty()) << small.err;
}

TEST(VboardCommand, FirmwareThatFaultsEndsWithTheStopReport) {
  const Result r = vboard(
      {"run", CLI_FAULT_ELF, "--for", "1s", "--every", "100ms", "--watch", "steps_before_fault"});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("vboard: the firmware stopped at ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("HardFault"), std::string::npos) << r.err;
  const auto table = lines(r.out);
  ASSERT_GE(table.size(), 3u) << r.out;  // header, t = 0, the row at the stop
  const std::string &last = table.back();
  EXPECT_EQ(last.substr(last.size() - 4), " 100") << "the loop ran before the fault: " << last;
}

// A pin toggled in a tight loop, past what the board holds in memory: the dump has a stamp
// for every edge. When the record cannot be kept (no temporary file), the run still ends
// with its table and --vcd fails with the reason.
TEST(VboardCommand, VcdOfAPinToggledInATightLoop) {
  const std::string vcd = temp_path("toggle.vcd");
  const std::vector<std::string> args = {"run", PIN_TOGGLE_ELF,    "--for", "50ms",    "--vcd",
                                         vcd,   "--vcd-timescale", "1ns",   "--watch", "rounds"};
  const Result r = vboard(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto table = lines(r.out);
  ASSERT_EQ(table.size(), 3U) << r.out;
  const uint64_t rounds = std::stoull(table.back().substr(table.back().rfind(' ') + 1));
  ASSERT_GT(rounds, 20000U) << r.out;
  uint64_t stamps = 0;
  for (const std::string &line : lines(slurp(vcd))) stamps += line.rfind('#', 0) == 0;
  // #0, the configuration, four edges a round (the loop may stand within one), the end.
  EXPECT_GE(stamps, 2 + 1 + 4 * rounds);
  EXPECT_LE(stamps, 2 + 1 + 4 * rounds + 3);

  const Result lost = vboard(args, std::nullopt, "/nonexistent-directory-of-vboard-tests");
  EXPECT_EQ(lost.exit_code, 4) << lost.err;
  EXPECT_EQ(lines(lost.out).size(), 3U) << lost.out;
  EXPECT_NE(lost.err.find("cannot write VCD file '" + vcd +
                          "': GPIOC: the pin changes after 65536 could not be kept"),
            std::string::npos)
      << lost.err;
}

}  // namespace

// The pins of a firmware run as a VCD file, read back by an independent reader (sigrok-cli's
// VCD input, idle stretches compressed): the motor control lines PA8..PA11 start as floating
// inputs and end as push-pull outputs at 2 MHz, driven, and their level is never 1.
TEST(VboardCommand, VcdOfTheFirmwaresPinsReadsBackWithSigrok) {
  if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "sigrok-cli is not installed (scripts/ensure-packages.sh installs it)";
  }
  const std::string vcd = temp_path("firmware.vcd");
  const Result r = vboard({"run", VBOARD_FIRMWARE_ELF, "--for", "4s", "--vcd", vcd});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string csv = temp_path("firmware-pins.csv");
  ASSERT_EQ(std::system(("sigrok-cli -I vcd:compress=10 -i '" + vcd + "' -O csv:label=channel > '" +
                         csv + "' 2>&1")
                            .c_str()),
            0)
      << slurp(csv);
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> samples;
  for (const std::string &line : lines(slurp(csv))) {
    if (line.empty() || line[0] == ';' || line.rfind("META", 0) == 0) continue;
    if (header.empty()) {
      header = fields(line);
    } else {
      samples.push_back(fields(line));
    }
  }
  ASSERT_GE(samples.size(), 2u) << slurp(csv);
  const auto column = [&](const std::string &name) {
    for (size_t i = 0; i < header.size(); ++i) {
      if (header[i] == name) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no channel " << name << " in the dump";
    return 0;
  };
  for (int pin = 8; pin <= 11; ++pin) {
    const std::string p = "PA" + std::to_string(pin);
    SCOPED_TRACE(p);
    const int level = column(p), driven = column(p + "_driven"),
              input = column(p + "_input_floating"), output = column(p + "_output_pp_2MHz");
    for (const auto &s : samples) EXPECT_EQ(s[static_cast<size_t>(level)], "0");
    EXPECT_EQ(samples.front()[static_cast<size_t>(input)], "1");
    EXPECT_EQ(samples.front()[static_cast<size_t>(driven)], "0");
    EXPECT_EQ(samples.back()[static_cast<size_t>(output)], "1");
    EXPECT_EQ(samples.back()[static_cast<size_t>(driven)], "1");
  }
}

// ---- coverage ----

namespace {

// The DA count of a line of `source` in an lcov tracefile (-1: no record).
int line_hits(const std::string &tracefile, const std::string &source, int line) {
  bool inside = false;
  for (const std::string &l : lines(tracefile)) {
    if (l.rfind("SF:", 0) == 0) inside = l == "SF:" + source;
    if (inside && l.rfind("DA:" + std::to_string(line) + ",", 0) == 0) {
      return std::stoi(l.substr(l.find(',') + 1));
    }
  }
  return -1;
}

// The line of `source` (below the source tree) that holds `text`.
int line_of(const std::string &source, const std::string &text) {
  std::ifstream in(std::string(SOURCE_ROOT) + "/" + source);
  std::string l;
  for (int n = 1; std::getline(in, l); ++n) {
    if (l.find(text) != std::string::npos) return n;
  }
  ADD_FAILURE() << "no '" << text << "' in " << source;
  return 0;
}

std::string coverage_of_run(const std::string &name, const std::vector<std::string> &faults) {
  std::string info = temp_path(name + ".info");
  std::vector<std::string> args = {
      "run", VBOARD_FIRMWARE_ELF, "--for",    "5s", "--boot", "4s", "--coverage",
      info,  "--coverage-root",   SOURCE_ROOT};
  args.insert(args.end(), faults.begin(), faults.end());
  const Result r = vboard(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("vboard: coverage: lines "), std::string::npos) << r.err;
  return info;
}

std::string output_of(const std::string &command, int *status) {
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  std::string text;
  if (pipe == nullptr) return text;
  for (int c; (c = fgetc(pipe)) != EOF;) text += static_cast<char>(c);
  *status = pclose(pipe);
  return text;
}

}  // namespace

// The firmware's tracefile reads in lcov and genhtml; the tracking pass ran, and the
// failure path of bring-up (the main crystal's time-out, the error handler) only in the run
// without the crystal.
TEST(VboardCommand, CoverageOfTheFirmwareForLcovAndGenhtml) {
  const std::string healthy = coverage_of_run("healthy", {});
  const std::string no_hse = coverage_of_run("no_hse", {"--no-hse"});
  int status = -1;
  const std::string summary =
      output_of("lcov --rc lcov_branch_coverage=1 --summary " + healthy, &status);
  EXPECT_EQ(status, 0) << summary;
  EXPECT_NE(summary.find("lines......:"), std::string::npos) << summary;
  EXPECT_NE(summary.find("branches...:"), std::string::npos) << summary;
  const std::string html = temp_path("coverage_html");
  const std::string rendered = output_of(
      "cd " SOURCE_ROOT " && genhtml -q --ignore-errors source --rc lcov_branch_coverage=1 -o " +
          html + " " + healthy,
      &status);
  EXPECT_EQ(status, 0) << rendered;
  EXPECT_TRUE(std::ifstream(html + "/index.html").good());
  EXPECT_NE(output_of("find " + html + " -path '*/Src/main.cpp.gcov.html'", &status).find("Src/"),
            std::string::npos);
  output_of("rm -rf " + html, &status);

  const std::string a = slurp(healthy), b = slurp(no_hse);
  const int pass = line_of("Src/main.cpp", "tracking::solar_position(hour");
  EXPECT_GT(line_hits(a, "Src/main.cpp", pass), 0);
  const std::string rcc = "Drivers/HAL/Src/stm32f1xx_hal_rcc.cpp";
  const int timeout = line_of(rcc, "return HAL_TIMEOUT;");
  EXPECT_EQ(line_hits(a, rcc, timeout), 0);
  EXPECT_EQ(line_hits(b, rcc, timeout), 1);
  EXPECT_NE(a.find("FNDA:0,Error_Handler\n"), std::string::npos);
  // Where the compiler keeps the call in the bring-up check, the crystal's failure makes it.
  const int call = line_of("Src/main.cpp", "    Error_Handler();");
  if (line_hits(a, "Src/main.cpp", call) != -1) {
    EXPECT_EQ(line_hits(a, "Src/main.cpp", call), 0);
    EXPECT_GT(line_hits(b, "Src/main.cpp", call), 0);
  }
}

TEST(VboardCommand, CoverageRefusesOtherOutputsAndImagesWithoutLines) {
  const std::string csv = temp_path("same.csv"), vcd = temp_path("same.vcd");
  for (const auto &[option, path] : {std::pair{"--csv", csv}, std::pair{"--vcd", vcd}}) {
    const Result r =
        vboard({"run", DEBUG_VARS_ELF, "--for", "1ms", option, path, "--coverage", path});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err, "vboard: " + std::string(option) + " and --coverage name the same file '" +
                         path + "'\n");
  }
  const std::string stripped = temp_path("stripped.elf");
  int status = -1;
  output_of("arm-none-eabi-objcopy --strip-debug " + std::string(DEBUG_VARS_ELF) + " " + stripped,
            &status);
  ASSERT_EQ(status, 0);
  const std::string info = temp_path("stripped.info");
  const Result r = vboard({"run", stripped, "--for", "1ms", "--coverage", info});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "vboard: --coverage: " + stripped +
                       ": no line information for the code in flash (built without -g?)\n");
  EXPECT_FALSE(std::ifstream(info).good());
}

// The firmware's bring-up and its first passes, with every event of the chip: the same rows
// with coverage as without, and the same tracefile whether the fast engine runs long
// stretches or the counted engine runs all.
TEST(VboardCommand, CoverageChangesNoRowAndIsTheSameOnEveryEngine) {
  const std::string fast = temp_path("fast.info"), counted = temp_path("counted.info");
  const std::vector<std::string> run = {"run",     VBOARD_FIRMWARE_ELF,
                                        "--for",   "4.2s",
                                        "--every", "100ms",
                                        "--boot",  "4s",
                                        "--watch", "day_of_year,H,A,motor_rad_1,uwTick",
                                        "--stack"};
  std::vector<std::string> a = run, b = run;
  a.insert(a.end(), {"--coverage", fast});
  b.insert(b.end(), {"--coverage", counted, "--counted-engine-only"});
  const Result plain = vboard(run), with_fast = vboard(a), with_counted = vboard(b);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(lines(plain.out).size(), 4U) << plain.out;
  EXPECT_EQ(with_fast.out, plain.out);
  EXPECT_EQ(with_counted.out, plain.out);
  const std::string tracefile = slurp(fast);
  EXPECT_NE(tracefile.find("FNDA:"), std::string::npos);
  EXPECT_EQ(tracefile, slurp(counted));
  // Every conditional instruction that ran has its outcomes on the own engine, libgcc's IT
  // chains included; Unicorn's block hook leaves some unseen, and the summary says so.
  EXPECT_NE(with_fast.err.find("coverage: lines"), std::string::npos) << with_fast.err;
  EXPECT_EQ(with_fast.err.find("outcome unseen"), std::string::npos) << with_fast.err;
  std::vector<std::string> c = run;
  c.insert(c.end(), {"--coverage", temp_path("unicorn.info"), "--engine", "unicorn"});
  const Result on_unicorn = vboard(c);
  EXPECT_EQ(on_unicorn.out, plain.out);
  EXPECT_NE(on_unicorn.err.find("outcome unseen"), std::string::npos) << on_unicorn.err;
}

// Unicorn's block hooks feed the same line and function counts as the own engine counts
// exactly, also where a run ends right after a block's hook or the fast part stops at a
// loop whose head lies inside the block that first reached it.
TEST(VboardCommand, CoverageOnUnicornCountsEveryLineAsTheOwnEngine) {
  const auto counts = [](const std::string &info) {
    std::string kept;
    for (const std::string &l : lines(slurp(info))) {
      if (l.rfind("SF:", 0) == 0 || l.rfind("DA:", 0) == 0 || l.rfind("FNDA:", 0) == 0) {
        kept += l + "\n";
      }
    }
    return kept;
  };
  const std::string own = counts(coverage_of_run("own_engine", {}));
  const std::string unicorn = counts(coverage_of_run("unicorn", {"--engine", "unicorn"}));
  EXPECT_NE(own.find("DA:"), std::string::npos);
  EXPECT_TRUE(own == unicorn)
      << "the first difference at byte "
      << std::mismatch(own.begin(), own.end(), unicorn.begin(), unicorn.end()).first - own.begin();
}

// Code run from SRAM on Unicorn: the run and its exit are clean (no leak reported inside the
// library: see vboard/core/unicorn_leak_suppression.cpp), and count as on the own engine.
TEST(VboardCommand, CodeInSramRunsCleanOnBothEngines) {
  std::string rows[2];
  for (const char *engine : {"translator", "unicorn"}) {
    const Result r = vboard(
        {"run", SRAM_CODE_ELF, "--for", "10ms", "--watch", "sram_calls", "--engine", engine});
    EXPECT_EQ(r.exit_code, 0) << engine << "\n" << r.err;
    EXPECT_TRUE(r.err.empty()) << engine << "\n" << r.err;
    rows[std::string(engine) == "unicorn"] = r.out;
  }
  EXPECT_EQ(rows[0], rows[1]);
  const std::vector<std::string> table = lines(rows[0]);
  ASSERT_EQ(table.size(), 3U) << rows[0];
  EXPECT_NE(table.back().substr(table.back().rfind(' ')), " 0") << "the code in SRAM ran";
}

// Two runs of one image give dumps equal byte for byte when the $date is the image's or
// left out; by default it is the time of writing.
TEST(VboardCommand, VcdDateCanBeTheImagesOrNone) {
  const auto dump = [](const std::string &name, const std::vector<std::string> &date) {
    const std::string vcd = temp_path(name + ".vcd");
    std::vector<std::string> args = {"run", DEBUG_VARS_ELF, "--for", "2ms", "--vcd", vcd};
    args.insert(args.end(), date.begin(), date.end());
    const Result r = vboard(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string text = slurp(vcd);
    unlink(vcd.c_str());
    return text;
  };
  const std::string none = dump("none_a", {"--vcd-date", "none"});
  EXPECT_EQ(none.find("$date"), std::string::npos) << none.substr(0, 200);
  EXPECT_EQ(none.rfind("$version ", 0), 0U) << none.substr(0, 200);
  const std::string image = dump("image_a", {"--vcd-date=image"});
  EXPECT_EQ(image, dump("image_b", {"--vcd-date", "image"}));
  struct stat st {};
  ASSERT_EQ(stat(DEBUG_VARS_ELF, &st), 0);
  std::tm tm{};
  gmtime_r(&st.st_mtime, &tm);
  char date[64];
  std::strftime(date, sizeof date, "$date %Y-%m-%d %H:%M:%S UTC $end\n", &tm);
  EXPECT_EQ(image.rfind(date, 0), 0U) << image.substr(0, 200);
  EXPECT_EQ(image.substr(image.find('\n') + 1), none);
  EXPECT_EQ(dump("now", {}).rfind("$date ", 0), 0U);
  const Result bad = vboard({"run", DEBUG_VARS_ELF, "--vcd-date", "later"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.err, "vboard: --vcd-date 'later' is none of now, image and none\n");
}

// sigrok-cli (as PulseView) turns a dump into one sample per time unit: with the unit chosen
// from the run's length, a 6 s run and a day of the real image both open as at most about
// 10^7 samples, and the samples span the whole run.
TEST(VboardCommand, VcdOfASecondsAndOfADaysRunOpenInSigrokAsFewSamples) {
  if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "sigrok-cli is not installed (scripts/ensure-packages.sh installs it)";
  }
  struct Case {
    const char *name;
    std::vector<std::string> args;
    double seconds;
  };
  const std::vector<Case> cases = {
      {"six_seconds", {"--for", "6s"}, 6},
      {"a_day",
       {"--for", "26h", "--every", "1h", "--boot", "4s", "--start", "74s", "--awake", "1ms"},
       26 * 3600},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string vcd = temp_path(std::string(c.name) + ".vcd");
    std::vector<std::string> args = {"run", VBOARD_FIRMWARE_ELF, "--vcd", vcd};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = vboard(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int status = -1;
    const std::string shown = output_of("sigrok-cli -I vcd -i '" + vcd + "' --show", &status);
    ASSERT_EQ(status, 0) << shown;
    const size_t rate_at = shown.find("Samplerate: ");
    ASSERT_NE(rate_at, std::string::npos) << shown;
    const double rate = std::stod(shown.substr(rate_at + 12));
    size_t channels = 0;
    for (const std::string &line : lines(shown)) channels += line.rfind("- ", 0) == 0;
    ASSERT_GT(channels, 0U) << shown;
    const std::string bytes =
        output_of("sigrok-cli -I vcd -i '" + vcd + "' -O binary | wc -c", &status);
    ASSERT_EQ(status, 0) << bytes;
    const size_t bytes_per_sample = (channels + 7) / 8;
    const double samples = std::stod(bytes) / static_cast<double>(bytes_per_sample);
    EXPECT_LE(samples, 1.1e7) << "rate " << rate;
    EXPECT_GE(samples, 0.9 * c.seconds * rate) << "rate " << rate;
  }
}
