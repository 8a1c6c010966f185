#include "gdb_command.h"

#include <iostream>

#include "analog_series.h"
#include "board.h"
#include "chip.h"
#include "elf_image.h"
#include "gdb_options.h"
#include "gdb_server.h"
#include "gdb_session.h"
#include "lcov_tracefile.h"
#include "run_session.h"

namespace vboard {

int gdb_command(const std::vector<std::string> &args) {
  std::string error;
  auto options = parse_gdb_options(args, &error);
  if (!options) {
    std::cerr << "vboard: " << error << '\n';
    return kExitUsage;
  }
  if (options->help) {
    std::cout << kGdbHelp;
    return kExitDone;
  }
  std::vector<AnalogStep> series;
  if (options->board.adc_csv) {
    auto read = read_analog_series(*options->board.adc_csv, &error);
    if (!read) {
      std::cerr << "vboard: --adc-csv: " << error << '\n';
      return kExitUsage;
    }
    series = std::move(*read);
  }
  const std::string &firmware = options->board.firmware;
  const auto image = ElfImage::load(firmware, &error);
  if (!image) {
    std::cerr << "vboard: " << error << '\n';
    return kExitImageError;
  }
  BoardOptions board_options = board_options_of(options->board, std::move(series));
  board_options.coverage = true;  // for monitor coverage
  Board board(board_options);
  if (!board.load(*image, &error)) {
    std::cerr << "vboard: " << error << '\n';
    return kExitImageError;
  }
  const Chip chip = fit_chip(board);  // and powered on again: halted at the reset vector

  gdb::GdbSession session(board, chip.rtc);
  session.set_coverage_writer([&firmware, &board](const std::string &path) {
    std::string why;
    const auto sum = write_lcov_tracefile_file(
        path, firmware, board.coverage().value_or(CoverageData{}), {"gdb", ".", false}, &why);
    return sum ? summary_line(*sum) + " -> " + path : "vboard: " + why;
  });
  gdb::GdbServer server(session, std::cerr);
  if (!server.listen(options->port, &error)) {
    std::cerr << "vboard gdb: " << error << '\n';
    return kExitImageError;
  }
  std::cout << "vboard gdb: listening on 127.0.0.1:" << server.port() << " (" << firmware
            << ", halted at the reset vector)\n"
            << std::flush;
  server.serve();
  return kExitDone;
}

}  // namespace vboard
