// sunpath-report: how far the firmware's sun is from the real one, over a year on the
// virtual board (sunpath-report --help).
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <exception>
#include <iostream>

#include "output_dir.h"
#include "report_run.h"
#include "wake_schedule.h"

namespace {

// Parses the command line into the options, makes the output directory ready and hands over to
// run_report(), whose result becomes the exit code.
int run(int argc, char **argv) {
  sunpath::ReportOptions options;
  const char *report_dir = std::getenv("REPORT_DIR");
  // An unset and an empty REPORT_DIR both fall back to build/report. This is set before parsing,
  // so --out overwrites it when given.
  options.out_dir = report_dir != nullptr && *report_dir != '\0' ? report_dir : "build/report";

  CLI::App app{
      "Runs the firmware image on the virtual board over a span of days, reads its sun position "
      "(D, H, A) and calendar through the image's debug information at every step, and compares "
      "them with libnova's sun for the firmware's latitude W on the Greenwich meridian, the RTC "
      "taken to show UTC. Writes sunpath.csv, summary.txt, errors.png, day-summer.png and "
      "day-winter.png into the output directory, and prints the summary.",
      "sunpath-report"};
  app.footer(
      "exit codes: 0 done, 1 the image cannot be loaded, 2 bad command line (an output\n"
      "            directory that cannot be written among them: it is checked before the run),\n"
      "            3 the firmware stopped in a fault or an unhandled interrupt, 4 an output\n"
      "            file could not be written");
  app.add_option("firmware", options.firmware, "the firmware image (firmware.elf)")->required();
  app.add_option("--out", options.out_dir,
                 "output directory (default: $REPORT_DIR, else build/report)");
  // capture_default_str() records the value the option holds at this moment, so --help shows the
  // defaults of ReportOptions without repeating them here.
  app.add_option("--days", options.days, "days to simulate")
      ->capture_default_str()
      ->check(CLI::Range(1, 3660));
  app.add_option("--every", options.every_minutes, "minutes between readings, a divisor of 1440")
      ->capture_default_str()
      ->check(CLI::Validator(
          [](const std::string &text) {
            // A CLI11 validator accepts by returning an empty string; other text is the error
            // message. atoi() gives 0 for text without a leading number. The minutes are widened
            // before the multiplication, so a huge value cannot overflow int: 15 becomes 900
            // seconds.
            const int minutes = std::atoi(text.c_str());
            return sunpath::valid_step(int64_t{minutes} * 60) ? std::string()
                                                              : "must divide 1440 minutes";
          },
          "DIVISOR OF 1440"));
  app.add_option("--awake", options.awake_ms, "milliseconds the core runs before each reading")
      ->capture_default_str()
      ->check(CLI::Range(0.1, 500.0));
  app.add_option("--start", options.start,
                 "reference clock at the end of bring-up when the firmware shows no calendar "
                 "(YYYY-MM-DDTHH:MM:SS UTC)")
      ->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success &e) {  // --help
    // CLI::Success derives from CLI::ParseError, so it has to be caught first; otherwise --help
    // would end with the usage error code.
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    // CLI11 has an exit code of its own for each kind of error; ours is one, as vboard's.
    app.exit(e);
    return sunpath::kExitUsage;
  }
  std::string error;
  // This comes after parsing, so --help or a bad option creates no directory.
  if (!sunpath::prepare_output_dir(options.out_dir, &error)) {
    std::cerr << "sunpath-report: --out: " << error << '\n';
    return sunpath::kExitUsage;
  }
  return sunpath::run_report(options, std::cout, std::cerr);
}

}  // namespace

// Exceptions that leave run() end here as a message and an exit code instead of terminating the
// program.
int main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception &e) {  // the C++ library's own: out of memory, file system
    std::cerr << "sunpath-report: " << e.what() << '\n';
    return sunpath::kExitFailed;
  }
}
