#include "gdb_command.h"

#include <fstream>
#include <iostream>
#include <iterator>

#include "board.h"
#include "chip.h"
#include "elf_image.h"
#include "gdb_options.h"
#include "gdb_server.h"
#include "gdb_session.h"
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
  if (options->adc_csv) {
    std::ifstream in(*options->adc_csv, std::ios::binary);
    if (!in) {
      std::cerr << "vboard: cannot read --adc-csv file '" << *options->adc_csv << "'\n";
      return kExitUsage;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto series = parse_adc_csv(text, &error);
    if (!series) {
      std::cerr << "vboard: " << *options->adc_csv << ": " << error << '\n';
      return kExitUsage;
    }
    options->board.analog_series = std::move(*series);
  }

  const auto image = ElfImage::load(options->firmware, &error);
  if (!image) {
    std::cerr << "vboard: " << error << '\n';
    return kExitImageError;
  }
  Board board(options->board);
  if (!board.load(*image, &error)) {
    std::cerr << "vboard: " << options->firmware << ": " << error << '\n';
    return kExitImageError;
  }
  const Chip chip = fit_chip(board);  // and powered on again: halted at the reset vector

  gdb::GdbSession session(board, chip.rtc);
  gdb::GdbServer server(session, std::cerr);
  if (!server.listen(options->port, &error)) {
    std::cerr << "vboard gdb: " << error << '\n';
    return kExitImageError;
  }
  std::cout << "vboard gdb: listening on 127.0.0.1:" << server.port() << " (" << options->firmware
            << ", halted at the reset vector)\n"
            << std::flush;
  server.serve();
  return kExitDone;
}

}  // namespace vboard
