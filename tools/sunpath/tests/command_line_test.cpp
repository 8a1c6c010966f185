// sunpath-report's command line: usage errors exit 2 as vboard's do, whatever the option
// parser's own code would be, and an output directory that cannot be written is refused
// before the run (no day is simulated), so that no year of running is lost to it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string err;
  std::string out;
};

std::string read_file(const fs::path &path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the command with `args` (shell words), its outputs in files of the test's own folder.
Result run(const std::string &args) {
  // A folder per process: ctest runs the tests of this file side by side.
  const fs::path dir =
      fs::path(testing::TempDir()) / ("sunpath_command_line_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string command = std::string("'") + SUNPATH_REPORT + "' " + args + " >'" +
                              (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
  const int result = std::system(command.c_str());
  Result r{WIFEXITED(result) ? WEXITSTATUS(result) : 128, read_file(dir / "err"),
           read_file(dir / "out")};
  fs::remove_all(dir);
  return r;
}

std::string quoted(const std::string &text) {
  return "'" + text + "'";
}

TEST(SunpathReportCommandLine, UsageErrorsExit2) {
  const std::string elf = quoted(FIRMWARE_ELF);
  const struct {
    std::string args;
    std::string message;
  } cases[] = {{elf + " --days 0", "--days"},    // out of range
               {elf + " --every 7", "--every"},  // not a divisor of a day
               {elf + " --bogus", "--bogus"},    // unknown option
               {elf + " extra", "extra"},        // an argument too many
               {"", "firmware"},                 // the image missing
               {elf + " --start 2018-13-01T00:00:00", "--start"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(SunpathReportCommandLine, AnImageThatCannotBeLoadedExits1AsInVboard) {
  const Result r = run("/nonexistent/firmware.elf");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("/nonexistent/firmware.elf"), std::string::npos) << r.err;
}

TEST(SunpathReportCommandLine, OutputDirectoryThatCannotBeWrittenIsRefusedBeforeTheRun) {
  const fs::path dir =
      fs::path(testing::TempDir()) / ("sunpath_unwritable_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "a-file";
  std::ofstream(file) << "not a directory\n";
  for (const std::string &out :
       {file.string(), (file / "below").string(), std::string("/proc/x")}) {
    SCOPED_TRACE(out);
    const Result r = run(quoted(FIRMWARE_ELF) + " --days 365 --out " + quoted(out));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("--out: output directory '" + out + "'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("simulated"), std::string::npos) << "the run began:\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  fs::remove_all(dir);
}

TEST(SunpathReportCommandLine, HelpStatesTheExitCodes) {
  const Result r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("exit codes: 0 done, 1 the image cannot be loaded, 2 bad command line"),
            std::string::npos)
      << r.out;
}

}  // namespace
