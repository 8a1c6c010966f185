#include "gdb_command.h"

#include <fstream>
#include <iostream>

#include "analog_series.h"
#include "board.h"
#include "chip.h"
#include "elf_image.h"
#include "gdb_options.h"
#include "gdb_server.h"
#include "gdb_session.h"
#include "message_text.h"
#include "output_files.h"
#include "lcov_tracefile.h"
#include "profile_writer.h"
#include "run_session.h"

namespace vboard {
namespace {

// One line on stderr, control characters in what it quotes escaped.
int fail_with(int code, const std::string &prefix, const std::string &what) {
  std::cerr << prefix << printable(what) << '\n';
  return code;
}

}  // namespace

int gdb_command(const std::vector<std::string> &args) {
  std::string error;
  auto options = parse_gdb_options(args, &error);
  if (!options) return fail_with(kExitUsage, "vboard: ", error);
  if (options->help) {
    std::cout << kGdbHelp;
    return kExitDone;
  }
  if (!check_output_files(options->board, &error)) return fail_with(kExitUsage, "vboard: ", error);
  AnalogInputSeries series;
  if (options->board.adc_csv) {
    auto read = read_analog_series(*options->board.adc_csv, &error);
    if (!read) return fail_with(kExitUsage, "vboard: ", "--adc-csv: " + error);
    series = std::move(*read);
  }
  const std::string &firmware = options->board.firmware;
  const auto image = ElfImage::load(firmware, &error);
  if (!image) return fail_with(kExitImageError, "vboard: ", error);
  BoardOptions board_options = board_options_of(options->board, std::move(series));
  board_options.coverage = true;  // for monitor coverage
  board_options.profile = board_options.fast_engine == BoardOptions::FastEngineKind::Translator;
  Board board(board_options);
  if (!board.load(*image, &error)) return fail_with(kExitImageError, "vboard: ", error);
  const Chip chip = fit_chip(board);  // and powered on again: halted at the reset vector

  gdb::GdbSession session(board, chip.rtc);
  session.set_coverage_writer([&firmware, &board](const std::string &path) {
    std::string why;
    const auto sum = write_lcov_tracefile_file(
        path, firmware, board.coverage().value_or(CoverageData{}), {"gdb", ".", false}, &why);
    return sum ? summary_line(*sum) + " -> " + path : "vboard: " + why;
  });
  session.set_profile_writer([&options, &board](const std::string &path) {
    // The checks of vboard run's outputs: a writable file that is none of the others.
    std::vector<NamedFile> files = files_of(options->board);
    files.push_back({"monitor profile", path, FileUse::Output, "profile"});
    std::string why;
    if (!check_files(files, &why)) return "vboard: " + why;
    const auto profile = board.profile();
    if (!profile) return std::string("vboard: no profile on --engine unicorn");
    std::ofstream out(path);
    const auto sum =
        write_profile(options->board.firmware, *profile, ProfileFormat::Callgrind, ".", out, &why);
    if (!sum) return "vboard: " + why;
    out.close();
    if (!out) return "vboard: cannot write to profile '" + path + "'";
    return "profile: " + std::to_string(sum->instructions) + " instructions, " +
           std::to_string(sum->functions) + " functions -> " + path;
  });
  gdb::GdbServer server(session, std::cerr);
  if (!server.listen(options->port, &error)) {
    return fail_with(kExitImageError, "vboard gdb: ", error);
  }
  std::cout << "vboard gdb: listening on 127.0.0.1:" << server.port() << " (" << printable(firmware)
            << ", halted at the reset vector)\n"
            << std::flush;
  server.serve();
  return kExitDone;
}

}  // namespace vboard
